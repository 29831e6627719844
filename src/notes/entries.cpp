/*
 * Carries out changes to vault entries in two layers. The workers resolve the given text to a
 * path, check names and occupancy, change the disk and return the entry's new relative path. The
 * entry_ functions wrap them: they record the paths about to change, run the worker, and for
 * renames and moves then record the new path and move the history. Where a new name is taken,
 * creation tries numbered names, while renaming and moving refuse.
 */
#include "notes/entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "os/os_trash.hpp"

namespace korvane::notes {
namespace {

// ".rename-", a UUID, "-" and ".tmp" around the old name.
constexpr std::size_t kRenameTempOverhead = 8 + 36 + 1 + 4;

// Shared by create_folder and ensure_folder, so both refuse the name with the same error.
std::unexpected<CoreError> reserved_attachments() {
    return fail(ErrorKind::InvalidName, "'attachments' is reserved for vault attachments at root");
}

// Does not follow links: a dangling link is still an entry, and a link to a folder is reported as
// a link.
std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool name_taken(const fs::path& path) {
    return lstat_of(path).has_value();
}

// An empty parent stands for the vault root and must not produce a leading slash.
std::string join_rel(std::string_view parent, std::string_view name) {
    return parent.empty() ? std::string(name) : fmt::format("{}/{}", parent, name);
}

Status create_parent_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error(ec));
    return {};
}

// Tries `first`, then `numbered(2)`, `numbered(3)`... until `create_note_exact` succeeds.
template <class Numbered>
Result<MovedEntry> create_free_note(const fs::path& root, const fs::path& parent,
                                    const std::string& parent_text, std::string first,
                                    Numbered numbered, std::string_view contents) {
    std::string candidate = std::move(first);
    // The counter starts at 1 for the unnumbered first name, so the next attempts are "Plan 2.md",
    // then "Plan 3.md".
    for (std::uint64_t counter = 1;;) {
        const std::string rel = join_rel(parent_text, candidate);
        // This test only saves a useless attempt. Another process may take the name before the
        // creation, so AlreadyExists and Conflict from create_note_exact also lead to the next
        // number; other errors end the loop.
        if (!name_taken(parent / candidate)) {
            auto created = create_note_exact(root, rel, contents);
            if (created)
                return MovedEntry{forward_slashes(rel), candidate, forward_slashes(parent_text)};
            const ErrorKind kind = created.error().kind;
            if (kind != ErrorKind::AlreadyExists && kind != ErrorKind::Conflict)
                return fail(created.error());
        }
        ++counter;
        candidate = numbered(counter);
    }
}

// The file name without its last extension; a name whose only period leads stays whole.
std::string file_stem(std::string_view name) {
    // "a.b.md" gives "a.b", and ".md" stays ".md".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

// RENAME_NOREPLACE makes the kernel refuse an occupied target in the same step as the rename,
// leaving no gap between check and change. Returns 0 or the errno value.
int rename_noreplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
}

// Whether the folder holds an entry of exactly this name (not one that only folds to it).
bool lists_exact_name(const fs::path& folder, const std::string& name) {
    // A folder that cannot be opened counts as not holding the name.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
        if (name == entry->d_name) {
            found = true;
            break;
        }
    ::closedir(dir);
    return found;
}

// The same entry under two spellings on a file system that folds case: one inode, names equal
// but for case, and no second entry of the new spelling. A hard link or a symlink under
// another name is never mistaken for it.
bool same_entry(const fs::path& entry, const fs::path& target) {
    // Device and inode must both match, because inode numbers are unique only within one file
    // system.
    const auto a = lstat_of(entry);
    const auto b = lstat_of(target);
    if (!a || !b || a->st_dev != b->st_dev || a->st_ino != b->st_ino) return false;
    const std::string old_name = entry.filename().native();
    const std::string new_name = target.filename().native();
    if (unicode::lower_full(old_name) != unicode::lower_full(new_name)) return false;
    // With "plan.md" and "Plan.md" as two hard links on a case-sensitive system, the inode and
    // folded names match, yet the folder lists both. The listing tells that case from a single
    // entry reached under two spellings.
    return old_name == new_name || !lists_exact_name(entry.parent_path(), new_name);
}

Result<fs::path> resolve_existing_entry(const fs::path& root, std::string_view rel) {
    // The text test catches plain spellings such as "." early. The test on the resolved path
    // catches the rest, for instance the root's own absolute path or "./".
    if (names_vault_root(rel)) return fail(vault_root_refusal());
    fs::path path = TRY(resolve_vault_entry(root, rel));
    if (is_vault_root(root, path)) return fail(vault_root_refusal());
    return path;
}

// An unresolvable path is silently left unrecorded; the worker resolves the same text and reports
// the error.
void record(const EntryHooks& hooks, const fs::path& root, std::string_view rel) {
    if (!hooks.self_write) return;
    if (auto path = resolve_vault_entry(root, rel)) hooks.self_write(*path);
}

template <class Worker>
Result<MovedEntry> moved_frame(const fs::path& root, std::string_view rel, const EntryHooks& hooks,
                               Worker worker) {
    // The old path is recorded before the worker runs, because the change may reach the watcher
    // before the worker returns. The new path is known only from the worker's result. If the
    // worker fails, neither the second record nor the history move happens.
    record(hooks, root, rel);
    MovedEntry moved = TRY(worker());
    record(hooks, root, moved.rel);
    if (hooks.move_history) hooks.move_history(rel, moved.rel);
    return moved;
}

}  // namespace

Result<MovedEntry> create_named_note(const fs::path& root, std::string_view parent_rel,
                                     std::string_view name) {
    std::string base(unicode::trim(name));
    // A typed note extension is removed so that the number can go before it: "Plan.md" must lead
    // to "Plan 2.md", not "Plan.md 2.md". The second trim removes a space left in front of the
    // extension.
    if (is_note_file_name(base)) base = std::string(unicode::trim(base.substr(0, base.size() - 3)));
    std::string first = base + ".md";
    TRY(validate_name(first));

    const fs::path parent = TRY(resolve_vault_path(root, parent_rel));
    TRY(create_parent_folders(parent));
    // Derived from the resolved folder, not from parent_rel, so the returned path names the folder
    // where the note really lies.
    const std::string parent_text = TRY(vault_rel_of(root, parent));
    return create_free_note(
        root, parent, parent_text, std::move(first),
        [&](std::uint64_t n) { return fmt::format("{} {}.md", base, n); }, "");
}

Result<MovedEntry> duplicate_note(const fs::path& root, std::string_view rel) {
    const fs::path source = TRY(resolve_existing_entry(root, rel));
    const auto st = lstat_of(source);
    // Links and folders are refused here, because the status describes the entry itself.
    if (!st || !S_ISREG(st->st_mode))
        return fail(ErrorKind::NotFound, fmt::format("Note not found: {}", rel));
    auto bytes = read_whole_file(source, false);
    if (!bytes) return fail(io_error(bytes.error()));

    const std::string name = source.filename().native();
    std::string stem = file_stem(name);
    // The new name has to be passed on as text, so a stem that is not valid UTF-8 gives way to
    // "Note". Otherwise "Plan.md" yields "Plan Copy.md", then "Plan Copy 2.md".
    if (stem.empty() || !is_valid_utf8(stem)) stem = "Note";
    const fs::path folder = source.has_parent_path() ? source.parent_path() : root;
    const std::string folder_text = TRY(vault_rel_of(root, folder));
    return create_free_note(
        root, folder, folder_text, fmt::format("{} Copy.md", stem),
        [&](std::uint64_t n) { return fmt::format("{} Copy {}.md", stem, n); }, *bytes);
}

Result<MovedEntry> create_folder(const fs::path& root, std::string_view parent_rel,
                                 std::string_view name) {
    const std::string base(unicode::trim(name));
    TRY(validate_name(base));
    const fs::path parent = TRY(resolve_vault_path(root, parent_rel));
    TRY(create_parent_folders(parent));
    const std::string parent_text = TRY(vault_rel_of(root, parent));
    // Tested on the resolved parent, so "." or an absolute spelling of the root is caught too.
    // Deeper folders may use the name.
    if (parent_text.empty() && ascii_iequals(base, "attachments")) return reserved_attachments();

    std::string candidate = base;
    for (std::uint64_t counter = 1;;) {
        // Repeated for each candidate because the number makes the name longer.
        TRY(check_name_fits(parent, candidate));
        // mkdir itself decides whether the name is free: it fails with EEXIST on any existing
        // entry, so no separate check can go stale.
        if (::mkdir((parent / candidate).c_str(), 0777) == 0) break;
        if (errno != EEXIST) return fail(io_error(errno));
        ++counter;
        candidate = fmt::format("{} {}", base, counter);
    }
    return MovedEntry{forward_slashes(join_rel(parent_text, candidate)), candidate,
                      forward_slashes(parent_text)};
}

// Creates the whole chain of folders, and succeeds when it already exists. This is why, unlike
// create_folder, it never adds a number.
Result<MovedEntry> ensure_folder(const fs::path& root, std::string_view rel) {
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos <= rel.size()) {
        std::size_t end = rel.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = rel.size();
        const std::string_view piece = unicode::trim(rel.substr(pos, end - pos));
        if (!piece.empty()) segments.emplace_back(piece);
        pos = end + 1;
    }
    if (segments.empty()) return fail(ErrorKind::InvalidName, "Folder path is empty");
    // All segments are validated before anything is created, so a bad last segment does not leave
    // the first folders behind.
    for (const auto& segment : segments) TRY(validate_name(segment));
    if (ascii_iequals(segments.front(), "attachments")) return reserved_attachments();

    std::string joined;
    for (const auto& segment : segments) joined = join_rel(joined, segment);
    const fs::path folder = TRY(resolve_vault_path(root, joined));
    for (const auto& segment : segments) TRY(check_name_fits(root, segment));
    TRY(create_parent_folders(folder));
    std::string parent_rel;
    // Joins everything but the last segment: "a/b/c" has the parent "a/b", and a single segment
    // has an empty parent.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        parent_rel = join_rel(parent_rel, segments[i]);
    return MovedEntry{joined, segments.back(), parent_rel};
}

Result<MovedEntry> rename_entry(const fs::path& root, std::string_view rel,
                                std::string_view new_name) {
    const fs::path entry = TRY(resolve_existing_entry(root, rel));
    const auto st = lstat_of(entry);
    if (!st) return fail(ErrorKind::NotFound, fmt::format("Entry not found: {}", rel));

    std::string name(unicode::trim(new_name));
    const bool plain_file = !S_ISDIR(st->st_mode) && !S_ISLNK(st->st_mode);
    // Plain files always end up with a note name: typing "Plan" gives "Plan.md". Folders and links
    // take the name as typed.
    if (plain_file && !is_note_file_name(name)) name += ".md";
    TRY(validate_name(name));

    if (!entry.has_parent_path()) return fail(ErrorKind::Io, "Invalid parent");
    const fs::path parent = entry.parent_path();
    TRY(check_name_fits(parent, name));
    const fs::path target = parent / name;
    // Must be settled before the occupancy test. On a file system that folds case, looking up
    // "plan.md" finds "Plan.md" itself, and a mere change of case would be refused as a clash.
    const bool same = same_entry(entry, target);
    if (!same && name_taken(target))
        return fail(ErrorKind::AlreadyExists, fmt::format("Target '{}' already exists", name));

    if (same) {
        const std::string old_name = entry.filename().native();
        // An unchanged name needs no disk work and still returns the normal result.
        if (old_name != name) {
            // Through a temporary name, so that a file system that folds case sees two renames.
            // The old name is cut where it would not fit; the vault's clean-up on opening
            // then restores the entry under that shorter name rather than losing it.
            const std::string kept = is_valid_utf8(old_name) ? old_name : std::string();
            // The fixed parts take 49 bytes, so the old name may keep at most kMaxNameBytes minus
            // 49. A name that is not valid UTF-8 is left out altogether.
            const fs::path temp =
                parent / fmt::format(".rename-{}-{}.tmp", random_uuid_v4(),
                                     cut_name(kept, kMaxNameBytes - kRenameTempOverhead));
            if (const int err = rename_noreplace(entry, temp); err != 0) return fail(io_error(err));
            // From here the entry exists only under the temporary name. A failed second step puts
            // the old name back, and if that fails too, the error states where the entry is
            // parked.
            if (const int first = rename_noreplace(temp, target); first != 0) {
                if (const int second = rename_noreplace(temp, entry); second != 0)
                    return fail(ErrorKind::Io,
                                fmt::format("Failed to rename to '{}' ({}) and rollback to '{}' "
                                            "failed ({}); file parked at '{}'",
                                            name, os_error_text(first), utf8_lossy(old_name),
                                            os_error_text(second), path_display(temp)));
                return fail(io_error(first));
            }
        }
    } else {
        TRY(move_by_hard_link(entry, target));
    }
    const std::string parent_text = TRY(vault_rel_of(root, parent));
    return MovedEntry{forward_slashes(join_rel(parent_text, name)), name,
                      forward_slashes(parent_text)};
}

Result<MovedEntry> move_entry(const fs::path& root, std::string_view rel,
                              std::string_view dest_folder_rel) {
    const fs::path source = TRY(resolve_existing_entry(root, rel));
    // A link in the last place is not followed, so a destination that is itself a link fails the
    // folder test below.
    const fs::path dest = TRY(resolve_vault_entry(root, dest_folder_rel));
    const auto source_st = lstat_of(source);
    if (!source_st) return fail(ErrorKind::NotFound, fmt::format("Source does not exist: {}", rel));
    const auto dest_st = lstat_of(dest);
    if (!dest_st || !S_ISDIR(dest_st->st_mode))
        return fail(ErrorKind::NotFound,
                    fmt::format("Destination folder does not exist: {}", dest_folder_rel));
    // Canonical forms are compared so that a detour through a link cannot hide the nesting. Moving
    // "a" into "a" or into "a/b" is refused; a plain file cannot contain its destination and skips
    // the test.
    if (S_ISDIR(source_st->st_mode) &&
        path_within_root(canonicalize_plain(dest), canonicalize_plain(source), false))
        return fail(ErrorKind::OutsideVault, "Cannot move a folder into itself or its descendant");

    const fs::path name = source.filename();
    if (name.empty()) return fail(ErrorKind::Io, "Invalid file name");
    const fs::path target = dest / name;
    // Moving an entry into the folder it already lies in ends here as well, since it finds its own
    // name.
    if (name_taken(target))
        return fail(ErrorKind::Conflict, "A file with this name already exists in destination");
    TRY(move_by_hard_link(source, target));

    const std::string name_text = utf8_lossy(name.native());
    // The result is built from the caller's text, not the resolved folder: "/archive/" and
    // "Plan.md" give "archive/Plan.md". An empty text or "." gives the bare name. The last field
    // of the result keeps the outer slashes.
    std::string dest_text = forward_slashes(dest_folder_rel);
    const std::size_t first = dest_text.find_first_not_of('/');
    dest_text = first == std::string::npos
                    ? std::string()
                    : dest_text.substr(first, dest_text.find_last_not_of('/') - first + 1);
    const bool at_root = dest_text.empty() || dest_folder_rel == ".";
    return MovedEntry{at_root ? name_text : fmt::format("{}/{}", dest_text, name_text), name_text,
                      forward_slashes(dest_folder_rel)};
}

Status delete_entry(const fs::path& root, std::string_view rel, const TrashService& trash) {
    const fs::path entry = TRY(resolve_existing_entry(root, rel));
    // Looks at the entry itself, so a dangling link can still be deleted.
    if (!name_taken(entry))
        return fail(ErrorKind::NotFound, fmt::format("Target does not exist: {}", rel));
    if (!trash.move_to_trash) return fail(ErrorKind::Io, "The vault trash is not available");
    return trash.move_to_trash(root, rel);
}

Result<std::string> restore_entry(const fs::path& root, std::string_view rel,
                                  const TrashService& trash) {
    if (names_vault_root(rel)) return fail(vault_root_refusal());
    // An error from the vault trash is dropped and the desktop trash is tried next, so the caller
    // sees only the latter's error. A vault trash restore may return a path other than rel.
    if (trash.restore)
        if (auto restored = trash.restore(root, rel)) return *restored;
    const fs::path location = TRY(resolve_vault_entry(root, rel));
    TRY(os::restore_from_os_trash(location, rel));
    return std::string(rel);
}

Result<MovedEntry> record_created(const fs::path& root, Result<MovedEntry> created,
                                  const EntryHooks& hooks) {
    // Recorded only afterwards because the worker picks the final, possibly numbered name.
    if (created) record(hooks, root, created->rel);
    return created;
}

// The history moves from rel exactly as the caller wrote it to the path the worker returns.
Result<MovedEntry> entry_rename(const fs::path& root, std::string_view rel,
                                std::string_view new_name, const EntryHooks& hooks) {
    return moved_frame(root, rel, hooks, [&] { return rename_entry(root, rel, new_name); });
}

Result<MovedEntry> entry_move(const fs::path& root, std::string_view rel,
                              std::string_view dest_folder_rel, const EntryHooks& hooks) {
    return moved_frame(root, rel, hooks, [&] { return move_entry(root, rel, dest_folder_rel); });
}

Result<std::vector<MovedEntry>> entry_move_many(const fs::path& root,
                                                const std::vector<std::string>& rels,
                                                std::string_view dest_folder_rel,
                                                const EntryHooks& hooks) {
    std::vector<MovedEntry> moved;
    moved.reserve(rels.size());
    // Each item goes through the full frame, so its history has moved before the next item starts.
    // On an error the list of finished moves is not returned.
    for (const auto& rel : rels)
        moved.push_back(TRY(entry_move(root, rel, dest_folder_rel, hooks)));
    return moved;
}

Status entry_delete(const fs::path& root, std::string_view rel, const TrashService& trash,
                    const EntryHooks& hooks) {
    // Recorded first, since the entry is gone once the worker returns. Deleting moves no history.
    record(hooks, root, rel);
    return delete_entry(root, rel, trash);
}

Status entry_delete_many(const fs::path& root, const std::vector<std::string>& rels,
                         const TrashService& trash, const EntryHooks& hooks) {
    // Items are deleted in the given order, and the first error is returned as it is.
    for (const auto& rel : rels) TRY(entry_delete(root, rel, trash, hooks));
    return {};
}

Result<std::string> entry_restore(const fs::path& root, std::string_view rel,
                                  const TrashService& trash, const EntryHooks& hooks) {
    // Recorded before the restore, because the entry may reappear on disk before the worker
    // returns.
    record(hooks, root, rel);
    return restore_entry(root, rel, trash);
}

}  // namespace korvane::notes
