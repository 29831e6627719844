/*
 * Moves the open vault's folder or sends it to the desktop trash. `vault_move` and `vault_delete`
 * refuse while a sync runs, stop the watcher, and leave the disk work to `move_vault_dir` and
 * `delete_vault_dir`. If that work fails, they start the watcher on the old root again. After a
 * move, `allow_vault_assets` makes the new folder current; after a deletion, the state is emptied.
 * A move is a rename where the file system permits it, otherwise a copy whose tally must match
 * before the source is trashed.
 */
#include "vault/move.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/fs/fsutil.hpp"
#include "os/os_trash.hpp"
#include "vault/dir_list.hpp"
#include "vault/location_guard.hpp"
#include "vault/open.hpp"
#include "vault/watcher.hpp"

namespace korvane::vault {

namespace {

// Adds to the caller's tally through all levels. The first folder that cannot be listed ends the
// walk with its error, so a partial count never passes for the whole tree.
Status tally_into(const fs::path& dir, TreeTally& tally) {
    auto entries = list_dir(dir);
    if (!entries) return fail(entries.error());
    for (const DirEntry& e : *entries) {
        if (e.kind == EntryKind::Dir) {
            TRY(tally_into(dir / e.name, tally));
        } else if (e.kind == EntryKind::File || e.kind == EntryKind::Link) {
            ++tally.files;
            tally.bytes += e.size;
        }
    }
    return {};
}

Status copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    auto entries = list_dir(from);
    if (!entries) return fail(entries.error());
    for (const DirEntry& e : *entries) {
        const fs::path src = from / e.name;
        const fs::path dst = to / e.name;
        switch (e.kind) {
            case EntryKind::Dir:
                // The second path makes the new folder take its attributes from the source folder.
                fs::create_directory(dst, src, ec);
                if (ec) return fail(io_error(ec));
                TRY(copy_tree(src, dst));
                break;
            case EntryKind::File:
                // With `none`, a file already at `dst` is an error and is not overwritten.
                fs::copy_file(src, dst, fs::copy_options::none, ec);
                if (ec) return fail(io_error(ec));
                break;
            case EntryKind::Link: {
                const fs::path target = fs::read_symlink(src, ec);
                // The link's text is copied as it stands and what it points to is not. `ec` still
                // holds a failed read here, so the next test covers both calls.
                if (!ec) fs::create_symlink(target, dst, ec);
                if (ec) return fail(io_error(ec));
                break;
            }
            case EntryKind::Other:
                // Sockets, pipes and devices belong to running programs, not to the notes.
                break;
        }
    }
    return {};
}

// Errors are dropped because the caller is already returning a failure, which is the one worth
// reporting.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace

Result<TreeTally> tally_tree(const fs::path& dir) {
    TreeTally tally;
    TRY(tally_into(dir, tally));
    return tally;
}

Status verify_vault_copy(const fs::path& source, const fs::path& target) {
    // Taken before the copy starts, so a source that grows while being copied shows up as a
    // mismatch.
    const TreeTally before = TRY(tally_tree(source));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(io_error(ec));
    if (auto copied = copy_tree(source, target); !copied) {
        // This removes the whole folder, so `target` must not have held anything before the call;
        // `move_vault_dir` refuses a target that exists.
        remove_quietly(target);
        return copied;
    }
    const TreeTally after = TRY(tally_tree(target));
    // Compares the number of files and the sum of bytes, not contents: 3 files with 900 bytes
    // against 3 files with 850 is a mismatch.
    if (before != after) {
        remove_quietly(target);
        return fail(ErrorKind::Io, "Copy verification failed: file count or size mismatch");
    }
    return {};
}

Result<VaultInfo> move_vault_dir(const fs::path& root, const fs::path& dest_parent,
                                 const VaultHost& host, MoveOptions options) {
    TRY(check_vault_root(root));
    if (!is_directory_following(dest_parent))
        return fail(ErrorKind::NotFound, "Destination parent directory not found");
    const fs::path canonical_root = os::canonical_or_plain(root);
    std::error_code ec;
    const fs::path canonical_dest = fs::canonical(dest_parent, ec);
    if (ec)
        return fail(ErrorKind::NotFound,
                    "Destination parent directory not found: " + os_error_text(ec.value()));
    // Tested in both directions on resolved paths, so links cannot hide the overlap. For a vault
    // at /a/v, both /a/v/sub and its present parent /a are refused.
    if (path_within(canonical_dest, canonical_root) || path_within(canonical_root, canonical_dest))
        return fail(ErrorKind::OutsideVault,
                    "Destination parent directory cannot be inside or contain the vault");

    const std::string name = [&] {
        // "/a/v/" has an empty last part, so the loop steps up to "/a/v" and finds "v". The test
        // for a relative path stops it at "/", which is its own parent.
        fs::path p = root;
        while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        return p.filename().native();
    }();
    if (name.empty() || name == "." || name == "..")
        return fail(ErrorKind::Io, "Invalid vault name");
    const fs::path target = dest_parent / name;
    // The new place must pass the guard before anything moves, because `open_vault_dir` applies
    // the same guard at the end, when the folder has already moved.
    TRY(check_vault_root(target));
    if (exists_nofollow(target))
        return fail(ErrorKind::Conflict, "A folder with this name already exists in destination");

    // Starting from `EXDEV` sends `force_copy` straight to the copy branch, with no rename tried.
    int err = EXDEV;
    if (!options.force_copy)
        err = ::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0
                  ? 0
                  : errno;
    if (err == EEXIST)
        return fail(ErrorKind::Conflict, "A folder with this name already exists in destination");
    if (err == EXDEV) {
        TRY(verify_vault_copy(root, target));
        // The source is given up only here, after the copy has passed its tally.
        if (auto trashed = os::move_to_os_trash(root); !trashed)
            return fail(ErrorKind::Io, "Failed to trash source vault after copy: " +
                                           describe_error(trashed.error()));
    } else if (err != 0) {
        return fail(ErrorKind::Io, "Failed to move vault: " + os_error_text(err));
    }
    return open_vault_dir(target, host);
}

Result<VaultInfo> vault_move(const VaultHost& host, VaultState& state, std::string_view dest_parent,
                             MoveOptions options) {
    if (host_sync_in_progress(host))
        return fail(ErrorKind::Conflict, "Cannot move vault while sync is in progress");
    const auto root = current_vault_root(state);
    if (!root) return fail(ErrorKind::NoVault);
    // From here on, a failure has to start the watcher again before returning.
    stop_vault_watcher(state.watcher);
    auto moved = move_vault_dir(*root, fs::path(dest_parent), host, options);
    if (!moved) {
        start_vault_watcher(host, state.watcher, os::canonical_or_plain(*root));
        return moved;
    }
    // Sets the state, the watcher and the remembered vault to the new path; until then they still
    // name the old one.
    TRY(allow_vault_assets(host, state, *moved));
    return moved;
}

Status delete_vault_dir(const fs::path& root) {
    // The location guard applies to deletion too, so a root such as the home folder is refused and
    // not trashed.
    TRY(check_vault_root(root));
    if (!is_directory_following(root)) return fail(ErrorKind::NotFound, "Vault does not exist");
    if (auto trashed = os::move_to_os_trash(root); !trashed)
        return fail(ErrorKind::Io, "Failed to delete vault: " + describe_error(trashed.error()));
    return {};
}

Status vault_delete(const VaultHost& host, VaultState& state) {
    if (host_sync_in_progress(host))
        return fail(ErrorKind::Conflict, "Cannot delete vault while sync is in progress");
    const auto root = current_vault_root(state);
    if (!root) return fail(ErrorKind::NoVault);
    stop_vault_watcher(state.watcher);
    if (auto deleted = delete_vault_dir(*root); !deleted) {
        start_vault_watcher(host, state.watcher, os::canonical_or_plain(*root));
        return deleted;
    }
    (void)replace_vault(state, std::nullopt);
    // Only logged: the folder is already in the trash, and an error would tell the caller that the
    // deletion had failed.
    if (auto saved = host_remember_vault(host, std::nullopt); !saved)
        spdlog::warn("vault: could not forget the deleted vault in the configuration: {}",
                     describe_error(saved.error()));
    return {};
}

}  // namespace korvane::vault
