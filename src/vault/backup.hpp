// Zip backups of the open vault: every visible note and folder plus the `.korvane` metadata,
// written under a ".part" name and put in place only when complete.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

Result<BackupResult> run_vault_backup(const VaultHost& host, const fs::path& root,
                                      const fs::path& dest);

// `destDir` blank: "backups" in the Documents folder, else in the application's folder.
Result<BackupResult> vault_backup(const VaultHost& host, VaultState& state,
                                  std::string_view dest_dir);

}  // namespace korvane::vault
