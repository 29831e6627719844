// Reading notes with their content hash, and the three writers: the checked save under the
// note's lock, the unchecked atomic replacement, and exact creation that never overwrites.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "notes/results.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// SHA-256 in 64 lower-case hex digits of `bytes` after one leading byte-order mark.
std::string content_hash(std::string_view bytes);

// The note at `rel`, or at `rel` + ".md" when `rel` names no file. `raw` has one leading
// byte-order mark removed (`bom` tells), and `hash` describes exactly `raw`.
Result<NoteReadResult> read_note(const fs::path& root, std::string_view rel);
// The same for the note file at `path`, already resolved from `rel` (no ".md" fallback).
Result<NoteReadResult> read_note_file(const fs::path& path, std::string_view rel);

// Replaces the note under its per-path lock: temporary file, flush, length check, then
// `fs_replace`. With `base_hash`, fails with `NotFound` when the
// file is gone and `Modified` when its hash differs, writing nothing. `written`, when given,
// receives the path written.
Result<NoteWriteResult> write_note_atomic(const fs::path& root, std::string_view rel,
                                          std::string_view contents,
                                          std::optional<std::string_view> base_hash,
                                          Clock& clock = system_clock(),
                                          fs::path* written = nullptr);

// One note of `write_notes_checked`.
struct CheckedWrite {
    std::string rel;
    std::string contents;
    std::string base_hash;
};

// Each note as `write_note_atomic` with its base hash would write it, with the same checks
// under the same locks (a note changed or deleted on disk since it was read is left as it is,
// failing with `Modified` or `NotFound`), several notes at a time. Every note's new content is
// flushed before it takes the note's place, and every folder written into is flushed once
// before the call returns, so what it reports written survives a power loss. A note stays
// whole at every moment, as with the single write.
//
// With `settled`, each note put in place whose later changes its file's stamp is sure to show
// gets that stamp there: the note's size, inode and modification time are those written, and
// its change time (the rename's) came after that modification, so any later write sets a newer
// modification time. Others get none.
struct SettledStamp {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
};
std::vector<Result<NoteWriteResult>> write_notes_checked(
    const fs::path& root, const std::vector<CheckedWrite>& writes, Clock& clock = system_clock(),
    std::vector<std::optional<SettledStamp>>* settled = nullptr);

// `write_notes_checked` in two halves, for a caller that prepares more notes than it can hold
// the texts of: `stage_notes_checked` writes each note's new content into a temporary file
// beside it, unflushed, and keeps only what the second half needs;
// `put_staged_notes` then flushes each, checks it against the disk under the note's lock and
// puts it in place, and flushes every folder written into, as the single call does. Creating
// every new file before any note is replaced keeps the file system from searching past the
// replaced notes' freed entries at each creation. A staged note is only what was prepared:
// nothing is in place, and a staged note never put is removed by `drop_staged_notes`.
struct StagedNote {
    std::string rel;
    // Paths as texts: a first pass holds one of these for every note of the vault, so what
    // has a fixed length is kept in place rather than in a text of its own.
    std::string target;
    // The random part of the temporary file's name beside the target; empty once the file is
    // put in place or removed.
    std::array<char, 36> temp_tag{};
    // The content hash the note must still have when it is replaced (64 hex digits).
    std::array<char, 64> base_hash{};
    std::uint64_t size = 0;
    // What the temporary file showed once written, for its settled stamp.
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::int64_t mtime_ns = 0;

    bool has_temp() const { return temp_tag[0] != '\0'; }
};
std::vector<Result<StagedNote>> stage_notes_checked(const fs::path& root,
                                                    const std::vector<CheckedWrite>& writes);
// Whether each staged note was put in place (a note that failed its staging fails here too).
std::vector<Status> put_staged_notes(std::vector<Result<StagedNote>>& staged,
                                     std::vector<std::optional<SettledStamp>>* settled = nullptr);
void drop_staged_notes(std::vector<Result<StagedNote>>& staged);

// Publishes a fully written file under `rel` by a hard link; `AlreadyExists` when anything
// holds the name, before or during the call.
Result<NoteWriteResult> create_note_exact(const fs::path& root, std::string_view rel,
                                          std::string_view contents, Clock& clock = system_clock());

// Entries in the per-path lock table (for tests of its pruning).
std::size_t note_lock_table_size();

}  // namespace korvane::notes
