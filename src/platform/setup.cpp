/*
 * Turns the hooks that a host supplies into application commands and an ordered start-up. The
 * set-up step names the device, switches the cloud client over for an end-to-end build, insists on
 * a main window, then adjusts that window, starts the tray and the hotkey, and starts the sync
 * scheduler last. A failed tray or hotkey is logged and the later steps still run. The tray flag
 * is raised here and read again for each platform answer, while the other facts are copied once,
 * when the commands are built.
 */
#include "platform/setup.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/json/json.hpp"
#include "cloud/device.hpp"
#include "cloud/kdf.hpp"
#include "cloud/session.hpp"
#include "commands/dispatcher.hpp"
#include "config/config.hpp"
#include "core/compose.hpp"
#include "diagnostics/diagnostics.hpp"
#include "os/folders.hpp"
#include "os/logging.hpp"
#include "platform/tray.hpp"

namespace korvane {
namespace {

// A variable set to the empty string counts as unset, so an empty DISPLAY does not pass for a
// graphical session.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Seams for the desktop integration that later subsystems bring, each called where start-up
// needs it; the empty ones do nothing yet.
void prepare_device_name(const std::filesystem::path& app_dir) {
    cloud::init_device_name(app_dir);
}
// The end-to-end build may speak plain http to a stand-in service on this machine; the client
// built at start-up did not know that yet.
void rebuild_cloud_client_for_e2e() {
    cloud::set_cloud_e2e_build(true);
    auto& cloud = app_cloud_session();
    // The client is replaced under the session's mutex, so code that takes the same lock cannot
    // see it half replaced.
    std::lock_guard lock(cloud.mutex);
    cloud::session_rebuild_client(cloud.session);
}

void register_quick_capture_from_config(const std::filesystem::path& dir, const ShellHooks& hooks) {
    if (!hooks.register_quick_capture) return;
    auto loaded = load_config(dir);
    // A config that cannot be loaded falls back to the defaults of AppConfig, so the default flag
    // and shortcut then decide whether a hotkey is registered.
    const AppConfig config = loaded ? std::move(loaded->config) : AppConfig{};
    if (!config.behavior.quick_capture_enabled) return;
    if (auto registered = hooks.register_quick_capture(config.behavior.quick_capture_shortcut);
        !registered)
        spdlog::warn("quick-capture hotkey not registered: {}", describe_error(registered.error()));
}

}  // namespace

PlatformFacts desktop_platform_facts() {
    PlatformFacts facts;
    const bool graphical = env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
    facts.supports_tray = graphical && env_set("DBUS_SESSION_BUS_ADDRESS");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // XDG_SESSION_TYPE covers a Wayland session whose WAYLAND_DISPLAY did not reach this process.
    // The null test must come first, because a string_view cannot be built from a null pointer.
    const bool wayland =
        env_set("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland");
    // DISPLAY alone does not prove X11, since XWayland sets it too. With DISPLAY=:0 and
    // WAYLAND_DISPLAY=wayland-0 the result is false; with DISPLAY=:0 and a session type of "x11"
    // it is true.
    facts.supports_global_shortcut = env_set("DISPLAY") && !wayland;
    return facts;
}

std::string platform_info_json(const PlatformFacts& facts) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("os");
    w.string(facts.os);
    w.key("isMobile");
    w.boolean(facts.is_mobile);
    w.key("supportsTray");
    w.boolean(facts.supports_tray);
    w.key("supportsGlobalShortcut");
    w.boolean(facts.supports_global_shortcut);
    w.key("trayActive");
    // Read at call time, so an answer given before the tray started can differ from a later one.
    w.boolean(TRAY_ACTIVE.load());
    w.key("globalShortcutUsable");
    w.boolean(true);
    w.end_object();
    return out;
}

Result<std::string> default_vault_parent() {
    if (auto documents = os::documents_dir()) return documents->string();
    if (auto home = os::profile_dir()) return home->string();
    return fail(ErrorKind::Io, "unknown path");
}

std::vector<Command> shell_commands(ShellHooks hooks) {
    return {
        command<NoArgs>({.name = "app_exit", .needs_vault = false},
                        [exit = std::move(hooks.exit)](const auto&) -> CommandResult {
                            // Answer first: the page may still see it before the loop ends.
                            if (exit) exit(0);
                            return "null";
                        }),
        command<NoArgs>({.name = "app_quit_cancel", .needs_vault = false},
                        [](const auto&) -> CommandResult {
                            platform::acknowledge_quit();
                            return "null";
                        }),
        command<NoArgs>({.name = "platform_info", .needs_vault = false},
                        [facts = hooks.facts](const auto&) -> CommandResult {
                            return platform_info_json(facts);
                        }),
        command<NoArgs>({.name = "default_vault_parent", .needs_vault = false},
                        [](const auto&) -> Result<std::string> {
                            // TRY passes a failed lookup on as the command's error; quoting keeps
                            // a path with quotes or backslashes valid JSON.
                            return json_quote(TRY(default_vault_parent()));
                        }),
    };
}

void register_shell_commands(const platform::AppContext&, ShellHooks hooks) {
    add_host_commands(shell_commands(std::move(hooks)));
}

bool wants_narrow_window(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--phone" || args[i] == "--mobile") return true;
    return false;
}

void setup(const platform::AppContext& context, std::string_view identifier,
           std::span<const std::string> args, const ShellHooks& hooks) {
    if (auto data = os::app_data_dir(identifier)) prepare_device_name(*data);

    if (identifier == context.identity.e2e_identifier) {
        E2E_MODE.exchange(true);
        rebuild_cloud_client_for_e2e();
    }

    // Unlike the other hooks this one is required: a host that leaves it empty is treated as
    // having no main window.
    if (!hooks.has_main_window || !hooks.has_main_window())
        fatal_error("'main' window not configured");

    if (hooks.install_context_menu) hooks.install_context_menu();

    if (wants_narrow_window(args)) {
        // Unmaximizing comes first because a maximized window generally does not take a new size,
        // and centring comes last because the position depends on the final size.
        if (hooks.unmaximize) hooks.unmaximize();
        if (hooks.set_inner_size)
            hooks.set_inner_size(context.window.narrow_width, context.window.narrow_height);
        if (hooks.center) hooks.center();
    }

    const PlatformFacts& facts = hooks.facts;
    // The facts decide before the hook does, so a host without tray support never has start_tray
    // called, even if it supplied one.
    if (!facts.supports_tray) {
        spdlog::info("tray not started: {} does not use one", facts.os);
    } else if (hooks.start_tray) {
        // An exception from the tray code stops here, so the hotkey and sync steps below still
        // run. TRAY_ACTIVE is raised only after a reported success and otherwise stays as it was.
        try {
            if (auto started = hooks.start_tray())
                TRAY_ACTIVE.exchange(true);
            else
                spdlog::warn("tray unavailable: {}", describe_error(started.error()));
        } catch (...) {
            report_panic(panic_message(std::current_exception()), "tray");
            spdlog::warn("tray unavailable (panicked): {}", "Any { .. }");
        }
    }

    // Without a data folder the hotkey step is skipped entirely, rather than falling back to
    // default settings.
    if (auto data = os::app_data_dir(identifier)) register_quick_capture_from_config(*data, hooks);

    korvane::start_sync_scheduler();
}

}  // namespace korvane
