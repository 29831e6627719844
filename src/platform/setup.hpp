// Start-up of the application: the process-wide flags, the platform facts, the shell's own
// commands and the set-up step that the host runs once its main window exists.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "commands/command.hpp"
#include "platform/app_context.hpp"

namespace korvane {

// Set once the tray icon exists; never reset.
inline std::atomic<bool> TRAY_ACTIVE{false};
// Set by the set-up step in the end-to-end test build; never reset.
inline std::atomic<bool> E2E_MODE{false};
// The tray's quit protocol.
inline std::atomic<bool> QUIT_PENDING{false};
inline std::atomic<bool> QUIT_ACK{false};

// What `platform_info` reports about this session.
struct PlatformFacts {
    std::string_view os = "linux";
    bool is_mobile = false;
    bool supports_tray = false;
    bool supports_global_shortcut = false;
};

// The facts of a desktop session, from its environment: a tray needs a graphical session with a
// D-Bus session bus; the global shortcut needs X11 (it cannot be grabbed under Wayland).
PlatformFacts desktop_platform_facts();

// What the shell's own commands and the set-up step ask of the host.
struct ShellHooks {
    // What `platform_info` reports and whether set-up starts a tray; a browser page has none.
    PlatformFacts facts;
    std::function<void(int status)> exit;  // ends the event loop and the process
    // The main window, for the narrow-window flags; empty functions are skipped.
    std::function<void()> unmaximize;
    std::function<void(double width, double height)> set_inner_size;
    std::function<void()> center;
    std::function<bool()> has_main_window;
    // The desktop integration; each is optional and its absence skips the step.
    std::function<void()> install_context_menu;
    std::function<Status()> start_tray;  // success once the tray icon exists
    // Removes the registered quick-capture shortcut and registers `shortcut` (untrimmed).
    std::function<Status(std::optional<std::string_view> shortcut)> register_quick_capture;
};

// app_exit, app_quit_cancel, platform_info and default_vault_parent.
std::vector<Command> shell_commands(ShellHooks hooks);
// Registers the shell's commands beside the core's.
void register_shell_commands(const platform::AppContext& context, ShellHooks hooks);

// The `platform_info` answer as JSON.
std::string platform_info_json(const PlatformFacts& facts);

// Where the new-vault dialog starts: the user's Documents, or home when there is none.
Result<std::string> default_vault_parent();

// True for an argument list holding "--phone" or "--mobile" exactly (the first entry, the
// program, is not looked at).
bool wants_narrow_window(std::span<const std::string> args);

// The set-up step: runs once on the main thread after the main window was created. Fatal cases
// end the process; everything else is logged and start-up goes on.
void setup(const platform::AppContext& context, std::string_view identifier,
           std::span<const std::string> args, const ShellHooks& hooks);

}  // namespace korvane
