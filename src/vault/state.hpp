// The one record of the open vault: its root and identity, its watcher and the index handle.
#pragma once

#include <atomic>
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

// The vault index belongs to the index module; the state keeps the one shared handle and
// only ever empties it, under the index's own mutex, when the open vault changes.
struct IndexSlot {
    std::mutex mutex;
    std::shared_ptr<void> data;
    // Empties `data`; called with `mutex` held. Installed by the index module.
    std::function<void(void* data)> clear;
};

struct VaultState {
    std::mutex root_mutex;
    std::optional<fs::path> root;
    std::mutex id_mutex;
    std::optional<std::string> vault_id;

    VaultWatcher watcher;
    std::shared_ptr<IndexSlot> index = std::make_shared<IndexSlot>();
};

std::unique_ptr<VaultState> new_vault_state();

std::optional<fs::path> current_vault_root(VaultState& state);
std::optional<std::string> current_vault_id(VaultState& state);
// The identity cached when the vault was put in; never reads or creates the identity file.
inline std::optional<std::string> vault_identity_for_sync(VaultState& state) {
    return current_vault_id(state);
}
// (identity, root as UTF-8 text); the identity from the file when the state has none cached.
std::optional<std::pair<std::string, std::string>> vault_root_and_id(VaultState& state);

// Puts a vault in (a root) or takes the open one out (none): identity, then the index
// emptied, then the root, never two locks at once. The identity is obtained before anything
// changes, so when it cannot be read (`Io`) the previous vault stays current.
Status replace_vault(VaultState& state, const std::optional<fs::path>& root);

// Whether the open vault's file system compares names without regard to case; set when a
// vault is activated, read without a lock by path resolution.
using ::korvane::vault_case_insensitive;

// Records a path the application itself has just changed (see VaultWatcher).
void note_self_write(VaultState& state, const fs::path& path);

}  // namespace korvane::vault
