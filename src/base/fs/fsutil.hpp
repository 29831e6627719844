// Putting files in place: atomic replacement, moves that never replace, whole-file
// writers, and the two orderings shared by the sync pass, mentions and the OS trash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct stat;

namespace korvane {

namespace fs = std::filesystem;

class Clock;

// A path as UTF-8 text for messages; bytes that are not UTF-8 become U+FFFD.
std::string path_display(const fs::path& path);

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// `name` cut to at most `max` bytes without splitting a UTF-8 character.
std::string cut_name(std::string_view name, std::size_t max);

// ".{name}.bak.tmp" beside the target ("file" when the name is missing or not UTF-8), with the
// name cut so that the whole fits `kMaxNameBytes`.
fs::path fs_replace_backup_path(const fs::path& target);

// ".{name}.{uuid}.tmp" beside the target, `fallback` standing in for a name that is missing or
// not UTF-8, and the name cut so that the whole fits `kMaxNameBytes`. The vault's clean-up on
// opening recognises these by their dot, UUID and suffix.
fs::path temp_path_beside(const fs::path& target, std::string_view fallback = "file");
// The same name with `tag` in the place of the UUID, for a caller that keeps only the tag.
fs::path temp_path_beside(const fs::path& target, std::string_view fallback, std::string_view tag);

// Puts the fully written file `temp` in the place of `target`. Retries a rename refused
// as permission denied (after 40, 80, 160 and 320 ms on `clock`), then falls back to moving
// the old target aside to its backup name. A directory at `target` is refused before anything
// is touched. Errors are `Io`.
Status fs_replace(const fs::path& temp, const fs::path& target);
Status fs_replace(const fs::path& temp, const fs::path& target, Clock& clock);

// Moves a file or folder to `destination`, which must not exist; an existing destination
// (also one created by someone else while the move runs) gives `AlreadyExists` and
// nothing moves. The move is one atomic rename that never replaces (the entry keeps its
// identity). Only where the file system refuses that, a regular file moves by hard link and
// unlink, with a move-intent record beside the destination while both names exist.
Status move_by_hard_link(const fs::path& source, const fs::path& destination);

// Move-intent records: ".move-{uuid}.intent" in the destination's folder.
inline constexpr std::string_view kMoveIntentPrefix = ".move-";
inline constexpr std::string_view kMoveIntentSuffix = ".intent";
bool is_move_intent_name(std::string_view name);
// Finishes the move a record describes when it was cut off between link and unlink (the old
// name is removed when both names hold the same file), then removes the record. Paths outside
// `root` are never touched.
void finish_move_intent(const fs::path& record, const fs::path& root);

// For tests: moves behave as on a file system that refuses RENAME_NOREPLACE.
void set_noreplace_refused_for_testing(bool refused);

// Whether data reaches the disk before a whole-file write is published. `Started` sends the
// data on its way without waiting for it, for a file flushed later with others: by then most
// of it is written and the flush is short.
enum class Durability { Flushed, Unflushed, Started };

// Creates `path` as a new file with permission bits `mode` (before the umask; an existing
// name is an error, links are not followed), writes all of `bytes`, flushes them to the disk
// and checks the length written. On failure the new file is removed. An existing name fails
// with `AlreadyExists` (the system's text).
Status write_new_file(const fs::path& path, std::string_view bytes,
                      Durability durability = Durability::Flushed, unsigned mode = 0666);
// As above, also giving what the new file showed once written, from the descriptor that wrote it.
Status write_new_file(const fs::path& path, std::string_view bytes, Durability durability,
                      struct ::stat& written);

// The one whole-file writer: `bytes` into the new file `temp` (in the target's folder), which
// then replaces `target` through `fs_replace`; finally the folder is flushed so that the new
// name survives a power loss. Nothing half-written is ever left under either name.
Status write_file_replacing(const fs::path& temp, const fs::path& target, std::string_view bytes,
                            Durability durability = Durability::Flushed, unsigned mode = 0666);

// As above with the temporary name of `temp_path_beside`; the new file gets permission bits
// `mode` (before the umask).
Status write_file_atomic(const fs::path& target, std::string_view bytes,
                         std::string_view fallback = "file", unsigned mode = 0666);

// Flushes a folder's entries (new, renamed and removed names) to the disk; failures are
// ignored, as some file systems cannot flush folders.
void sync_folder(const fs::path& folder);

// Flushes the data of the regular file at `path` (a link is not followed), written earlier
// without a flush, so that many files can be written first and flushed side by side: waits
// that overlap cost one. 0 when flushed, else the errno.
int flush_file(const fs::path& path);
// The same for a file the caller holds open as `fd`; `path` only names it to the flush probe.
int flush_open_file(int fd, const fs::path& path);

// `root / name` for one of the vault's own folders (`.trash`, `.korvane`): absent, or a real
// folder directly in the root. A link there (or anything else that is not a folder) fails with
// `OutsideVault`, so nothing outside the vault is read, written or deleted through it.
Result<fs::path> vault_own_folder(const fs::path& root, std::string_view name);
// As above, creating the folder when it is missing.
Result<fs::path> ensure_vault_own_folder(const fs::path& root, std::string_view name);

// Longest first, by the element's own length (bytes of a std::string, characters of a
// std::u32string); equal lengths keep their order.
template <class Sequence>
void sort_longest_first(std::vector<Sequence>& items) {
    std::ranges::stable_sort(items, [](const Sequence& a, const Sequence& b) {
        return static_cast<std::uint64_t>(std::size(a)) > static_cast<std::uint64_t>(std::size(b));
    });
}

// Oldest first by the signed `deleted_at` member; equal times keep their order, so the
// last element is the latest deletion and, among equal times, the one listed last.
template <class Item>
void sort_by_deletion_time(std::vector<Item>& items) {
    std::ranges::stable_sort(
        items, [](const Item& a, const Item& b) { return a.deleted_at < b.deleted_at; });
}

// The whole file, or the errno of the failure. With `follow_links` false a link is refused
// (ELOOP) rather than read through.
std::expected<std::string, int> read_whole_file(const fs::path& path, bool follow_links = true);
// The same from an open file, from where it stands to its end; `fd` stays open.
std::expected<std::string, int> read_whole_fd(int fd);

// Closes `fd` on a thread of the kept pool (`run_later`). Closing the last name of a replaced file
// frees its blocks, and a disk that discards freed blocks at once makes that a wait on the device:
// a writer that replaces many files hands the old ones here instead of waiting on each.
void close_later(int fd);

// Whether anything (a link included, even a dangling one) stands at `path`.
bool exists_nofollow(const fs::path& path);

// Whether `path` is a folder or a link to one.
bool is_directory_following(const fs::path& path);

// Whether `path` is `base` or lies below it, compared component by component (no file system
// access; both should be absolute and normalised alike).
bool path_within(const fs::path& path, const fs::path& base);

}  // namespace korvane
