// Hands every subsystem's commands to the dispatcher; both hosts call it once at start-up.
#pragma once

namespace korvane {

namespace vault {
struct VaultState;
}

// The one vault state of the process.
vault::VaultState& app_vault_state();

void register_core_commands();

}  // namespace korvane
