/*
 * Opens, probes and closes vaults. `open_vault_dir` checks the location, repairs what interrupted
 * writes left behind and counts the notes, without touching the `VaultState`. `allow_vault_assets`
 * then makes the folder current in the state, the host and the watcher; `vault_open` runs both in
 * that order, while `vault_current` runs only the first. The repair passes work on a shared list
 * of dot files, which has to be collected again once a pass has acted.
 */
#include "vault/open.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "vault/dir_list.hpp"
#include "vault/identity.hpp"
#include "vault/location_guard.hpp"
#include "vault/watcher.hpp"

namespace korvane::vault {

namespace {

// One counter serves the whole recursion, so the entry bound holds for the tree and not per
// folder. `examined` also includes links and files that are not notes.
struct Counter {
    std::uint32_t examined = 0;
    std::uint32_t notes = 0;
    std::uint32_t folders = 0;
};

// Returns false once the entry bound is reached, which ends the whole walk.
bool count_in(const fs::path& dir, int depth, Counter& c) {
    auto entries = list_dir_kinds(dir);
    // A folder that cannot be listed has already been counted by its parent; its contents add
    // nothing and the walk goes on.
    if (!entries) return true;
    for (const DirEntry& e : *entries) {
        if (e.name.starts_with('.')) continue;
        // Only the top-level entry of this name is left out, in any ASCII case; deeper ones are
        // counted like others.
        if (depth == 1 && ascii_iequals(e.name, "attachments")) continue;
        // Tested before the increment, so exactly `kCountMaxEntries` entries are examined. Hidden
        // names were skipped earlier and do not use up the bound.
        if (c.examined >= kCountMaxEntries) return false;
        ++c.examined;
        if (e.kind == EntryKind::Dir) {
            ++c.folders;
            // Entries of the root have depth 1. A folder at `kCountMaxDepth` is counted but not
            // entered.
            if (depth < kCountMaxDepth && !count_in(dir / e.name, depth + 1, c)) return false;
        } else if (e.kind != EntryKind::Link && is_note_file_name(e.name)) {
            ++c.notes;
        }
    }
    return true;
}

// The files (not folders, not links) the repair passes look at. Every leftover they repair has a
// name that starts with a dot, so the walk keeps only those.
void collect_repair_files(const fs::path& dir, int depth, std::vector<fs::path>& out) {
    auto entries = list_dir_kinds(dir);
    if (!entries) return;
    for (const DirEntry& e : *entries) {
        if (e.kind == EntryKind::Dir) {
            // Unlike `count_in`, this walk enters other hidden folders, so leftovers inside
            // `.korvane` are found as well.
            if (ascii_iequals(e.name, "node_modules") || ascii_iequals(e.name, ".git")) continue;
            if (depth < kRepairMaxDepth) collect_repair_files(dir / e.name, depth + 1, out);
        } else if (e.kind != EntryKind::Link && e.name.starts_with('.')) {
            out.push_back(dir / e.name);
        }
    }
}

std::vector<fs::path> repair_files(const fs::path& root) {
    std::vector<fs::path> out;
    collect_repair_files(root, 1, out);
    return out;
}

// A rename that never replaces what is already there.
bool rename_if_free(const fs::path& from, const fs::path& to) {
    if (exists_nofollow(to)) return false;
    return move_by_hard_link(from, to).has_value();
}

// Checks the shape only, groups of 8-4-4-4-12 hex digits with hyphens at 8, 13, 18 and 23; the
// version digit is not examined.
bool is_hyphenated_uuid(std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Resolves links one part at a time and applies ".." to the resolved path. If /a/l links to /x/y,
// "/a/l/.." gives "/x", where a purely lexical reading would give "/a". Parts that do not exist
// are appended as they are.
fs::path resolve_guard_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    std::deque<fs::path> todo(absolute.begin(), absolute.end());
    fs::path cur = "/";
    int links = 0;
    while (!todo.empty()) {
        const fs::path comp = std::move(todo.front());
        todo.pop_front();
        if (comp.empty() || comp == "/" || comp == ".") continue;
        if (comp == "..") {
            cur = cur.parent_path();
            continue;
        }
        fs::path next = cur / comp;
        struct stat st {};
        // The limit ends link cycles: after 40 links have been followed, a further one is kept as
        // an ordinary part.
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && links < 40) {
            fs::path target = fs::read_symlink(next, ec);
            if (!ec) {
                ++links;
                // `cur` is still the folder holding the link, which is where a relative target
                // starts; an absolute one starts again at "/".
                if (target.is_absolute()) cur = "/";
                // The target's parts go in front of those still waiting, so they are resolved
                // first and may contain links themselves.
                todo.insert(todo.begin(), target.begin(), target.end());
                continue;
            }
        }
        cur = std::move(next);
    }
    return cur;
}

Status check_vault_root(const fs::path& path) {
    if (path.empty()) return fail(ErrorKind::InvalidName, "Drive root cannot be used as a vault");
    return guard_vault_location(resolve_guard_path(path));
}

std::string root_text(const fs::path& root) {
    return path_display(root);
}

std::string vault_name(const fs::path& root) {
    fs::path p = root;
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    const std::string name = p.filename().native();
    // This name is for display, so an unusable one falls back to a fixed word. `move_vault_dir`
    // fails on an empty or dot name instead, because there it becomes part of a path.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "Vault";
    return name;
}

Result<VaultProbe> count_vault_entries(const fs::path& root) {
    TRY(check_vault_root(root));
    if (!is_directory_following(root)) return VaultProbe{};
    Counter c;
    // The result is ignored on purpose: when the bound ends the walk, the counts reached so far
    // are the answer.
    count_in(root, 1, c);
    return VaultProbe{true, c.notes, c.folders};
}

namespace {

// Each repair pass over the leftovers listed in `files`; true when it found one to act on, since
// what it did can change what the next pass finds.
bool finish_moves_in(const fs::path& root, const std::vector<fs::path>& files) {
    bool acted = false;
    for (const fs::path& file : files) {
        if (!is_move_intent_name(file.filename().native())) continue;
        finish_move_intent(file, root);
        acted = true;
    }
    return acted;
}

bool recover_renames_in(const std::vector<fs::path>& files) {
    constexpr std::string_view kPrefix = ".rename-";
    constexpr std::string_view kSuffix = ".tmp";
    bool acted = false;
    for (const fs::path& file : files) {
        const std::string name = file.filename().native();
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
        // Keeps the unsigned subtraction below from wrapping.
        if (name.size() < kPrefix.size() + kSuffix.size()) continue;
        acted = true;
        const std::string_view inner = std::string_view(name).substr(
            kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        std::string restore = "Recovered Note.md";
        // The name holds a 36-character id, a hyphen and the old file name. For an id followed by
        // "-Plan.md", `inner` has 44 characters and the text from 37 on is "Plan.md". Without that
        // layout the default name stays.
        if (inner.size() > 36 && inner[36] == '-') restore = std::string(inner.substr(37));
        const fs::path dir = file.parent_path();
        if (!restore.empty() && !exists_nofollow(dir / restore)) {
            rename_if_free(file, dir / restore);
            continue;
        }
        const auto dot = restore.rfind('.');
        const std::string stem = dot == std::string::npos ? restore : restore.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : restore.substr(dot);
        // If "Plan.md" is taken, this tries "Plan (recovered).md", then "Plan (recovered 2).md",
        // and so on. The first free name gets a single attempt, and the loop ends whether or not
        // it succeeds.
        for (int n = 1;; ++n) {
            const std::string mark =
                n == 1 ? " (recovered)" : " (recovered " + std::to_string(n) + ")";
            const fs::path candidate = dir / (stem + mark + ext);
            if (exists_nofollow(candidate)) continue;
            rename_if_free(file, candidate);
            break;
        }
    }
    return acted;
}

bool restore_backups_in(const std::vector<fs::path>& files) {
    constexpr std::string_view kSuffix = ".bak.tmp";
    bool acted = false;
    for (const fs::path& file : files) {
        const std::string name = file.filename().native();
        // 10 is the dot, one character of name and the 8 of ".bak.tmp", so the target is never
        // empty. ".Plan.md.bak.tmp" has 16 characters and gives the 7 of "Plan.md".
        if (name.size() < 10 || !name.starts_with('.') || !name.ends_with(kSuffix)) continue;
        const std::string target = name.substr(1, name.size() - 1 - kSuffix.size());
        // When the target exists, the backup stays where it is, and `remove_stale_temps_in` passes
        // over it too.
        rename_if_free(file, file.parent_path() / target);
        acted = true;
    }
    return acted;
}

void remove_stale_temps_in(const std::vector<fs::path>& files) {
    const auto now = std::chrono::system_clock::now();
    for (const fs::path& file : files) {
        const std::string name = file.filename().native();
        // 41 is the dot, a 36-character UUID and ".tmp". The UUID therefore starts 40 characters
        // from the end, whatever name comes before it.
        if (!name.starts_with('.') || !name.ends_with(".tmp") || name.size() < 41) continue;
        // These two kinds can hold a note's text and belong to the recovery passes, so age alone
        // must not delete them.
        if (name.starts_with(".rename-") || name.ends_with(".bak.tmp")) continue;
        if (!is_hyphenated_uuid(std::string_view(name).substr(name.size() - 40, 36))) continue;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // Younger than a minute, or stamped in the future: a writer may still be at work.
        if (now < written || now - written <= std::chrono::nanoseconds(59'999'999'900)) continue;
        ::unlink(file.c_str());
    }
}

}  // namespace

// Each of these public forms walks the tree for its own pass, while `open_vault_dir` calls the
// passes directly to share a walk.
void finish_interrupted_moves(const fs::path& root) {
    finish_moves_in(root, repair_files(root));
}

void recover_rename_leftovers(const fs::path& root) {
    recover_renames_in(repair_files(root));
}

void restore_orphaned_backups(const fs::path& root) {
    restore_backups_in(repair_files(root));
}

void remove_stale_temp_files(const fs::path& root) {
    remove_stale_temps_in(repair_files(root));
}

Result<VaultInfo> open_vault_dir(const fs::path& root, const VaultHost& host) {
    TRY(check_vault_root(root));
    if (!is_directory_following(root))
        return fail(ErrorKind::NotFound, "Vault directory not found: " + root_text(root));
    // The four repairs in their order, over one walk of the leftovers; the walk is made again only
    // after a repair acted, so that the next one sees what it left.
    std::vector<fs::path> leftovers = repair_files(root);
    if (finish_moves_in(root, leftovers)) leftovers = repair_files(root);
    if (recover_renames_in(leftovers)) leftovers = repair_files(root);
    if (restore_backups_in(leftovers)) leftovers = repair_files(root);
    remove_stale_temps_in(leftovers);
    if (host.purge_trash) host.purge_trash(root);
    // Counted after the repairs, so notes they brought back are included.
    const VaultProbe counts = TRY(count_vault_entries(root));
    return VaultInfo{root_text(root), vault_name(root), counts.note_count, counts.folder_count};
}

// True means that case is ignored: a file ending in "-Ab" is created and then looked up as "-ab".
// The random UUID keeps the lookup from meeting some other file.
Result<bool> probe_case_sensitivity(const fs::path& root) {
    const fs::path meta = TRY(ensure_vault_own_folder(root, ".korvane"));
    const std::string uuid = random_uuid_v4();
    const fs::path probe = meta / (".case-probe-" + uuid + "-Ab");
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(io_error(errno));
    ::close(fd);
    const bool insensitive = exists_nofollow(meta / (".case-probe-" + uuid + "-ab"));
    ::unlink(probe.c_str());
    return insensitive;
}

Status allow_vault_assets(const VaultHost& host, VaultState& state, const VaultInfo& info) {
    const fs::path root = info.root;
    // When the probe cannot be made, for example in a folder without write access, the vault is
    // treated as ignoring case.
    const bool insensitive = probe_case_sensitivity(root).value_or(true);
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec) canonical = root;

    // The only step that can fail the call. It comes before the flag, the asset scope and the
    // watcher, so a failure leaves those untouched.
    TRY(replace_vault(state, root));
    vault_case_insensitive.store(insensitive);
    spdlog::info("Vault at {} case_insensitive probe: {}", info.root, insensitive);

    if (auto allowed = host_allow_assets(host, root); !allowed)
        spdlog::warn("could not extend asset scope to {}: {}", info.root,
                     error_message(allowed.error()));
    // The watcher gets the path with links resolved, while the state keeps the path as it was
    // opened.
    start_vault_watcher(host, state.watcher, canonical);
    // The vault is current from here on: the reply says so even when it cannot be remembered.
    if (auto saved = host_remember_vault(host, info); !saved)
        spdlog::warn("vault: could not remember the open vault in the configuration: {}",
                     describe_error(saved.error()));
    return {};
}

Result<VaultInfo> vault_open(const VaultHost& host, VaultState& state, std::string_view root) {
    VaultInfo info = TRY(open_vault_dir(fs::path(root), host));
    TRY(allow_vault_assets(host, state, info));
    return info;
}

Result<std::optional<VaultInfo>> vault_current(const VaultHost& host, VaultState& state) {
    auto root = current_vault_root(state);
    if (!root) return std::optional<VaultInfo>{};
    // Opens the folder afresh, repairs included, so the counts are current. A failure is returned
    // with the state left as it was.
    return std::optional<VaultInfo>{TRY(open_vault_dir(*root, host))};
}

Result<VaultProbe> vault_probe(std::string_view root) {
    return count_vault_entries(fs::path(root));
}

Status vault_close(const VaultHost& host, VaultState& state) {
    if (host_sync_in_progress(host))
        return fail(ErrorKind::Conflict, "Cannot close vault while sync is in progress");
    // The folder itself is not touched; closing stops the watcher first and then clears the state
    // it served.
    stop_vault_watcher(state.watcher);
    (void)replace_vault(state, std::nullopt);
    if (auto saved = host_remember_vault(host, std::nullopt); !saved)
        spdlog::warn("vault: could not forget the closed vault in the configuration: {}",
                     describe_error(saved.error()));
    return {};
}

}  // namespace korvane::vault
