// The one record of the open vault: its root and identity and its watcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/runtime.hpp"
#include "config/vault_info.hpp"
#include "vault/watcher.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

struct VaultState {
    std::mutex root_mutex;
    std::optional<fs::path> root;
    std::mutex id_mutex;
    std::optional<std::string> vault_id;

    VaultWatcher watcher;
    // Counts the vaults put in or taken out, so that what a module keeps per vault can tell
    // that it belongs to an earlier one.
    std::atomic<std::uint64_t> generation{0};
};

std::unique_ptr<VaultState> new_vault_state();

std::optional<fs::path> current_vault_root(VaultState& state);
std::optional<std::string> current_vault_id(VaultState& state);
// (identity, root as UTF-8 text); the identity from the file when the state has none cached.
std::optional<std::pair<std::string, std::string>> vault_root_and_id(VaultState& state);

// Puts a vault in (a root) or takes the open one out (none): identity, then the generation
// counted up, then the root, never two locks at once. The identity is obtained before anything
// changes, so when it cannot be read (`Io`) the previous vault stays current.
Status replace_vault(VaultState& state, const std::optional<fs::path>& root);

// Whether the open vault's file system compares names without regard to case; set when a
// vault is activated, read without a lock by path resolution.
using ::korvane::vault_case_insensitive;

// Records a path the application itself has just changed (see VaultWatcher).
void note_self_write(VaultState& state, const fs::path& path);

}  // namespace korvane::vault
