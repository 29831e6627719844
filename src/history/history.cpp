/*
 * Stores each note's snapshots as one JSON file and keeps both the lists and the folder bounded. A
 * push reads the whole store, changes it in memory, thins it when an entry was added, and writes
 * it back through a temporary file; loads and moves use the same read and migration steps.
 * load_history, push_history and move_history take the lock, and the other functions expect it to
 * be held. The three migrate the older file before reading, since a missing file reads as empty
 * history. The commands at the end find the open vault and the data folder, then call load or
 * push.
 */
#include "history/history.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/digest.hpp"
#include "base/fs/fsutil.hpp"
#include "base/fs/private_files.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "commands/dispatcher.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// 128 bits wide so that the products and differences below are too: 64 bits of nanoseconds reach
// only about 292 years either side of the epoch.
constexpr __int128 kNanosPerSec = 1'000'000'000;
constexpr int kReadAttempts = 4;

// One lock for all vaults. It is not recursive, so code running under it must not call
// load_history, push_history or move_history.
std::mutex history_lock;

// False on every stat failure, not just for a missing file. Links are followed, so a link to
// nothing counts as absent.
bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

NoteHistoryStore fresh_store(std::string_view rel) {
    return NoteHistoryStore{std::string(rel), {}, std::nullopt};
}

// Strict comparison, so under a stable sort entries with equal times keep the order they had.
bool newest_first(const HistoryEntry& a, const HistoryEntry& b) {
    return a.ts > b.ts;
}

// Merges `moved` into the history file at `target` (read for `target_rel`), then removes the
// moved file at `source`. The target keeps its own rel and seal.
void merge_into(const fs::path& dir, const fs::path& target, std::string_view target_rel,
                NoteHistoryStore moved, const fs::path& source, Clock& clock) {
    // When the target cannot be read, both files stay as they are and the moved history is still
    // at its source.
    auto into = read_history_store(target, target_rel);
    if (!into) return;
    for (auto& entry : moved.entries) into->entries.push_back(std::move(entry));
    // The moved entries were appended, so at equal times the target's own entry comes first.
    // thin_history relies on this newest-first order.
    std::ranges::stable_sort(into->entries, newest_first);
    thin_history(into->entries, clock.now());
    // The source goes only after the merged file was written with a flush; stopping between the
    // two steps leaves a duplicate rather than a loss.
    if (write_history_store(dir, target, *into, true)) ::unlink(source.c_str());
}

// Puts `store` (already carrying its new rel) at `target`, merging when another file is there.
void move_store(const fs::path& dir, NoteHistoryStore store, const fs::path& source,
                const fs::path& target, Clock& clock) {
    // Target and source are the same file when the rel did not change. It is then rewritten in
    // place and must not be unlinked afterwards.
    if (target == source || !path_exists(target)) {
        if (write_history_store(dir, target, store, true) && target != source)
            ::unlink(source.c_str());
        return;
    }
    // Copied first because merge_into takes the rel as a view, and store.rel is moved away in the
    // same call.
    std::string rel = store.rel;
    merge_into(dir, target, rel, std::move(store), source, clock);
}

// The last-write time as the wall clock counts it; nothing when the entry cannot be read.
std::optional<Timestamp> last_write(const fs::path& path) {
    struct stat st {};
    // lstat dates a link by itself, which matches unlink and remove: they too act on the link, not
    // on what it points to.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Timestamp{std::chrono::seconds(st.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
}

// Removes leftover temporary files, then the least recently written histories above the file
// limit. Files set aside as corrupt also end in .json, so they count towards the limit and age out
// with the rest. Failed deletions are ignored.
void prune_history_dir(const fs::path& dir, Timestamp now) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<std::pair<Timestamp, fs::path>> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const auto mtime = last_write(path);
        if (!mtime) continue;
        if (name.starts_with(".hist.") && name.ends_with(".tmp")) {
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *mtime);
            // Young temporary files are left alone, as are those dated in the future, whose age is
            // negative.
            if (age.count() > kHistoryTempMaxAgeSecs) ::unlink(path.c_str());
        } else if (path.extension() == ".json") {
            files.emplace_back(*mtime, path);
        }
    }
    // Also guards the unsigned subtraction below, which would wrap with fewer files than the
    // limit. With 3,002 files, the two oldest are removed.
    if (files.size() <= kHistoryMaxFiles) return;
    std::ranges::stable_sort(files, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < files.size() - kHistoryMaxFiles; ++i) {
        std::error_code rm_ec;
        fs::remove(files[i].second, rm_ec);
    }
}

}  // namespace

fs::path history_dir(const fs::path& app_data, std::string_view vault_id) {
    return app_data / "history" / fs::path(std::string(vault_id));
}

// The rel cannot be read back from a hashed name, so each store carries its own, and move_history
// has to open files to find the notes of a folder.
fs::path history_file_path(const fs::path& app_data, std::string_view vault_id,
                           std::string_view rel) {
    return history_dir(app_data, vault_id) / (sha256_hex(rel).substr(0, 32) + ".json");
}

// An error means the file exists but stayed unreadable. Callers must stop there: going on with an
// empty store would overwrite the history.
Result<NoteHistoryStore> read_history_store(const fs::path& path, std::string_view rel) {
    if (!path_exists(path)) return fresh_store(rel);
    std::expected<std::string, int> bytes;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        bytes = read_whole_file(path);
        // ENOENT here means the file vanished after the check above, so trying again is pointless.
        if (bytes || bytes.error() == ENOENT) break;
        // Waits 60, 120 and 180 ms between the four attempts, so an unreadable file holds up the
        // lock for at least 360 ms.
        if (attempt < kReadAttempts) sleep_for(system_clock(), 60ms * attempt);
    }
    if (!bytes) {
        if (bytes.error() == ENOENT) return fresh_store(rel);
        const std::string text = os_error_text(bytes.error());
        std::fprintf(stderr, "Failed to read history file %s: %s\n", path_display(path).c_str(),
                     text.c_str());
        return fail(ErrorKind::Io, text);
    }

    // Text that is not UTF-8 can never parse, so it is set aside like any corrupt file rather
    // than blocking the note's history for good.
    std::string problem;
    std::optional<NoteHistoryStore> store;
    if (auto bad = find_utf8_error(*bytes)) {
        problem = utf8_error_text(*bad);
    } else if (auto parsed = json::read_text<NoteHistoryStore>(*bytes)) {
        store = std::move(*parsed);
    } else {
        problem = parsed.error().text();
    }
    if (store) return std::move(*store);

    // Keeps the .json ending, by which prune_history_dir finds it. The random part stops a later
    // corrupt file of the same note from replacing this one.
    const fs::path aside = path.parent_path() / fmt::format("{}.corrupt.{}.json",
                                                            path.stem().string(), random_uuid_v4());
    std::fprintf(stderr, "Corrupt history file %s: %s. Renaming to %s\n",
                 path_display(path).c_str(), problem.c_str(), path_display(aside).c_str());
    ::rename(path.c_str(), aside.c_str());
    return fresh_store(rel);
}

Status write_history_store(const fs::path& dir, const fs::path& path, const NoteHistoryStore& store,
                           bool durable) {
    const std::string bytes = json::to_string(store);
    // The name must keep the .hist. start and .tmp end that prune_history_dir looks for, or
    // leftovers would pile up.
    const fs::path temp = dir / fmt::format(".hist.{}.tmp", random_uuid_v4());
    return write_file_replacing(
        temp, path, bytes, durable ? Durability::Flushed : Durability::Unflushed, kPrivateFileMode);
}

// The older name is the full hash of root, colon and rel: root "/v" and rel "a.md" give the hash
// of "/v:a.md". A file already at the new place wins, and the older one is then left untouched.
void migrate_legacy_history(const HistoryVault& vault, std::string_view rel) {
    const fs::path target = history_file_path(vault.app_data, vault.vault_id, rel);
    if (path_exists(target)) return;
    std::string key = vault.vault_root;
    key.push_back(':');
    key.append(rel);
    const fs::path legacy = vault.app_data / "history" / (sha256_hex(key) + ".json");
    if (!path_exists(legacy)) return;
    (void)create_private_folders(target.parent_path());
    ::rename(legacy.c_str(), target.c_str());
}

// Expects newest first. The age rules run first, then the entry count, then the byte limit, and
// the last two cut from the old end.
void thin_history(std::vector<HistoryEntry>& entries, Timestamp now) {
    const __int128 now_ns = timestamp_nanos(now);
    const __int128 month_back = now_ns - kHistoryMaxAgeSecs * kNanosPerSec;
    const __int128 day_back = now_ns - kHistoryKeepAllSecs * kNanosPerSec;
    std::set<std::string> days;
    std::erase_if(entries, [&](const HistoryEntry& entry) {
        const auto at = rfc3339_nanos(entry.ts);
        // An entry whose time cannot be parsed has no age, so only the count and byte limits can
        // drop it.
        if (!at) return false;
        if (*at < month_back) return true;
        // Entries of the last day do not claim their date. At noon on 10 May, one from 13:00 on 9
        // May stays, and so does the newest from before noon that day.
        if (*at >= day_back) return false;
        // Between 30 days and one day back, so well inside the Timestamp range.
        const Timestamp t{std::chrono::nanoseconds(static_cast<std::int64_t>(*at))};
        // The first entry seen for a date is its newest, and insert reports false for later ones,
        // which are erased. Of 18:00, 12:00 and 09:00 on 7 May, 18:00 stays.
        return !days.insert(format_date(utc_civil(t))).second;
    });
    if (entries.size() > kHistoryMaxEntries) entries.resize(kHistoryMaxEntries);
    // A single snapshot stays however large it is.
    if (entries.size() < 2) return;
    std::uint64_t total = entries.front().content.size();
    std::size_t kept = 1;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        total += entries[i].content.size();
        // Stops at the first entry that overflows, even if a smaller, older one would fit: sizes
        // of 1.5, 0.4, 0.3 and 0.05 MiB keep the first two.
        if (total > kHistoryMaxBytes) break;
        ++kept;
    }
    entries.resize(kept);
}

Result<std::vector<HistoryEntry>> load_history(const HistoryVault& vault, std::string_view rel) {
    std::lock_guard guard(history_lock);
    migrate_legacy_history(vault, rel);
    auto store =
        TRY(read_history_store(history_file_path(vault.app_data, vault.vault_id, rel), rel));
    return std::move(store.entries);
}

Status push_history(const HistoryVault& vault, std::string_view rel, std::string_view content,
                    bool seal, Clock& clock) {
    // Taken before the lock, so a push that had to wait can carry an earlier time than the entry
    // stored meanwhile; the sort below puts it in its place.
    const Timestamp now = clock.now();
    std::lock_guard guard(history_lock);
    const fs::path dir = history_dir(vault.app_data, vault.vault_id);
    if (const std::error_code ec = create_private_folders(dir)) return fail(io_error(ec));
    migrate_legacy_history(vault, rel);
    const fs::path path = history_file_path(vault.app_data, vault.vault_id, rel);
    NoteHistoryStore store = TRY(read_history_store(path, rel));
    // move_history matches on the stored rel, so it is brought in line with the rel that names the
    // file.
    store.rel = std::string(rel);

    if (!store.entries.empty()) {
        HistoryEntry& newest = store.entries.front();
        // Returns before the seal is looked at, so unchanged text leaves sealed_ts as it was.
        if (newest.content == content) return {};
        const auto at = rfc3339_nanos(newest.ts);
        if (at) {
            // Division drops the fraction, so 119.9 seconds counts as 119 and is recent, while 120
            // is not. The negative side covers a clock that was set back.
            const __int128 secs = (timestamp_nanos(now) - *at) / kNanosPerSec;
            const bool recent = secs <= kHistoryOverwriteSecs && secs >= -kHistoryOverwriteSecs;
            if (recent && store.sealed_ts != newest.ts) {
                // The time stays that of the first write, so steady editing cannot stretch the
                // window: after a snapshot at 0 s, pushes at 50 and 100 s overwrite it and one at
                // 130 s adds another.
                newest.content = std::string(content);
                if (seal) store.sealed_ts = newest.ts;
                // Only a sealing overwrite is flushed; the frequent unsealed ones skip that cost.
                return write_history_store(dir, path, store, seal);
            }
        }
    }

    store.entries.insert(store.entries.begin(),
                         HistoryEntry{format_rfc3339(now), std::string(content)});
    std::ranges::stable_sort(store.entries, newest_first);
    if (seal) store.sealed_ts = store.entries.front().ts;
    thin_history(store.entries, now);
    TRY(write_history_store(dir, path, store, true));
    // Needed only here, since an overwrite never creates a new history file.
    prune_history_dir(dir, now);
    return {};
}

void move_history(const HistoryVault& vault, std::string_view old_rel, std::string_view new_rel,
                  Clock& clock) {
    std::lock_guard guard(history_lock);
    migrate_legacy_history(vault, old_rel);
    const fs::path dir = history_dir(vault.app_data, vault.vault_id);
    const fs::path old_path = history_file_path(vault.app_data, vault.vault_id, old_rel);

    if (path_exists(old_path)) {
        auto store = read_history_store(old_path, old_rel);
        if (!store) return;
        // The file may hold another note's rel despite its name; it is then left to the scan
        // below.
        if (store->rel == old_rel) {
            store->rel = std::string(new_rel);
            const fs::path new_path = history_file_path(vault.app_data, vault.vault_id, new_rel);
            move_store(dir, std::move(*store), old_path, new_path, clock);
            return;
        }
    }

    // A folder, or a note whose file name is held by another rel: look at every history file
    // of the vault. The listing is taken whole first, so files written below are not revisited.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> listed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".json") listed.push_back(it->path());
    }
    // The slash keeps a sibling out: moving "work" must not touch "workshop/a.md".
    const std::string prefix = std::string(old_rel) + "/";
    for (const fs::path& path : listed) {
        // Read directly rather than through read_history_store, so unreadable or corrupt files are
        // passed over without retries or renaming.
        auto bytes = read_whole_file(path);
        if (!bytes || !is_valid_utf8(*bytes)) continue;
        auto store = json::read_text<NoteHistoryStore>(*bytes);
        if (!store) continue;
        if (store->rel == old_rel) {
            store->rel = std::string(new_rel);
        } else if (store->rel.starts_with(prefix)) {
            // Moving "work" to "old/work" turns "work/plan.md" into "old/work/plan.md".
            store->rel = fmt::format("{}/{}", new_rel, store->rel.substr(prefix.size()));
        } else {
            continue;
        }
        // A changed rel hashes to another name, so the file has to move along with it.
        const fs::path target = history_file_path(vault.app_data, vault.vault_id, store->rel);
        move_store(dir, std::move(*store), path, target, clock);
    }
}

namespace {

// Runs for each command, so a command works on the vault that is open at that moment. The identity
// pair holds the vault id first, then the root.
Result<HistoryVault> command_vault(const VaultServices& services,
                                   const std::function<Result<fs::path>()>& app_data_dir) {
    auto ids = services.current_identity ? services.current_identity() : std::nullopt;
    if (!ids) return fail(ErrorKind::NoVault);
    if (!app_data_dir) return fail(ErrorKind::Io, "application-data folder unavailable");
    fs::path app_data = TRY(app_data_dir());
    return HistoryVault{std::move(app_data), std::move(ids->first), std::move(ids->second)};
}

}  // namespace

std::vector<Command> history_commands(std::function<Result<fs::path>()> app_data_dir) {
    return {
        command<HistoryLoadArgs>(
            {.name = "history_load", .blocking = true},
            [app_data_dir](const CommandInput<HistoryLoadArgs>& in) -> Result<std::string> {
                const HistoryVault vault = TRY(command_vault(in.services, app_data_dir));
                return json::to_string(TRY(load_history(vault, in.args.rel)));
            }),
        command<HistoryPushArgs>(
            {.name = "history_push", .blocking = true},
            [app_data_dir](const CommandInput<HistoryPushArgs>& in) -> Result<std::string> {
                const HistoryVault vault = TRY(command_vault(in.services, app_data_dir));
                // A request without a seal counts as unsealed.
                TRY(push_history(vault, in.args.rel, in.args.content, in.args.seal.value_or(false),
                                 in.services.clock_or_system()));
                return std::string("null");
            }),
    };
}

}  // namespace korvane
