/*
 * Loads, repairs, normalises and saves the settings document, and builds the commands that expose
 * it. Loading tries the whole document first and falls back to salvaging single sections, but only
 * after a backup of the damaged file has succeeded. Both loading and saving pass values through
 * the same normalisation, so neither the file nor a caller can bring in an out-of-range one.
 * `load_config` and `save_config` take no lock; a load-modify-save sequence must hold the
 * configuration lock from before the load until after the save.
 */
#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/fs/fsutil.hpp"
#include "base/fs/private_files.hpp"
#include "base/fs/within_root.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "os/folders.hpp"

namespace korvane {

// Attached to the `emojiStyle` field of the JSON record, so the old value is replaced as part of
// reading and the rest of the program need not know it.
void config_detail::migrate_system_appearance(std::string& emoji_style) {
    if (emoji_style == "system") emoji_style = "colour";
}

namespace {

// ---- Normalisation helpers ----

bool one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
    return std::ranges::find(allowed, value) != allowed.end();
}

// The comparison is exact, so "Plain" is replaced where "plain" is allowed. The fallback need not
// be in the list: a value equal to it is simply replaced by itself.
void keep_one_of(std::string& value, std::initializer_list<std::string_view> allowed,
                 std::string_view fallback) {
    if (!one_of(value, allowed)) value = fallback;
}

// Callers with 16-bit fields name the type explicitly, because the plain integer limits would
// otherwise deduce a different `N`. A font size of 8 becomes 12 and one of 40 becomes 32.
template <class N>
void clamp_into(N& value, N low, N high) {
    value = std::clamp(value, low, high);
}

// Keeps the first 12 distinct colours in stored order, in lower case. "#FFAA00" followed by
// "#ffaa00" gives one entry, and "#fff" is dropped for its length. Only kept entries count towards
// the limit, so bad ones do not use up places.
std::vector<std::string> normalized_ink_colors(const std::vector<std::string>& stored) {
    constexpr std::size_t kMaxColors = 12;
    std::vector<std::string> kept;
    for (const std::string& entry : stored) {
        if (kept.size() == kMaxColors) break;
        const std::string colour = ascii_lower(entry);
        // The length test comes first: it is what makes reading the first character and starting
        // at `begin() + 1` valid for an empty entry.
        const bool well_formed = colour.size() == 7 && colour[0] == '#' &&
                                 std::all_of(colour.begin() + 1, colour.end(), [](char c) {
                                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                                 });
        if (well_formed && std::ranges::find(kept, colour) == kept.end())
            kept.push_back(std::move(colour));
    }
    return kept;
}

// Checks the shape NNNN-NN-NN, not the calendar. The fixed width makes the map's text order the
// same as date order, which the pruning in `normalize_days` depends on.
bool is_day_key(const std::string& key) {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (key[i] < '0' || key[i] > '9') return false;
    }
    return true;
}

void normalize_days(std::map<std::string, std::uint32_t>& days) {
    constexpr std::size_t kMaxDays = 400;
    // Malformed keys go before counting, so they neither push out real days nor stand at the front
    // as the "oldest". With 405 good days the loop then removes the 5 earliest.
    std::erase_if(days, [](const auto& entry) { return !is_day_key(entry.first); });
    while (days.size() > kMaxDays) days.erase(days.begin());
}

// A backup folder inside the vault would copy every backup into the next one.
void drop_backup_dir_inside_vault(AppConfig& config, bool case_insensitive) {
    auto& dir = config.behavior.auto_backup_dir;
    if (!dir || !config.vault) return;
    // Both sides are canonicalised before the comparison, since the same folder can be spelled in
    // more than one way. A folder inside the vault is reset to none, not moved elsewhere.
    const fs::path root = canonicalize_plain(config.vault->root);
    const fs::path folder = canonicalize_plain(*dir);
    if (path_within_root(folder, root, case_insensitive)) dir.reset();
}

// ---- Loading helpers ----

void report_broken_file(std::string_view what, std::string_view why) {
    // Best effort: a process without a usable standard error still loads.
    std::fprintf(stderr, "Failed to %.*s config: %.*s. Backing up to config.json.bak\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
                 why.data());
}

// Puts a copy of the broken file beside it before the caller may replace it. The copy goes
// through a temporary file, so a failed attempt never destroys an earlier good copy.
Status back_up_broken_file(const fs::path& dir, const std::string* bytes) {
    const fs::path source = dir / kConfigFileName;
    const fs::path backup = dir / kConfigBackupName;
    const fs::path temp = dir / (".config.json.bak." + random_uuid_v4() + ".tmp");
    Status copied;
    // With `bytes` the content already read is written out. Null means the read failed, so the
    // file system is asked to copy the file instead.
    if (bytes) {
        copied = write_file_replacing(temp, backup, *bytes, Durability::Flushed, kPrivateFileMode);
    } else {
        std::error_code ec;
        fs::copy_file(source, temp, fs::copy_options::none, ec);
        // Permissions are narrowed to the owner while the copy still has its temporary name, so
        // the backup does not appear under its final name with wider access.
        if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
        copied = ec ? Status(fail(io_error(ec))) : fs_replace(temp, backup);
        if (copied) sync_folder(dir);
    }
    if (copied) return {};
    // The clean-up has its own error code, so a failed removal cannot hide the reason the backup
    // failed.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ErrorKind::Io, "Could not back up the unreadable config.json to config.json.bak: " +
                                   error_message(copied.error()));
}

// Returns true only when the section was present and readable. Otherwise `slot` is untouched and
// keeps the default it came with.
template <class T>
bool salvage_section(const json::Value& doc, std::string_view key, T& slot) {
    const json::Value* member = doc.find(key);
    if (!member) return false;
    auto read = json::read_value<T>(*member);
    if (!read) return false;
    slot = std::move(*read);
    return true;
}

// Keeps each top-level section that still reads on its own; a failing section keeps its
// defaults without a message.
LoadedConfig salvage(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || doc->kind() != json::Kind::Object) return LoadedConfig{AppConfig{}, true};
    AppConfig config;
    // The result is left out of `salvaged` on purpose: a version number alone is no user setting.
    // A document with only a readable "version" therefore counts as reset, and the return below
    // hands out fresh defaults.
    salvage_section(*doc, "version", config.version);
    bool salvaged = false;
    // `|=` evaluates its right side each time, so every section is tried; a short-circuiting `||`
    // would stop at the first one that reads.
    salvaged |= salvage_section(*doc, "vault", config.vault);
    salvaged |= salvage_section(*doc, "theme", config.theme);
    salvaged |= salvage_section(*doc, "editor", config.editor);
    salvaged |= salvage_section(*doc, "ui", config.ui);
    salvaged |= salvage_section(*doc, "behavior", config.behavior);
    salvaged |= salvage_section(*doc, "writing", config.writing);
    salvaged |= salvage_section(*doc, "sync", config.sync);
    if (!salvaged) return LoadedConfig{AppConfig{}, true};
    return LoadedConfig{std::move(config), false};
}

// The common end of a strict and a salvaged load. A stored version of 0 is raised to 1, then the
// values are normalised with the current case rule of the vault's file system.
LoadedConfig finish_loaded(LoadedConfig loaded) {
    if (loaded.config.version == 0) loaded.config.version = 1;
    normalize_config(loaded.config, vault_case_insensitive.load());
    return loaded;
}

// ---- Commands ----

void relabel_tray(const DesktopHooks& hooks, std::string_view lang) {
    // Calling an empty `std::function` throws, so a host without a tray is checked for here.
    if (hooks.relabel_tray) hooks.relabel_tray(lang);
}

std::unexpected<CommandFailure> core_error(CoreError error) {
    return std::unexpected(CommandFailure{std::move(error)});
}

// The configuration folder, resolved at every call.
template <class Args, class Body>
Command config_command(std::string_view name, ConfigFolder folder, Body body) {
    return command<Args>({.name = name, .needs_vault = false, .reader_wording = true},
                         [folder = std::move(folder),
                          body = std::move(body)](const CommandInput<Args>& in) -> CommandResult {
                             // A given `folder` function wins over the app-data folder. When
                             // neither yields a path, the command answers with that error and
                             // `body` does not run.
                             auto dir = folder ? folder() : os::app_data_dir();
                             if (!dir) return core_error(std::move(dir).error());
                             return body(*dir, in.args);
                         });
}

}  // namespace

// ---- Reading and writing ----

json::Expected<AppConfig> deserialize_app_config(std::string_view text) {
    return json::read_text<AppConfig>(text);
}

std::string write_config_document(const AppConfig& config) {
    return json::to_indented(config);
}

// The configuration goes through the same writer as the wrapper object, so it lands as a nested
// object and not as a quoted string.
std::string write_config_reply(const AppConfig& config, bool was_reset) {
    std::string out;
    out.reserve(128);
    json::Writer w(out);
    w.begin_object();
    w.key("config");
    json::write(w, config);
    w.key("wasReset");
    w.boolean(was_reset);
    w.end_object();
    return out;
}

// ---- Normalisation ----

void normalize_config(AppConfig& config, bool case_insensitive) {
    EditorConfig& editor = config.editor;
    clamp_into<std::uint16_t>(editor.font_size, 12, 32);
    clamp_into<std::uint16_t>(editor.autosave_ms, 200, 2000);
    // Clamping would let NaN through, because every comparison with it is false, and would turn
    // infinity into 2.0. Both become the default 1.0 instead.
    if (!std::isfinite(editor.block_spacing))
        editor.block_spacing = 1.0;
    else
        clamp_into(editor.block_spacing, 0.4, 2.0);
    keep_one_of(editor.page_style, {"plain", "ruled", "paper", "grid", "dots"}, "plain");
    editor.ink_colors = normalized_ink_colors(editor.ink_colors);

    UiConfig& ui = config.ui;
    clamp_into<std::uint16_t>(ui.sidebar_width, 180, 600);
    // The first 40 tabs stay and the later ones are cut.
    if (ui.open_tabs.size() > 40) ui.open_tabs.resize(40);
    // "system" is missing from the list but survives as the fallback, so the possible results are
    // "en", "id" and "system".
    keep_one_of(ui.language, {"en", "id"}, "system");

    BehaviorConfig& behavior = config.behavior;
    // Only an upper limit is needed: the type is unsigned and 0, the default, must stay possible.
    // 400 becomes 365.
    behavior.auto_backup_days = std::min<std::uint16_t>(behavior.auto_backup_days, 365);
    drop_backup_dir_inside_vault(config, case_insensitive);
    // Only a blank shortcut is replaced. Spaces around a real one stay in the file and are trimmed
    // in `quick_capture_register`.
    if (unicode::trim(behavior.quick_capture_shortcut).empty())
        behavior.quick_capture_shortcut = kDefaultQuickCaptureShortcut;
    behavior.daily_word_goal = std::min<std::uint32_t>(behavior.daily_word_goal, 100000);
    clamp_into<std::uint16_t>(behavior.focus_minutes, 1, 180);
    clamp_into<std::uint16_t>(behavior.break_minutes, 1, 180);
    // In this group each fallback equals the default in `BehaviorConfig`, so an unknown value acts
    // like a missing key. Keep the two in step when a default changes.
    keep_one_of(behavior.startup_view,
                {"new_note", "dashboard", "today_note", "last_session", "specific_note"},
                "last_session");
    keep_one_of(behavior.new_tab_action, {"new_note", "dashboard"}, "dashboard");
    keep_one_of(behavior.dashboard_view_mode, {"list", "cards", "gallery"}, "cards");
    keep_one_of(behavior.dashboard_sort_by, {"title", "words", "updated", "created"}, "updated");
    keep_one_of(behavior.dashboard_sort_order, {"asc", "desc"}, "desc");
    keep_one_of(behavior.dashboard_group_by, {"none", "category"}, "category");

    normalize_days(config.writing.days);
}

// ---- Loading and saving ----

Result<LoadedConfig> load_config(const fs::path& dir) {
    const fs::path file = dir / kConfigFileName;
    struct stat st {};
    // A first start is not a reset: `was_reset` stays false and no backup is made.
    if (::stat(file.c_str(), &st) != 0) return LoadedConfig{};

    auto bytes = read_whole_file(file);
    // Unreadable bytes and invalid UTF-8 end the same way: there is no text to salvage, so the
    // result is a full reset once the backup is made.
    if (!bytes || !is_valid_utf8(*bytes)) {
        report_broken_file(
            "read", bytes ? "stream did not contain valid UTF-8" : os_error_text(bytes.error()));
        // `TRY` leaves with the error when the backup fails, so defaults are not handed out. The
        // null pointer tells the helper that there are no bytes to write.
        TRY(back_up_broken_file(dir, bytes ? &*bytes : nullptr));
        return LoadedConfig{AppConfig{}, true};
    }

    auto strict = deserialize_app_config(*bytes);
    if (strict) return finish_loaded(LoadedConfig{std::move(*strict), false});

    report_broken_file("parse", strict.error().text());
    // The backup comes before the salvage even if most sections turn out readable, because the
    // next save writes only what was salvaged and the rest would be lost.
    TRY(back_up_broken_file(dir, &*bytes));
    LoadedConfig salvaged = salvage(*bytes);
    // A reset result already holds plain defaults, so it skips the finishing step.
    if (salvaged.was_reset) return salvaged;
    return finish_loaded(std::move(salvaged));
}

Status save_config(const fs::path& dir, const AppConfig& config) {
    std::error_code ec = create_private_folders(dir);
    if (ec) return fail(io_error(ec));

    // Works on a copy, so the caller's configuration is not changed by the save; a caller that
    // wants normalised values has to normalise its own.
    AppConfig copy = config;
    normalize_config(copy, vault_case_insensitive.load());
    const std::string text = write_config_document(copy);

    // The temporary file sits in the same folder because a rename can replace a file only within
    // one file system. The random part keeps two saves from sharing a name.
    const fs::path temp = dir / (".config." + random_uuid_v4() + ".tmp");
    Status written = write_file_replacing(temp, dir / kConfigFileName, text, Durability::Flushed,
                                          kPrivateFileMode);
    // Removes what a failed write may have left. The removal's outcome is ignored and the write
    // error is returned.
    if (!written) fs::remove(temp, ec);
    return written;
}

// `change` runs with the lock held, and that lock is not re-entrant: it must not call this
// function, `lock_config` or `app_config_save`, or the thread would block on itself.
Result<AppConfig> with_config_locked(const fs::path& dir,
                                     const std::function<Status(AppConfig&)>& change) {
    auto guard = lock_config();
    AppConfig config = TRY(load_config(dir)).config;
    // A failing `change` returns here, before the save, so its partial edits exist only in the
    // local copy.
    TRY(change(config));
    TRY(save_config(dir, config));
    normalize_config(config);
    return config;
}

// ---- Commands ----

CommandResult app_config_load(const fs::path& dir) {
    // A damaged file still gives a successful reply, with `wasReset` telling whether anything was
    // kept. The command fails only when loading does.
    auto loaded = load_config(dir);
    if (!loaded) return core_error(std::move(loaded).error());
    return write_config_reply(loaded->config, loaded->was_reset);
}

CommandResult app_config_save(const fs::path& dir, AppConfig incoming, const DesktopHooks& hooks) {
    // The tray follows the language the user picked, before normalisation turns an unknown
    // one into "system".
    const std::string language = incoming.ui.language;
    {
        // The load must be inside the lock together with the save; otherwise a vault change
        // written in between would be overwritten with the older one. The block ends before the
        // tray hook is called, so the hook runs without the lock.
        auto guard = lock_config();
        auto stored = load_config(dir);
        if (!stored) return core_error(std::move(stored).error());
        // The vault and the sync binding are the core's: taking them from the file means a
        // save that the interface started earlier can never undo them. The interval is the
        // interface's own setting and comes from the argument.
        AppConfig& merged = incoming;
        // If the page still holds vault A while the file already says B, saving a new theme keeps
        // B.
        merged.vault = std::move(stored->config.vault);
        merged.sync.target = std::move(stored->config.sync.target);
        merged.sync.last_synced_at = std::move(stored->config.sync.last_synced_at);
        merged.sync.bound_vault_id = std::move(stored->config.sync.bound_vault_id);
        if (auto saved = save_config(dir, merged); !saved)
            return core_error(std::move(saved).error());
    }
    // Reached only after a successful save, so a failed one leaves the tray as it was.
    relabel_tray(hooks, language);
    return std::string("null");
}

// Changes the tray only. The language is stored when the page saves its configuration.
CommandResult app_set_language(std::string_view lang, const DesktopHooks& hooks) {
    relabel_tray(hooks, lang);
    return std::string("null");
}

CommandResult quick_capture_register(const std::optional<std::string>& shortcut,
                                     const DesktopHooks& hooks) {
    // Without the facility the call succeeds and does nothing, so the page needs no special case
    // for such a host.
    if (!hooks.register_shortcut) return std::string("null");
    std::optional<std::string_view> accelerator;
    // " Ctrl+Alt+N " is handed on as "Ctrl+Alt+N". A missing or blank shortcut leaves
    // `accelerator` absent, and the hook is still called so that it removes the earlier
    // registration.
    if (shortcut && !unicode::trim(*shortcut).empty()) accelerator = unicode::trim(*shortcut);
    if (auto registered = hooks.register_shortcut(accelerator); !registered)
        return core_error(std::move(registered).error());
    return std::string("null");
}

std::vector<Command> config_commands(DesktopHooks desktop, ConfigFolder folder) {
    // One shared, constant record serves the commands that use hooks and lives as long as any of
    // their handlers, so copying a handler does not copy the hooks.
    auto hooks = std::make_shared<const DesktopHooks>(std::move(desktop));
    std::vector<Command> out;
    out.push_back(config_command<NoArgs>(
        "app_config_load", folder,
        [](const fs::path& dir, const NoArgs&) { return app_config_load(dir); }));
    out.push_back(config_command<ConfigSaveArgs>(
        "app_config_save", folder, [hooks](const fs::path& dir, const ConfigSaveArgs& args) {
            return app_config_save(dir, args.config, *hooks);
        }));
    // This command and the next need no folder, so they are built without `config_command` and
    // still work when the configuration folder cannot be found.
    out.push_back(command<LanguageArgs>(
        {.name = "app_set_language", .needs_vault = false, .reader_wording = true},
        [hooks](const CommandInput<LanguageArgs>& in) {
            return app_set_language(in.args.lang, *hooks);
        }));
    out.push_back(command<QuickCaptureArgs>(
        {.name = "quick_capture_register", .needs_vault = false, .reader_wording = true},
        [hooks](const CommandInput<QuickCaptureArgs>& in) {
            return quick_capture_register(in.args.shortcut, *hooks);
        }));
    return out;
}

}  // namespace korvane
