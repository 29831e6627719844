// Creating a new vault: a folder with `attachments` and a first note, then made current.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

// The first note of a new vault: Indonesian for "id", English otherwise, with "{date}"
// replaced by today's UTC date.
std::string welcome_note_text(const std::optional<std::string>& language);

Result<VaultInfo> create_vault_dir(const fs::path& parent, std::string_view name,
                                   const std::optional<std::string>& language);

Result<VaultInfo> vault_create(const VaultHost& host, VaultState& state, std::string_view parent,
                               std::string_view name);

}  // namespace korvane::vault
