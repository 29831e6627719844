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
#include "vault/host.hpp"
#include "vault/state.hpp"

namespace korvane::vault {

// An argument that is missing or not of its type; the call fails before the body runs.
struct ArgError {
    std::string key;
    std::string reason;
};

using VaultCommandResult = std::expected<std::string, std::variant<CoreError, ArgError>>;

struct VaultCommand {
    std::string_view name;
    // JSON arguments as text in, the JSON result as text out ("null" for none).
    std::function<VaultCommandResult(std::string_view args_json)> run;
};

// vault_open, vault_current, vault_probe, vault_close, vault_create, vault_move,
// vault_delete and vault_backup, bound to the one state and host of the process.
std::vector<VaultCommand> vault_commands(std::shared_ptr<const VaultHost> host, VaultState& state);

// The host of the running application: events and the asset scope of the shell, and
// config.json in the application's folder.
std::shared_ptr<VaultHost> application_vault_host();

// Registers the vault commands with the dispatcher, over the process's one state.
Status register_vault_commands(VaultState& state,
                               std::shared_ptr<const VaultHost> host = application_vault_host());

}  // namespace korvane::vault
