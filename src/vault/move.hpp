// Moving the open vault's folder under another parent (a rename, or a verified copy across
// file systems) and deleting it to the desktop trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

struct MoveOptions {
    // Copy and verify even when a rename would do, as across file systems.
    bool force_copy = false;
};

struct TreeTally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const TreeTally&, const TreeTally&) = default;
};

// Regular files and links below `dir` (links count with their own size); folders are entered,
// links are not. Anything else (sockets, pipes, devices) is neither counted nor copied.
Result<TreeTally> tally_tree(const fs::path& dir);

// Copies `source` to the new folder `target` (links as links) and compares the two tallies;
// any failure removes the target again.
Status verify_vault_copy(const fs::path& source, const fs::path& target);

Result<VaultInfo> move_vault_dir(const fs::path& root, const fs::path& dest_parent,
                                 const VaultHost& host, MoveOptions options = {});

Result<VaultInfo> vault_move(const VaultHost& host, VaultState& state, std::string_view dest_parent,
                             MoveOptions options = {});

Status delete_vault_dir(const fs::path& root);
Status vault_delete(const VaultHost& host, VaultState& state);

}  // namespace korvane::vault
