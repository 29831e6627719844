// Per-note history: snapshots of each note's text kept outside the vault, in
// history/{vaultId}/ of the application-data folder, one file per note named by a hash of its
// vault-relative path. Every load, push and move holds the one history lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "base/timefmt.hpp"

namespace korvane {

namespace fs = std::filesystem;

struct HistoryEntry {
    std::string ts;  // RFC 3339; entries sort by comparing these texts byte by byte
    std::string content;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
KORVANE_JSON_RECORD(HistoryEntry,
                    json::record<HistoryEntry>("HistoryEntry", json::field("ts", &HistoryEntry::ts),
                                               json::field("content", &HistoryEntry::content)));

// One history file. `entries` are newest first.
struct NoteHistoryStore {
    std::string rel;
    std::vector<HistoryEntry> entries;
    std::optional<std::string> sealed_ts;  // written as null when absent
    friend bool operator==(const NoteHistoryStore&, const NoteHistoryStore&) = default;
};
KORVANE_JSON_RECORD(
    NoteHistoryStore,
    json::record<NoteHistoryStore>("NoteHistoryStore", json::field("rel", &NoteHistoryStore::rel),
                                   json::field("entries", &NoteHistoryStore::entries),
                                   json::field("sealed_ts", &NoteHistoryStore::sealed_ts)));

inline constexpr std::int64_t kHistoryOverwriteSecs = 119;
inline constexpr std::int64_t kHistoryKeepAllSecs = 86'400;
inline constexpr std::int64_t kHistoryMaxAgeSecs = 2'592'000;
inline constexpr std::size_t kHistoryMaxEntries = 60;
inline constexpr std::uint64_t kHistoryMaxBytes = 2'097'152;
inline constexpr std::size_t kHistoryMaxFiles = 3'000;
inline constexpr std::int64_t kHistoryTempMaxAgeSecs = 60;

// Where one vault's history lives and how the older flat layout named its files.
struct HistoryVault {
    fs::path app_data;       // the application-data folder
    std::string vault_id;    // names the vault's history folder, character for character
    std::string vault_root;  // the vault root as text (the older layout hashed it)
};

fs::path history_dir(const fs::path& app_data, std::string_view vault_id);
// history/{vaultId}/{first 32 hex digits of SHA-256(rel)}.json; the rel is hashed as given.
fs::path history_file_path(const fs::path& app_data, std::string_view vault_id,
                           std::string_view rel);

// The file's store, or a fresh one for `rel` when the file is missing. A file that does not
// parse, or is not UTF-8, is set aside as {stem}.corrupt.{uuid}.json and a fresh store returned.
// Call with the history lock held (as the operations below do).
Result<NoteHistoryStore> read_history_store(const fs::path& path, std::string_view rel);
// Writes compact JSON through .hist.{uuid}.tmp and fs_replace; `durable` flushes first.
Status write_history_store(const fs::path& dir, const fs::path& path, const NoteHistoryStore& store,
                           bool durable);
// Moves a file of the older flat layout to its place in the vault's folder; never fails.
void migrate_legacy_history(const HistoryVault& vault, std::string_view rel);

// Retention, on a newest-first list: all of the last day, the newest per UTC day back to 30
// days, at most 60 entries and 2 MiB of text (the newest entry always stays).
void thin_history(std::vector<HistoryEntry>& entries, Timestamp now);

Result<std::vector<HistoryEntry>> load_history(const HistoryVault& vault, std::string_view rel);
// Records `content` as the newest snapshot: unchanged text writes nothing, a newest snapshot
// younger than 120 seconds (and not sealed) is overwritten, otherwise a snapshot is added.
Status push_history(const HistoryVault& vault, std::string_view rel, std::string_view content,
                    bool seal, Clock& clock);
// Carries the history of a note, or of every note below a folder, from `old_rel` to `new_rel`,
// merging into history already kept there. Never fails: problems leave the history in place.
void move_history(const HistoryVault& vault, std::string_view old_rel, std::string_view new_rel,
                  Clock& clock);

// What the history commands take from the running application.
struct HistoryCommandContext {
    // (vault identifier, vault root as text) of the open vault; nothing when none is open.
    std::function<std::optional<std::pair<std::string, std::string>>()> vault_root_and_id;
    std::function<Result<fs::path>()> app_data_dir;
    Runtime* runtime = nullptr;  // runs the work on its blocking pool; inline when null
    Clock* clock = nullptr;      // the system clock when null
};

struct HistoryLoadArgs {
    std::string rel;
};
KORVANE_JSON_RECORD(HistoryLoadArgs,
                    json::record<HistoryLoadArgs>("HistoryLoadArgs",
                                                  json::field("rel", &HistoryLoadArgs::rel)));

struct HistoryPushArgs {
    std::string rel;
    std::string content;
    std::optional<bool> seal;
};
KORVANE_JSON_RECORD(HistoryPushArgs,
                    json::record<HistoryPushArgs>("HistoryPushArgs",
                                                  json::field("rel", &HistoryPushArgs::rel),
                                                  json::field("content", &HistoryPushArgs::content),
                                                  json::field("seal", &HistoryPushArgs::seal)));

// The commands' bodies: the reply JSON (the entries, or null).
Result<std::string> history_load_command(const HistoryCommandContext& ctx,
                                         const HistoryLoadArgs& args);
Result<std::string> history_push_command(const HistoryCommandContext& ctx,
                                         const HistoryPushArgs& args);

// Registers `history_load` and `history_push` with the dispatcher.
Status register_history_commands(HistoryCommandContext ctx);

}  // namespace korvane
