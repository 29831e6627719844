// The `diagnostics_gather` command: the report of the program, the host and the open vault.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "config/config.hpp"

namespace korvane {

// What the diagnostics report says of the program and the host that runs it. The web engine's
// version is asked for when a report is made, since the window may not exist yet at start-up.
struct HostFacts {
    std::string app_version;
    std::string os = "linux";
    std::function<std::optional<std::string>()> webview_version;
};

struct DiagnosticsEnv {
    HostFacts facts;
    // Where the report finds the open vault; none when no vault is open.
    std::function<std::optional<std::filesystem::path>()> vault_root;
};

// The `kind` tag of the configured sync target, or "none".
std::string_view sync_target_kind(const AppConfig& config);

// The command over its JSON arguments.
CommandResult diagnostics_gather_command(const DiagnosticsEnv& env, const CommandCall& call);

}  // namespace korvane
