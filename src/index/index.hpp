// The in-memory catalogue of the open vault's notes, with versions so that a client holding
// version N is sent only what changed after N. It is never written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "markdown/note_entry.hpp"
#include "vault/state.hpp"

namespace korvane {

namespace fs = std::filesystem;

inline constexpr std::size_t MAX_INDEXED_NOTES = 50'000;
inline constexpr std::size_t MAX_REMOVAL_LOG = 5'000;

struct RemovalRecord {
    std::uint64_t version = 0;
    std::string rel;

    friend bool operator==(const RemovalRecord&, const RemovalRecord&) = default;
};

// One indexed note. The version of its last change lives beside the entry, so the two can never
// drift apart. Its listing key (index_sort_key of its rel) is made only while notes are put in
// order: kept with every note it would be the index's third copy of each rel.
struct IndexedNote {
    IndexEntry entry;
    std::uint64_t changed_at = 0;
    std::uint64_t seen = 0;
};

struct VaultIndex {
    // Sorted by rel, so that all notes below a folder are one range.
    std::map<std::string, IndexedNote, std::less<>> entries;
    std::deque<RemovalRecord> removal_log;
    std::uint64_t version = 0;
    std::uint64_t log_floor = 0;
    bool capped = false;
    // Walk counter for marking the entries a walk found again.
    std::uint64_t walk_epoch = 0;
};

// The index's own record of the open vault, behind the index lock. It follows the vault state
// it was made for and starts empty again whenever that state has put in another vault.
struct IndexState {
    std::mutex mutex;
    VaultIndex index;
    // The vault state's generation that `index` was built for.
    std::uint64_t generation = 0;
    // None: one vault for the whole life of the index (tests and benchmarks).
    const vault::VaultState* vault = nullptr;
};
using IndexHandle = std::shared_ptr<IndexState>;
// The index of the vault now open, emptied first when its vault state put in another vault
// since the last call; called with the mutex held.
VaultIndex& current_index(IndexState& state);

struct IndexDelta {
    std::uint64_t version = 0;
    bool full = false;
    std::vector<const IndexEntry*> changed;  // point into the index; valid while it is locked
    std::vector<std::string> removed;
    bool capped = false;
};

// A note that the walk found: its absolute path as text, its rel ("/" separators) and its file
// name. Text rather than fs::path, which would split every path into components.
struct VaultNote {
    std::string path;
    std::string rel;
    std::string name;
};
// Every note below `root` as the index and search see them: depth first in listing order,
// links never followed, hidden paths (and everything below a hidden folder) left out. The
// folders are read on up to the machine's cores at once.
std::vector<VaultNote> list_vault_notes(const fs::path& root);

// The whole file into `out` (reusing its buffer); false when it cannot be read.
bool read_note_file(const fs::path& path, std::string& out);

// How reading a note with a size limit ended.
enum class NoteRead : std::uint8_t { text, unreadable, too_large };
// The whole file into `out`, read without looking at its size first (no call beyond open,
// read and close), and given up as too large once more than `max_bytes` came.
// `path` is best kept in a buffer the thread reuses: on a virtual machine the kernel's first
// touch of each page of user memory is costly, and a walk's paths lie on thousands of pages.
NoteRead read_note_file(const char* path, std::string& out, std::uint64_t max_bytes);
// The same with the note's `name` taken at the open folder `at` (or AT_FDCWD). The buffer's
// room is kept and never filled with zeros before a read.
NoteRead read_note_at(int at, const char* name, std::string& out, std::uint64_t max_bytes);

// The threads run_in_parallel takes for `count` calls, the caller's own included.
std::size_t parallel_threads(std::size_t count);
// Whether the threads started for parallel work share the process's table of open files.
// Threads that open and close thousands of notes wait on the shared table's lock in every open
// and close; with a copy of their own they do not. Such a thread sees no file opened elsewhere
// after it started and keeps those opened before until it ends, with the call: it may open and
// close only files of its own, and none may outlive the call.
enum class ThreadFiles : std::uint8_t { shared, own };
// Runs `work(i)` for every i below `count` on up to the machine's cores, returning when all
// are done. Each call of `work` gets its own `i`; the caller keeps results by index.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work,
                     ThreadFiles files = ThreadFiles::shared);
// Runs `body(slot)` for slots below `threads`: slot 0 on the calling thread, which always
// keeps the shared table, and each other slot on a thread started for it; returns when all
// are done. Slots the system gives no thread for are not run, so `body` takes its work from a
// common count rather than a share fixed by its slot.
void on_threads(std::size_t threads, const std::function<void(std::size_t)>& body,
                ThreadFiles files = ThreadFiles::shared);
// As run_in_parallel, telling each call which of the threads runs it: `slot` is below
// parallel_threads(count), and two calls with the same slot never run at once.
void run_in_parallel_slots(std::size_t count,
                           const std::function<void(std::size_t, std::size_t)>& work,
                           ThreadFiles files = ThreadFiles::shared);

// Listing order of entries: full lower case of rel, compared byte by byte.
std::string index_sort_key(std::string_view rel);

// All of these are called with the index mutex held.
Result<std::vector<const IndexEntry*>> index_build(VaultIndex& index, const fs::path& root);
// True when one of `rels` named a folder, so that a walk is needed.
Result<bool> index_refresh_paths(VaultIndex& index, const fs::path& root,
                                 const std::vector<std::string>& rels);
// `listed`, when given, is the index's listing as the walk just returned it, taken for a full
// answer instead of sorting the notes again.
IndexDelta index_changes_since(const VaultIndex& index, std::uint64_t since,
                               std::vector<const IndexEntry*>* listed = nullptr);
// Absent when both lists are empty (no restriction).
std::optional<std::vector<std::string>> index_entries_in_folder(
    const VaultIndex& index, const std::vector<std::string>& tags,
    const std::vector<std::string>& folders);
void index_clear(VaultIndex& index);

// Reply writers: straight to JSON, no tree in between.
void write_index_entries(std::string& out, const std::vector<const IndexEntry*>& entries);
void write_index_delta(std::string& out, const IndexDelta& delta);

struct IndexDeltaArgs {
    std::uint64_t since = 0;
    std::optional<std::vector<std::string>> rels;
};
KORVANE_JSON_RECORD(IndexDeltaArgs,
                    json::record<IndexDeltaArgs>("IndexDeltaArgs",
                                                 json::field("since", &IndexDeltaArgs::since),
                                                 json::field("rels", &IndexDeltaArgs::rels)));

// The index of the vaults that `state` puts in, so that opening and closing a vault empty it.
IndexHandle new_index_state(const vault::VaultState& state);

// `index_snapshot`, `index_delta`, `search_vault_cmd` and `mentions_find` over `index`.
std::vector<Command> index_commands(IndexHandle index);

}  // namespace korvane
