// Opening, probing and closing a vault: the location guard, the repair of what interrupted
// writes left behind, the counting of notes and folders, and making a folder the current vault.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kCountMaxEntries = 20'000;
inline constexpr int kCountMaxDepth = 20;
inline constexpr int kRepairMaxDepth = 10;
inline constexpr std::string_view kNoVaultOpen = "No vault is currently open";

// Where `path` really leads, even when its tail does not exist yet: links are followed where
// they exist and "." and ".." are applied step by step, as the kernel would after the missing
// folders were created. So "/tmp/new/../link-to-etc/x" is seen as "/etc/x".
fs::path resolve_guard_path(const fs::path& path);

// The vault location guard: drive roots, the home folder itself, system, program and the
// application's own folders (and everything inside those) give `InvalidName`.
Status check_vault_root(const fs::path& path);

// The vault's root as the commands answer it; '\' stays, since it is no separator here.
std::string root_text(const fs::path& root);
// The last component of the root, or "Vault" when it has none or it is not UTF-8.
std::string vault_name(const fs::path& root);

Result<VaultProbe> count_vault_entries(const fs::path& root);

// Completes moves cut off between their hard link and unlink (see `move_by_hard_link`).
void finish_interrupted_moves(const fs::path& root);
void recover_rename_leftovers(const fs::path& root);
void restore_orphaned_backups(const fs::path& root);
void remove_stale_temp_files(const fs::path& root);

// Guard, repairs, trash purge and counts; changes nothing in the state.
Result<VaultInfo> open_vault_dir(const fs::path& root, const VaultHost& host);

// Whether the file system under `root` compares names without regard to case.
Result<bool> probe_case_sensitivity(const fs::path& root);

// Makes the described folder the current vault: case probe, state, asset scope, watcher,
// configuration. Fails (leaving the previous vault current) only when the identity cannot be
// read; once the new vault is current, later failures are logged and the call succeeds.
Status allow_vault_assets(const VaultHost& host, VaultState& state, const VaultInfo& info);

// The commands.
Result<VaultInfo> vault_open(const VaultHost& host, VaultState& state, std::string_view root);
Result<std::optional<VaultInfo>> vault_current(const VaultHost& host, VaultState& state);
Result<VaultProbe> vault_probe(std::string_view root);
Status vault_close(const VaultHost& host, VaultState& state);

}  // namespace korvane::vault
