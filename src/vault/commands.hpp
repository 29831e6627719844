// The vault commands over their JSON arguments, ready for the dispatcher.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "commands/command.hpp"
#include "vault/host.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

// vault_open, vault_current, vault_probe, vault_close, vault_create, vault_move,
// vault_delete and vault_backup, bound to the one state and host of the process.
std::vector<Command> vault_commands(std::shared_ptr<const VaultHost> host, VaultState& state);

// The host of the running application: events and the asset scope of the shell, and
// config.json in the application's folder.
std::shared_ptr<VaultHost> application_vault_host();

// The services every module's commands take, over the process's one vault state.
VaultServices vault_services(VaultState& state);

}  // namespace korvane::vault
