// The window host assembled: the web context and view, the window, the tray, the shortcut and
// a second launch, then the main loop.
#include "platform/gtk/host.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "os/allocator.hpp"
#include "os/folders.hpp"
#include "platform/builtins.hpp"
#include "platform/gtk/caret_rest.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/gtk/dialogs.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gl_probe.hpp"
#include "platform/gtk/last_flush.hpp"
#include "platform/gtk/schemes.hpp"
#include "platform/gtk/script_messages.hpp"
#include "platform/gtk/self_test.hpp"
#include "platform/gtk/start_settle.hpp"
#include "platform/gtk/window.hpp"
#include "platform/gtk/x11_state.hpp"
#include "platform/setup.hpp"
#include "platform/single_instance.hpp"

namespace korvane::platform {

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace gtk {
namespace {

// The tray's handlers run on the main loop (D-Bus calls arrive there).
TrayActions host_tray_actions(Host& host, std::function<void(int)> exit) {
    TrayActions actions;
    actions.has_main_window = [&host] { return host.window != nullptr; };
    actions.focus_main_window = [&host] { focus_main_window(host); };
    actions.main_window_visible = [&host] {
        return host.window && gtk_widget_get_visible(host.window);
    };
    actions.main_window_minimized = [&host] { return main_window_minimized(host); };
    actions.hide_main_window = [&host] {
        if (host.window) gtk_widget_hide(host.window);
    };
    actions.exit = std::move(exit);
    actions.emit = [](std::string_view name) { (void)emit(name, "null"); };
    actions.start_watchdog = start_detached_after;
    return actions;
}

InstanceWindowOps host_instance_ops(Host& host) {
    InstanceWindowOps ops;
    ops.has_main_window = [&host] { return host.window != nullptr; };
    ops.unmaximize = [&host] { gtk_window_unmaximize(GTK_WINDOW(host.window)); };
    ops.set_narrow_size = [&host] {
        gtk_window_resize(GTK_WINDOW(host.window),
                          static_cast<int>(host.context.window.narrow_width),
                          static_cast<int>(host.context.window.narrow_height));
    };
    ops.center = [&host] {
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_NONE);
    };
    ops.focus_main_window = [&host] { focus_main_window(host); };
    return ops;
}

// A second launch hands its arguments to the running instance: true when this process should
// end. The self test runs beside anything, and so does a session without a runtime folder.
bool hand_over_to_running_instance(Host& host, std::span<const std::string> args,
                                   const GtkHostOptions& options,
                                   std::unique_ptr<InstanceListener>& instance) {
    auto dir = runtime_dir();
    if (!dir || options.self_test) return false;
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    auto claim =
        claim_single_instance(*dir, options.identifier, args, cwd, [&host](SecondLaunch launch) {
            run_on_main([&host, launch = std::move(launch)] {
                on_second_instance(launch, host_instance_ops(host));
            });
        });
    if (!claim) {
        spdlog::warn("single instance unavailable: {}", describe_error(claim.error()));
        return false;
    }
    if (claim->handed_over()) return true;
    instance = std::move(claim->listener);
    return false;
}

void install_builtins(Host& host) {
    BuiltinServices services;
    services.window = &host.backend;
    services.open_dialog = [&host](const DialogOptions& o, DialogAnswer a) {
        open_dialog(&host, o, std::move(a));
    };
    services.open_url = [&host](const std::string& url) { return open_url(&host, url); };
    host.builtins = std::make_unique<StandardBuiltins>(host.context, std::move(services));
}

constexpr double kMemoryPollSeconds = 300;

// The web context: persistent storage (the page keeps its preferences there), the three
// schemes and the handling of downloads.
WebKitWebContext* make_web_context(Host& host, const GtkHostOptions& options) {
    std::string data_dir;
    if (auto data_home = os::data_home_dir())
        data_dir = (*data_home / options.identifier / "webview").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), nullptr);
    // WebKit measures the page's memory by reading and parsing the whole of /proc/self/smaps,
    // every 30 seconds by default: with a large vault loaded that costs a tenth of a second of
    // CPU each time and was most of what the window did at rest. Five minutes still catches a
    // page that keeps growing long before it matters.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    register_schemes(web_context, host);
    DownloadHooks downloads;
    downloads.shows_app_page = [&host](WebKitWebView* view) {
        return view == host.view && host.page_is_local();
    };
    downloads.parent = [&host] { return host.window ? GTK_WINDOW(host.window) : nullptr; };
    if (options.self_test) {
        std::string pattern = "korvane-self-test-XXXXXX";
        if (char* dir = g_dir_make_tmp(pattern.c_str(), nullptr)) {
            downloads.unattended_folder = dir;
            g_free(dir);
        }
        downloads.unattended_done = [&host](const std::filesystem::path& saved) {
            finish_self_test_download(&host, saved);
        };
    }
    install_download_handling(web_context, std::move(downloads));

    return web_context;
}

void make_web_view(Host& host, WebKitWebContext* web_context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    connect_script_messages(content, host);

    host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(host.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Without a GPU, GL compositing runs on a software rasterizer: the CPU does the GPU's work,
    // compiles shaders and wakes every rasterizer thread for each frame. WebKit's own CPU
    // drawing shows the same page for less work there.
    if (gl_is_software_only())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const auto& bg = host.context.window.background;
    GdkRGBA background{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
    webkit_web_view_set_background_color(host.view, &background);
}

// The shell's hooks into this window, the tray and the quick-capture shortcut; the
// configuration commands' share of them goes to `desktop`.
ShellHooks make_shell_hooks(Host& host, DesktopHooks& desktop) {
    ShellHooks hooks;
    hooks.facts = desktop_platform_facts();
    hooks.exit = [&host](int status) { run_on_main([&host, status] { host.quit(status); }); };
    hooks.has_main_window = [&host] { return host.window != nullptr; };
    hooks.unmaximize = [&host] { gtk_window_unmaximize(GTK_WINDOW(host.window)); };
    hooks.set_inner_size = [&host](double width, double height) {
        gtk_window_resize(GTK_WINDOW(host.window), static_cast<int>(width),
                          static_cast<int>(height));
    };
    hooks.center = [&host] {
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_NONE);
    };
    hooks.install_context_menu = [&host] { install_context_menu_bridge(host.view); };
    const TrayActions tray_actions = host_tray_actions(host, hooks.exit);
    hooks.start_tray = [&host, tray_actions]() -> Status {
        auto tray = start_sni_tray(tray_actions, tray_tooltip(),
                                   std::string(host.context.package.short_name));
        if (!tray) return std::unexpected(tray.error());
        const std::lock_guard hold(host.tray->lock);
        host.tray->tray = std::move(*tray);
        return {};
    };
    const ShortcutBackend shortcut = keybinder_backend([tray_actions] {
        on_quick_capture_hotkey(true, tray_actions.focus_main_window,
                                [] { (void)emit("quick-capture", "null"); });
    });
    hooks.register_quick_capture = [shortcut](std::optional<std::string_view> text) {
        return register_quick_capture(text, shortcut);
    };
    desktop = DesktopHooks{
        [slot = host.tray](std::string_view lang) {
            std::shared_ptr<SniTray> tray;
            {
                const std::lock_guard hold(slot->lock);
                tray = slot->tray;
            }
            relabel_sni_tray(tray, std::string(lang));
        },
        [shortcut](std::optional<std::string_view> text) {
            return register_quick_capture(text, shortcut);
        }};
    return hooks;
}

}  // namespace
}  // namespace gtk

int run_gtk_host(const AppContext& context, std::span<const std::string> args,
                 const GtkHostOptions& options, HostServices core) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running korvane application: cannot open a display\n");
        return 1;
    }
    using namespace gtk;
    survive_own_windows_destroyed(gdk_display_get_default());
    Host host(context, options);
    std::unique_ptr<InstanceListener> instance;
    if (hand_over_to_running_instance(host, args, options, instance)) return 0;

    install_builtins(host);
    WebKitWebContext* web_context = make_web_context(host, options);
    make_web_view(host, web_context);
    make_window(host);
    rest_caret_when_idle(host.window, GTK_WIDGET(host.view));
    // Opening a vault reads every note and hands the whole index to the page: the threads that
    // did it leave their freed memory in heaps of their own, which the core gives back once.
    settle_after_vault_opening(host.view, [] { os::release_free_memory(); });
    const int sink = add_page_event_sink(host);

    const ShellHooks hooks = make_shell_hooks(host, core.desktop);
    core.save_dialog = [&host](const cloud::SaveDialogRequest& request) {
        return save_dialog(&host, request);
    };
    core.facts.webview_version = []() -> std::optional<std::string> {
        return std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    };
    compose_core(std::move(core));
    register_shell_commands(context, hooks);
    setup(context, options.identifier, args, hooks);

    const std::string start = std::string(kAppOrigin) + "/" + std::string(context.window.url);
    if (options.self_test) arm_self_test(host);
    quit_on_signals(host);
    webkit_web_view_load_uri(host.view, start.c_str());
    gtk_main();

    remove_event_sink(sink);
    {
        // The tray ends with the window, whatever command still holds the slot.
        const std::lock_guard hold(host.tray->lock);
        host.tray->tray.reset();
    }
    if (host.stage) gtk_widget_destroy(host.stage);
    if (host.window) gtk_widget_destroy(host.window);
    g_object_unref(host.css);
    g_object_unref(web_context);
    return host.exit_status;
}

}  // namespace korvane::platform
