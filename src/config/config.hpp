// The application's settings: config.json in the app-data folder, read leniently with
// section-by-section salvage, normalised on every load and save, written whole under one lock,
// and the four commands that the front end uses to reach it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "commands/command.hpp"
#include "config/sync_config.hpp"
#include "config/vault_info.hpp"

namespace korvane {

namespace fs = std::filesystem;

// Every member initialiser below is that field's default, used both for a missing key and for
// the default configuration.
struct ThemeConfig {
    std::string mode = "auto";
    std::string id = "onyx";
    std::string accent = "default";
    std::string emoji_style = "colour";
    friend bool operator==(const ThemeConfig&, const ThemeConfig&) = default;
};

struct EditorConfig {
    std::string font_family = "newsreader";
    std::uint16_t font_size = 17;
    bool word_wrap = true;
    std::uint16_t autosave_ms = 600;
    std::string daily_note_folder = "Daily";
    std::string daily_note_template = "daily-reflection";
    bool spellcheck = true;
    bool typewriter_scroll = false;
    bool focus_paragraph = false;
    double block_spacing = 1.0;
    bool mobile_toolbar = true;
    std::string page_style = "plain";
    std::vector<std::string> ink_colors;
    friend bool operator==(const EditorConfig&, const EditorConfig&) = default;
};

struct UiConfig {
    std::uint16_t sidebar_width = 260;
    bool sidebar_collapsed = false;
    std::vector<std::string> expanded_folders;
    std::optional<std::string> last_note;
    std::optional<std::string> last_folder;
    std::vector<std::string> recent_commands;
    std::vector<std::string> pinned_notes;
    std::vector<std::string> recent_notes;
    std::vector<std::string> open_tabs;
    std::string font_family = "hanken-grotesk";
    std::vector<std::string> categories;
    bool power_user_mode = false;
    bool home_hint_dismissed = false;
    std::string language = "system";
    friend bool operator==(const UiConfig&, const UiConfig&) = default;
};

inline constexpr std::string_view kDefaultQuickCaptureShortcut = "Ctrl+Alt+N";

struct BehaviorConfig {
    bool close_to_tray = false;
    bool quick_capture_enabled = true;
    std::string quick_capture_shortcut{kDefaultQuickCaptureShortcut};
    bool check_updates = true;
    std::optional<std::string> auto_backup_dir;
    std::uint16_t auto_backup_days = 0;
    std::optional<std::string> last_auto_backup;
    std::uint32_t daily_word_goal = 0;
    std::uint16_t focus_minutes = 25;
    std::uint16_t break_minutes = 5;
    std::string startup_view = "last_session";
    std::optional<std::string> startup_specific_note;
    std::string new_tab_action = "dashboard";
    std::string dashboard_view_mode = "cards";
    std::string dashboard_sort_by = "updated";
    std::string dashboard_sort_order = "desc";
    std::string dashboard_group_by = "category";
    std::vector<std::string> dashboard_collapsed;
    friend bool operator==(const BehaviorConfig&, const BehaviorConfig&) = default;
};

struct WritingConfig {
    std::map<std::string, std::uint32_t> days;  // day key -> words written that day
    friend bool operator==(const WritingConfig&, const WritingConfig&) = default;
};

struct AppConfig {
    std::uint32_t version = 1;
    std::optional<VaultInfo> vault;
    ThemeConfig theme;
    EditorConfig editor;
    UiConfig ui;
    BehaviorConfig behavior;
    WritingConfig writing;
    SyncConfig sync;
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

namespace config_detail {
// The one legacy value of the file: an emoji style stored as "system" means "colour".
void migrate_system_appearance(std::string& emoji_style);
}  // namespace config_detail

KORVANE_JSON_RECORD(ThemeConfig,
                    json::record<ThemeConfig>("ThemeConfig",
                                              json::field("mode", &ThemeConfig::mode),
                                              json::field("id", &ThemeConfig::id),
                                              json::field("accent", &ThemeConfig::accent),
                                              json::field("emojiStyle", &ThemeConfig::emoji_style)
                                                  .then(&config_detail::migrate_system_appearance))
                        .with_defaults());

KORVANE_JSON_RECORD(EditorConfig,
                    json::record<EditorConfig>(
                        "EditorConfig", json::field("fontFamily", &EditorConfig::font_family),
                        json::field("fontSize", &EditorConfig::font_size),
                        json::field("wordWrap", &EditorConfig::word_wrap),
                        json::field("autosaveMs", &EditorConfig::autosave_ms),
                        json::field("dailyNoteFolder", &EditorConfig::daily_note_folder),
                        json::field("dailyNoteTemplate", &EditorConfig::daily_note_template),
                        json::field("spellcheck", &EditorConfig::spellcheck),
                        json::field("typewriterScroll", &EditorConfig::typewriter_scroll),
                        json::field("focusParagraph", &EditorConfig::focus_paragraph),
                        json::field("blockSpacing", &EditorConfig::block_spacing),
                        json::field("mobileToolbar", &EditorConfig::mobile_toolbar),
                        json::field("pageStyle", &EditorConfig::page_style),
                        json::field("inkColors", &EditorConfig::ink_colors))
                        .with_defaults());

KORVANE_JSON_RECORD(UiConfig, json::record<UiConfig>(
                                  "UiConfig", json::field("sidebarWidth", &UiConfig::sidebar_width),
                                  json::field("sidebarCollapsed", &UiConfig::sidebar_collapsed),
                                  json::field("expandedFolders", &UiConfig::expanded_folders),
                                  json::field("lastNote", &UiConfig::last_note),
                                  json::field("lastFolder", &UiConfig::last_folder),
                                  json::field("recentCommands", &UiConfig::recent_commands),
                                  json::field("pinnedNotes", &UiConfig::pinned_notes),
                                  json::field("recentNotes", &UiConfig::recent_notes),
                                  json::field("openTabs", &UiConfig::open_tabs),
                                  json::field("fontFamily", &UiConfig::font_family),
                                  json::field("categories", &UiConfig::categories),
                                  json::field("powerUserMode", &UiConfig::power_user_mode),
                                  json::field("homeHintDismissed", &UiConfig::home_hint_dismissed),
                                  json::field("language", &UiConfig::language))
                                  .with_defaults());

KORVANE_JSON_RECORD(
    BehaviorConfig,
    json::record<BehaviorConfig>(
        "BehaviorConfig", json::field("closeToTray", &BehaviorConfig::close_to_tray),
        json::field("quickCaptureEnabled", &BehaviorConfig::quick_capture_enabled),
        json::field("quickCaptureShortcut", &BehaviorConfig::quick_capture_shortcut),
        json::field("checkUpdates", &BehaviorConfig::check_updates),
        json::field("autoBackupDir", &BehaviorConfig::auto_backup_dir),
        json::field("autoBackupDays", &BehaviorConfig::auto_backup_days),
        json::field("lastAutoBackup", &BehaviorConfig::last_auto_backup),
        json::field("dailyWordGoal", &BehaviorConfig::daily_word_goal),
        json::field("focusMinutes", &BehaviorConfig::focus_minutes),
        json::field("breakMinutes", &BehaviorConfig::break_minutes),
        json::field("startupView", &BehaviorConfig::startup_view),
        json::field("startupSpecificNote", &BehaviorConfig::startup_specific_note),
        json::field("newTabAction", &BehaviorConfig::new_tab_action),
        json::field("dashboardViewMode", &BehaviorConfig::dashboard_view_mode),
        json::field("dashboardSortBy", &BehaviorConfig::dashboard_sort_by),
        json::field("dashboardSortOrder", &BehaviorConfig::dashboard_sort_order),
        json::field("dashboardGroupBy", &BehaviorConfig::dashboard_group_by),
        json::field("dashboardCollapsed", &BehaviorConfig::dashboard_collapsed))
        .with_defaults());

KORVANE_JSON_RECORD(WritingConfig,
                    json::record<WritingConfig>("WritingConfig",
                                                json::field("days", &WritingConfig::days))
                        .with_defaults());

KORVANE_JSON_RECORD(AppConfig,
                    json::record<AppConfig>("AppConfig",
                                            json::field("version", &AppConfig::version),
                                            json::field("vault", &AppConfig::vault),
                                            json::field("theme", &AppConfig::theme),
                                            json::field("editor", &AppConfig::editor),
                                            json::field("ui", &AppConfig::ui),
                                            json::field("behavior", &AppConfig::behavior),
                                            json::field("writing", &AppConfig::writing),
                                            json::field("sync", &AppConfig::sync))
                        .with_defaults());

inline AppConfig default_app_config() {
    return AppConfig{};
}

// ---- Reading and writing the document ----

// The text form: errors end in " at line L column C"; only white space may follow the root.
json::Expected<AppConfig> deserialize_app_config(std::string_view text);

// The file form: two-space indentation, line feeds only, no final line break.
std::string write_config_document(const AppConfig& config);
// The reply of app_config_load, compact: {"config":{..},"wasReset":b}.
std::string write_config_reply(const AppConfig& config, bool was_reset);

// ---- Normalisation ----

// Brings every value into the range or set the rest of the system accepts; never fails.
// `case_insensitive` says whether the vault's file system ignores the case of names, which
// decides whether a backup folder spelled with other case lies inside the vault.
void normalize_config(AppConfig& config, bool case_insensitive = true);

// ---- Loading and saving ----

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kConfigBackupName = "config.json.bak";

struct LoadedConfig {
    AppConfig config;
    bool was_reset = false;  // nothing of an existing file survived
};

// Reads `dir`/config.json: no file gives the defaults; a damaged file is first kept beside it
// as config.json.bak, then what can be saved of it is kept section by section.
// When that copy fails the result is `Io` instead, so that no caller can save defaults over the
// only copy of the user's settings. Takes no lock.
Result<LoadedConfig> load_config(const fs::path& dir);

// Normalises a copy of `config` and replaces `dir`/config.json with it atomically (temporary
// file ".config.{uuid}.tmp", flushed, then fs_replace). Creates `dir` when missing. Takes no
// lock, so a holder of CONFIG_LOCK may call it.
Status save_config(const fs::path& dir, const AppConfig& config);

// Serialises every load-modify-save of config.json in the process. Not re-entrant.
inline std::mutex CONFIG_LOCK;

[[nodiscard]] inline std::unique_lock<std::mutex> lock_config() {
    return std::unique_lock<std::mutex>(CONFIG_LOCK);
}

// Under CONFIG_LOCK: loads the configuration, lets `change` modify it and saves it. Nothing is
// saved when loading or `change` fails. Returns the configuration as written (normalised).
Result<AppConfig> with_config_locked(const fs::path& dir,
                                     const std::function<Status(AppConfig&)>& change);

// ---- Commands ----

// What the configuration commands ask of the desktop integration, handed over when the core is
// built. An empty function means the host has no such facility and the call does nothing.
struct DesktopHooks {
    // Relabels the tray menu: Indonesian for "id", English for anything else.
    std::function<void(std::string_view lang)> relabel_tray;
    // Removes the quick-capture shortcut registered before, then registers `accelerator`
    // (already trimmed) unless it is absent.
    std::function<Status(std::optional<std::string_view> accelerator)> register_shortcut;
};

struct ConfigSaveArgs {
    AppConfig config;
};
KORVANE_JSON_RECORD(ConfigSaveArgs,
                    json::record<ConfigSaveArgs>("ConfigSaveArgs",
                                                 json::field("config", &ConfigSaveArgs::config)));
struct LanguageArgs {
    std::string lang;
};
KORVANE_JSON_RECORD(LanguageArgs,
                    json::record<LanguageArgs>("LanguageArgs",
                                               json::field("lang", &LanguageArgs::lang)));
struct QuickCaptureArgs {
    std::optional<std::string> shortcut;
};
KORVANE_JSON_RECORD(QuickCaptureArgs,
                    json::record<QuickCaptureArgs>("QuickCaptureArgs",
                                                   json::field("shortcut",
                                                               &QuickCaptureArgs::shortcut)));

// The bodies of the commands, over the configuration folder `dir`.
CommandResult app_config_load(const fs::path& dir);
// Saves `incoming`, keeping the stored vault and sync binding, then relabels the tray.
CommandResult app_config_save(const fs::path& dir, AppConfig incoming, const DesktopHooks& hooks);
CommandResult app_set_language(std::string_view lang, const DesktopHooks& hooks);
// Registers the trimmed shortcut, or none when it is absent or blank.
CommandResult quick_capture_register(const std::optional<std::string>& shortcut,
                                     const DesktopHooks& hooks);

// Where the configuration commands find their folder; none: `app_data_dir`, at every call.
using ConfigFolder = std::function<Result<fs::path>()>;
// The four commands. An argument that cannot be read fails with `InvalidArgs`, worded as the
// JSON reader words it.
std::vector<Command> config_commands(DesktopHooks hooks, ConfigFolder folder = {});

}  // namespace korvane
