/*
 * Holds the open vault's root and identity behind two separate mutexes and hands out copies, so no
 * caller keeps a reference into the state. A switch resolves the identity first and publishes the
 * root last.
 */
#include "vault/state.hpp"

#include "base/fs/fsutil.hpp"
#include "vault/identity.hpp"

namespace korvane::vault {

std::unique_ptr<VaultState> new_vault_state() {
    return std::make_unique<VaultState>();
}

std::optional<fs::path> current_vault_root(VaultState& state) {
    std::lock_guard lock(state.root_mutex);
    return state.root;
}

std::optional<std::string> current_vault_id(VaultState& state) {
    std::lock_guard lock(state.id_mutex);
    return state.vault_id;
}

std::optional<std::pair<std::string, std::string>> vault_root_and_id(VaultState& state) {
    auto root = current_vault_root(state);
    if (!root) return std::nullopt;
    auto id = current_vault_id(state);
    if (!id) {
        auto ensured = ensure_vault_id(*root);
        if (!ensured) return std::nullopt;
        // The identity read from the file goes into this answer alone; the cached one stays unset.
        id = std::move(*ensured);
    }
    return std::pair{std::move(*id), path_display(*root)};
}

Status replace_vault(VaultState& state, const std::optional<fs::path>& root) {
    std::optional<std::string> id;
    if (root) id = TRY(ensure_vault_id(*root));
    {
        std::lock_guard lock(state.id_mutex);
        state.vault_id = std::move(id);
    }
    // Counted before the root is published, so whoever reads the new root also sees the new count.
    state.generation.fetch_add(1);
    {
        std::lock_guard lock(state.root_mutex);
        state.root = root;
    }
    return {};
}

void note_self_write(VaultState& state, const fs::path& path) {
    note_self_write(state.watcher, path);
}

}  // namespace korvane::vault
