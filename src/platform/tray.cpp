#include "platform/tray.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/app_context.hpp"
#include "platform/setup.hpp"

#ifndef KORVANE_BUILD_DATE
#define KORVANE_BUILD_DATE "dev"
#endif

namespace korvane::platform {
namespace {

// Starting a request and a watchdog's decision each read and write several flags; the lock
// keeps an old watchdog from seeing a new request half set up.
std::mutex g_quit_mutex;

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

std::uint32_t minor_number(std::string_view version) {
    auto pieces = split(version, '.');
    if (pieces.size() < 2) return 0;
    std::string_view minor = pieces[1];
    if (minor.starts_with('+')) minor.remove_prefix(1);
    if (minor.empty()) return 0;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(minor.data(), minor.data() + minor.size(), value);
    if (ec != std::errc{} || end != minor.data() + minor.size()) return 0;
    return value;
}

// The last two characters of the year, or the whole year when it has no more than two or the
// cut would fall inside a character.
std::string_view short_year(std::string_view year) {
    if (year.size() <= 2) return year;
    std::string_view tail = year.substr(year.size() - 2);
    const auto lead = static_cast<unsigned char>(tail.front());
    if ((lead & 0xC0) == 0x80) return year;
    return tail;
}

void quit_watchdog(std::uint64_t generation, const TrayActions& actions) {
    std::lock_guard lock(g_quit_mutex);
    if (QUIT_GENERATION.load() != generation) return;  // a newer request has its own watchdog
    if (!QUIT_ACK.load()) {
        spdlog::warn("tray: the page did not answer the quit request; quitting");
        spdlog::default_logger()->flush();
        actions.exit(0);
    }
    QUIT_PENDING.exchange(false);
}

void request_quit(const TrayActions& actions) {
    if (!actions.has_main_window()) {
        actions.exit(0);
        return;
    }
    actions.focus_main_window();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(g_quit_mutex);
        if (QUIT_PENDING.exchange(true)) return;  // a request is pending and being watched
        generation = QUIT_GENERATION.fetch_add(1) + 1;
        QUIT_ACK.exchange(false);
    }
    actions.emit("app:request-quit");
    actions.start_watchdog(actions.watchdog_delay,
                           [generation, actions] { quit_watchdog(generation, actions); });
}

}  // namespace

std::vector<TrayMenuItem> build_tray_menu(std::string_view language) {
    const bool id = language == "id";
    return {
        {"open", id ? "Buka Korvane" : "Open Korvane"},
        {"quick_capture", id ? "Tangkapan cepat\u2026" : "Quick capture\u2026"},
        {"new_note", id ? "Catatan baru" : "New note"},
        {"daily_note", id ? "Catatan harian hari ini" : "Today\u2019s daily note"},
        {"", "", true},
        {"quit", id ? "Keluar dari Korvane" : "Quit Korvane"},
    };
}

std::string version_label(std::string_view version, std::string_view build_date) {
    char minor[16];
    std::snprintf(minor, sizeof minor, "%03u", minor_number(version));
    std::string label = "V 0.";
    label += minor;
    auto date = split(build_date, '-');
    if (date.size() != 3) return label + " (dev) Beta";
    label += '.';
    label += date[2];
    label += date[1];
    label += short_year(date[0]);
    return label + " Beta";
}

std::string version_label() {
    return version_label(generated_context().identity.version, KORVANE_BUILD_DATE);
}

std::string tray_tooltip() {
    return "Korvane " + version_label();
}

void on_tray_menu_event(std::string_view id, const TrayActions& actions) {
    if (id == "open") {
        actions.focus_main_window();
    } else if (id == "new_note") {
        actions.focus_main_window();
        actions.emit("tray:new-note");
    } else if (id == "daily_note") {
        actions.focus_main_window();
        actions.emit("tray:daily-note");
    } else if (id == "quick_capture") {
        actions.focus_main_window();
        actions.emit("quick-capture");
    } else if (id == "quit") {
        request_quit(actions);
    }
}

void on_tray_icon_click(const TrayActions& actions) {
    if (!actions.has_main_window()) return;
    if (!actions.main_window_visible() || actions.main_window_minimized())
        actions.focus_main_window();
    else
        actions.hide_main_window();
}

void acknowledge_quit() {
    QUIT_ACK.exchange(true);
    QUIT_PENDING.exchange(false);
}

void start_detached_after(std::chrono::milliseconds delay, std::function<void()> task) {
    // A watchdog that cannot start would leave a quit request unwatched: std::thread throws,
    // and the panic hook reports it.
    std::thread([delay, task = std::move(task)] {
        std::this_thread::sleep_for(delay);
        task();
    }).detach();
}

}  // namespace korvane::platform
