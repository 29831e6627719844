// Creating, duplicating, renaming, moving, deleting and restoring the entries of the vault.
// Nothing here ever replaces an existing entry.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "notes/results.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// What the entry commands tell the rest of the application. Empty hooks are skipped.
struct EntryHooks {
    // Records a path the application itself changes, so the watcher does not report it.
    std::function<void(const fs::path&)> self_write;
    // Moves a note's (or a folder's notes') history; empty when there is no history context.
    std::function<void(std::string_view old_rel, std::string_view new_rel)> move_history;
};

// The vault trash, which another module keeps.
struct TrashService {
    std::function<Status(const fs::path& root, std::string_view rel)> move_to_trash;
    // The vault-relative path where the entry lies again.
    std::function<Result<std::string>(const fs::path& root, std::string_view rel)> restore;
};

Result<MovedEntry> create_named_note(const fs::path& root, std::string_view parent_rel,
                                     std::string_view name);
Result<MovedEntry> duplicate_note(const fs::path& root, std::string_view rel);
Result<MovedEntry> create_folder(const fs::path& root, std::string_view parent_rel,
                                 std::string_view name);
Result<MovedEntry> ensure_folder(const fs::path& root, std::string_view rel);

Result<MovedEntry> rename_entry(const fs::path& root, std::string_view rel,
                                std::string_view new_name);
Result<MovedEntry> move_entry(const fs::path& root, std::string_view rel,
                              std::string_view dest_folder_rel);

Status delete_entry(const fs::path& root, std::string_view rel, const TrashService& trash);
// The vault trash first, then the desktop trash (which never overwrites an occupied place).
Result<std::string> restore_entry(const fs::path& root, std::string_view rel,
                                  const TrashService& trash);

// The commands' bodies: the workers above inside the self-write and history frame. A batch ends
// at the first error without undoing earlier items, which are already on disk and in history.
Result<MovedEntry> record_created(const fs::path& root, Result<MovedEntry> created,
                                  const EntryHooks& hooks);
Result<MovedEntry> entry_rename(const fs::path& root, std::string_view rel,
                                std::string_view new_name, const EntryHooks& hooks);
Result<MovedEntry> entry_move(const fs::path& root, std::string_view rel,
                              std::string_view dest_folder_rel, const EntryHooks& hooks);
Result<std::vector<MovedEntry>> entry_move_many(const fs::path& root,
                                                const std::vector<std::string>& rels,
                                                std::string_view dest_folder_rel,
                                                const EntryHooks& hooks);
Status entry_delete(const fs::path& root, std::string_view rel, const TrashService& trash,
                    const EntryHooks& hooks);
Status entry_delete_many(const fs::path& root, const std::vector<std::string>& rels,
                         const TrashService& trash, const EntryHooks& hooks);
Result<std::string> entry_restore(const fs::path& root, std::string_view rel,
                                  const TrashService& trash, const EntryHooks& hooks);

}  // namespace korvane::notes
