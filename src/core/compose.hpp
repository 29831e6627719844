// The core's one composition root: a host hands over what it offers, and every module's commands
// are registered over the Env records made from it.
#pragma once

#include <string_view>
#include <vector>

#include "cloud/commands/frame.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "config/config.hpp"
#include "diagnostics/diagnostics_command.hpp"

namespace korvane {

namespace cloud {
struct ManagedSession;
}

// What a host offers the core; an empty member means the host has no such facility.
struct HostServices {
    // Where command tasks run (the runtime's pool).
    Spawner spawn;
    // The save-file dialog through which the account commands save the recovery key and the
    // account export; without one they answer that there is none.
    cloud::SaveDialog save_dialog;
    // Opens the web addresses of the sign-ins in place of the desktop's browser (the end-to-end
    // build's tests play the browser); none: the desktop's browser.
    std::function<Status(const std::string& url)> open_browser;
    // The tray's labels and the quick-capture shortcut, for the configuration commands.
    DesktopHooks desktop;
    // What the diagnostics report says of the program and the host.
    HostFacts facts;
};

// Registers every module's commands over `host`; a host calls it once, before its page loads.
void compose_core(HostServices host);

// Starts the background sync of the open vault once; it stops when the process ends.
void start_sync_scheduler();

// Registers the host's own commands beside the core's, logging a refused name.
void add_host_commands(std::vector<Command> commands);

// The one Korvane Cloud session of the process, over the system keyring.
cloud::ManagedSession& app_cloud_session();

}  // namespace korvane
