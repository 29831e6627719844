// Hands every subsystem's commands to the dispatcher; both hosts call it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "dispatcher.hpp"

namespace korvane {

void register_core_commands();

// Where the diagnostics report finds the open vault; none until the vault state is wired in.
void set_vault_root_source(std::function<std::optional<std::filesystem::path>()> source);

// The `kind` tag of the configured sync target, or "none".
std::string_view sync_target_kind(const AppConfig& config);

// The `diagnostics_gather` command over its JSON arguments.
CommandResult diagnostics_gather_command(const CommandCall& call);

}  // namespace korvane
