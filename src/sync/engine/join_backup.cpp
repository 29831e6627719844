/*
 * Backs up the vault, then scans it and trashes the notes found; a failed backup or scan returns
 * before any note is moved. Notes moved before a later failure stay in the trash.
 */
#include "sync/engine/join_backup.hpp"

#include "sync/engine/scan.hpp"
#include "vault/backup.hpp"

namespace korvane::sync {

Result<std::size_t> write_sync_backup(const std::filesystem::path& root,
                                      const std::filesystem::path& destination,
                                      const notes::TrashService& trash) {
    TRY(vault::run_vault_backup(vault::VaultHost{}, root, destination));
    const LocalScan scan = TRY(scan_vault_notes(root));
    std::size_t moved = 0;
    for (const auto& [rel, note] : scan.notes) {
        TRY(notes::delete_entry(root, rel, trash));
        ++moved;
    }
    return moved;
}

}  // namespace korvane::sync
