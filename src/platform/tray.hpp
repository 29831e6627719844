// The tray: its menu in the two interface languages, the actions of its items and of a click on
// the icon, and the quit handshake with the page. Drawing the icon is the host's business; this
// part decides what each choice does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::platform {

inline constexpr std::string_view kTrayId = "korvane-tray";
inline constexpr std::chrono::milliseconds kQuitWatchdogDelay{8000};

// One entry of the tray menu; a separator has an empty id and label.
struct TrayMenuItem {
    std::string_view id;
    std::string_view label;
    bool separator = false;
};

// The five items and the separator: Indonesian for exactly "id", English for anything else.
std::vector<TrayMenuItem> build_tray_menu(std::string_view language);

// The version, minor padded to three digits, then the build day as yymmdd: builds differ in it.
std::string version_label(std::string_view version, std::string_view build_date);
// The label of this build.
std::string version_label();
// "Korvane " and the version label.
std::string tray_tooltip();

// What the tray's handlers ask of the host. Every function must be set.
struct TrayActions {
    std::function<bool()> has_main_window;
    std::function<void()> focus_main_window;
    std::function<bool()> main_window_visible;
    std::function<bool()> main_window_minimized;
    std::function<void()> hide_main_window;
    std::function<void(int status)> exit;
    std::function<void(std::string_view name)> emit;  // a payload of null
    // Runs `task` once after `delay` on a thread of its own; nobody waits for it.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> start_watchdog;
    std::chrono::milliseconds watchdog_delay = kQuitWatchdogDelay;
};

// Each quit request takes the next generation, so a watchdog only ever judges the request that
// started it: an older watchdog waking during a newer request does nothing.
inline std::atomic<std::uint64_t> QUIT_GENERATION{0};

// A menu choice by item id; unknown ids are ignored.
void on_tray_menu_event(std::string_view id, const TrayActions& actions);
// A left click on the icon: shows and focuses a hidden or minimised window, hides a shown one.
void on_tray_icon_click(const TrayActions& actions);
// The front end's acknowledgement of the pending quit request.
void acknowledge_quit();

// The detached-thread watchdog starter that the host uses.
void start_detached_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace korvane::platform
