// The process entry: start-up of the window host, or of the loopback bridge with --serve.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "cloud/kdf.hpp"
#include "commands/dispatcher.hpp"
#include "core/compose.hpp"
#include "diagnostics/diagnostics.hpp"
#include "os/allocator.hpp"
#include "os/folders.hpp"
#include "os/logging.hpp"
#include "platform/app_context.hpp"
#include "platform/context_menu.hpp"
#include "platform/serve/bridge.hpp"
#include "platform/setup.hpp"
#if KORVANE_HAVE_GTK
#include "platform/gtk/host.hpp"
#endif

int main(int argc, char** argv) {
    korvane::os::tune_allocator();
    std::vector<std::string> args(argv, argv + argc);
    bool serve = false, self_test = false;
    int port = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--serve") {
            serve = true;
        } else if (args[i] == "--self-test") {
            self_test = true;
        } else if (args[i] == "--port" && i + 1 < args.size()) {
            char* end = nullptr;
            long value = std::strtol(args[i + 1].c_str(), &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "--port needs a number from 0 to 65535\n");
                return 2;
            }
            port = static_cast<int>(value);
            ++i;
        }
    }

    // The context is constant data made from app/ at build time.
    const korvane::platform::AppContext& context = korvane::platform::generated_context();
#ifdef KORVANE_E2E_BUILD
    const std::string_view identifier = context.identity.e2e_identifier;
    // Only this build lets the service addresses come from the environment and speak plain
    // HTTP to this machine, so the browser tests can point it at their stand-in services.
    korvane::cloud::set_cloud_e2e_build(true);
#else
    const std::string_view identifier = context.identity.identifier;
#endif
    korvane::os::set_app_identifier(identifier);
    const auto logs = korvane::os::logs_dir(identifier);
    korvane::install_panic_hook(logs);
    korvane::os::init_logging(logs);
    korvane::set_log_dir(logs);

    // Every command but the four inline ones runs as a task of the runtime's pool; each host
    // adds its own services to these and builds the core.
    korvane::Runtime runtime;
    korvane::HostServices core;
    core.spawn = [&runtime](std::function<void()> task) { (void)runtime.spawn(std::move(task)); };
    core.facts.app_version = std::string(context.identity.version);
    korvane::add_host_commands(
        korvane::platform::context_menu_commands(korvane::platform::context_menu_bridge()));

    if (serve) {
        core.facts.os = "linux";
        korvane::platform::BridgeOptions options;
        options.port = port;
        options.test_control = identifier == context.identity.e2e_identifier;
        return korvane::platform::run_bridge(context, identifier, args, options, std::move(core));
    }
#if KORVANE_HAVE_GTK
    core.facts.os = std::string(korvane::desktop_platform_facts().os);
    korvane::platform::GtkHostOptions options;
    options.identifier = identifier;
    options.self_test = self_test;
    return korvane::platform::run_gtk_host(context, args, options, std::move(core));
#else
    (void)self_test;
    std::fprintf(stderr, "this build has no window host; start it with --serve\n");
    return 1;
#endif
}
