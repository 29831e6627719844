// Hands every subsystem's commands to the dispatcher; both hosts call it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/commands/frame.hpp"
#include "commands/dispatcher.hpp"
#include "config/config.hpp"

namespace korvane {

namespace vault {
struct VaultState;
}
namespace cloud {
struct ManagedSession;
}

// The one vault state of the process.
vault::VaultState& app_vault_state();
// The one Korvane Cloud session of the process, over the system keyring.
cloud::ManagedSession& app_cloud_session();

void register_core_commands();

// Starts the background sync of the open vault once; it stops when the process ends.
void start_sync_scheduler();

// The host's save-file dialog, through which the account commands save the recovery key and the
// account export. Until a host sets one, those commands answer that there is none.
void set_host_save_dialog(cloud::SaveDialog dialog);

// Registers one of the host's own commands beside the core's, logging a refused name.
void add_host_command(std::string_view name, CommandHandler handler);

// What the diagnostics report says of the program and the host that runs it. The host sets
// them at start-up; the web engine's version is asked for when a report is made, since the
// window may not exist yet at start-up.
struct HostFacts {
    std::string app_version;
    std::string os = "linux";
    std::function<std::optional<std::string>()> webview_version;
};
void set_host_facts(HostFacts facts);

// Where the diagnostics report finds the open vault (the application's vault state unless
// replaced, as tests do; an empty function restores it).
void set_vault_root_source(std::function<std::optional<std::filesystem::path>()> source);

// The `kind` tag of the configured sync target, or "none".
std::string_view sync_target_kind(const AppConfig& config);

// The `diagnostics_gather` command over its JSON arguments.
CommandResult diagnostics_gather_command(const CommandCall& call);

}  // namespace korvane
