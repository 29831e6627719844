// The window host: one GTK window holding a WebKitGTK web view that loads the embedded front
// end from korvane://localhost/.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/compose.hpp"
#include "platform/app_context.hpp"

namespace korvane::platform {

struct GtkHostOptions {
    std::string_view identifier;
    // Loads the page, makes one command round trip from it, and exits 0 when it succeeded.
    bool self_test = false;
};

// Builds the core over `core` and the window's own services, then runs the GTK main loop until
// the application exits; gives the exit status.
int run_gtk_host(const AppContext& context, std::span<const std::string> args,
                 const GtkHostOptions& options, HostServices core);

}  // namespace korvane::platform
