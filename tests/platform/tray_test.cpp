/*
 * Checks what the tray does when its menu or icon is used, and the texts it shows. Menu events and
 * clicks act through `TrayActions`, which `FakeHost` fills with callbacks that write to a log.
 * Quitting is a handshake: the window is asked to quit, a watchdog is started, and the process
 * exits if no acknowledgement comes before the watchdog runs. The state of that handshake lives in
 * the globals `QUIT_PENDING` and `QUIT_ACK`, while the watchdog tasks are kept in the host until a
 * test runs them.
 */
#include "platform/tray.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/setup.hpp"

namespace korvane::platform {
namespace {

// A host whose watchdogs wait until the test wakes them.
struct FakeHost {
    bool window = true, visible = true, minimized = false;
    std::vector<std::string> calls;
    std::vector<std::function<void()>> watchdogs;
    int exits = 0;

    // The callbacks read the host's fields when they are called, so a test can change `window` or
    // `visible` after this. The host must outlive the actions and the stored watchdogs.
    TrayActions actions() {
        TrayActions a;
        a.has_main_window = [this] { return window; };
        a.focus_main_window = [this] { calls.push_back("focus"); };
        a.main_window_visible = [this] { return visible; };
        a.main_window_minimized = [this] { return minimized; };
        a.hide_main_window = [this] { calls.push_back("hide"); };
        // Unlike a real exit this returns, so the code after it still runs and a second exit would
        // be counted.
        a.exit = [this](int status) {
            calls.push_back("exit " + std::to_string(status));
            ++exits;
        };
        a.emit = [this](std::string_view name) { calls.push_back("emit " + std::string(name)); };
        a.start_watchdog = [this](std::chrono::milliseconds delay, std::function<void()> task) {
            // The delay is only compared, not waited for, so the tests take no real time.
            EXPECT_EQ(delay, kQuitWatchdogDelay);
            watchdogs.push_back(std::move(task));
        };
        return a;
    }
};

class QuitHandshake : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both flags are global and survive a test; a request left pending would make the next
        // test's first "quit" look like a repeat.
        QUIT_PENDING = false;
        QUIT_ACK = false;
    }
    FakeHost host;
};

TEST_F(QuitHandshake, UnansweredRequestEndsTheProcessOnceEvenWhenChosenTwice) {
    on_tray_menu_event("quit", host.actions());
    on_tray_menu_event("quit", host.actions());
    // The second choice brings the window forward but sends no event and starts no watchdog,
    // because a request is already pending.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"focus", "emit app:request-quit", "focus"}));
    ASSERT_EQ(host.watchdogs.size(), 1u);
    host.watchdogs[0]();
    EXPECT_EQ(host.exits, 1);
    EXPECT_FALSE(QUIT_PENDING);
}

TEST_F(QuitHandshake, AnsweredRequestKeepsRunningAndQuitWorksAgainAtOnce) {
    on_tray_menu_event("quit", host.actions());
    // The acknowledgement clears the pending flag at once, without waiting for the watchdog.
    acknowledge_quit();
    EXPECT_FALSE(QUIT_PENDING);
    // The watchdog still wakes, finds its request answered and does nothing.
    host.watchdogs[0]();
    EXPECT_EQ(host.exits, 0);

    on_tray_menu_event("quit", host.actions());
    EXPECT_EQ(host.watchdogs.size(), 2u);
    EXPECT_TRUE(QUIT_PENDING);
}

TEST_F(QuitHandshake, OldWatchdogLeavesANewerRequestToItsOwnWatchdog) {
    on_tray_menu_event("quit", host.actions());
    acknowledge_quit();
    on_tray_menu_event("quit", host.actions());  // a second request, not answered yet
    ASSERT_EQ(host.watchdogs.size(), 2u);

    // At this moment a request is pending and unanswered, but it is not the one this watchdog was
    // started for. Looking at the pending flag alone would end the process too early, and clearing
    // it would leave the second request unwatched.
    host.watchdogs[0]();  // the first watchdog wakes during the second request
    EXPECT_EQ(host.exits, 0);
    EXPECT_TRUE(QUIT_PENDING) << "the second request is still watched";
    on_tray_menu_event("quit", host.actions());
    EXPECT_EQ(host.watchdogs.size(), 2u) << "no third request while the second is pending";

    // The second request was not acknowledged, so its own watchdog ends the process.
    host.watchdogs[1]();
    EXPECT_EQ(host.exits, 1);
}

// Nobody could answer the request without a window, so the exit is direct and the handshake is not
// started.
TEST_F(QuitHandshake, WithoutAWindowQuitExitsAtOnceWithoutAnEvent) {
    host.window = false;
    on_tray_menu_event("quit", host.actions());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"exit 0"}));
    EXPECT_TRUE(host.watchdogs.empty());
    EXPECT_FALSE(QUIT_PENDING);
}

TEST(TrayMenu, ItemsFocusTheWindowThenEmit) {
    FakeHost host;
    for (std::string_view id : {"open", "new_note", "daily_note", "quick_capture", "bogus"})
        on_tray_menu_event(id, host.actions());
    // "open" and the unknown "bogus" only focus the window. For the other items the focus comes
    // before the event.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"focus", "focus", "emit tray:new-note", "focus",
                                        "emit tray:daily-note", "focus", "emit quick-capture"}));
}

TEST(TrayMenu, LabelsAreIndonesianOnlyForExactlyId) {
    // Flattens each item to "id=label" and a separator to "---", so one comparison covers the
    // order, the ids and the texts.
    auto labels = [](std::string_view lang) {
        std::vector<std::string> out;
        for (const auto& item : build_tray_menu(lang))
            out.push_back(item.separator ? "---"
                                         : std::string(item.id) + "=" + std::string(item.label));
        return out;
    };
    const std::vector<std::string> english{"open=Open Korvane",
                                           "quick_capture=Quick capture\u2026",
                                           "new_note=New note",
                                           "daily_note=Today\u2019s daily note",
                                           "---",
                                           "quit=Quit Korvane"};
    EXPECT_EQ(labels("id"), (std::vector<std::string>{
                                "open=Buka Korvane", "quick_capture=Tangkapan cepat\u2026",
                                "new_note=Catatan baru", "daily_note=Catatan harian hari ini",
                                "---", "quit=Keluar dari Korvane"}));
    for (std::string_view lang : {"system", "en", "id-ID", "ID", ""})
        EXPECT_EQ(labels(lang), english) << lang;
}

// A click hides the window only when it is visible and not minimized. A minimized window can still
// report itself visible, as in the third case, and is brought back instead.
TEST(TrayIcon, LeftClickTogglesTheWindow) {
    struct Case {
        bool window, visible, minimized;
        const char* expected;
    } cases[] = {
        {true, true, false, "hide"},
        {true, false, false, "focus"},
        {true, true, true, "focus"},
        {false, false, false, ""},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.window = c.window;
        host.visible = c.visible;
        host.minimized = c.minimized;
        on_tray_icon_click(host.actions());
        EXPECT_EQ(host.calls.empty() ? "" : host.calls[0], c.expected);
        EXPECT_LE(host.calls.size(), 1u);
    }
}

// The label holds the middle version number padded to three digits, then day, month and short
// year: "0.24.0" with "2026-10-17" gives "024" and "171026". The leading 0 is fixed, since "1.7.3"
// also gives "0.007", and a longer number such as 1234 is not cut. A middle part that is missing,
// not a number or too large becomes "000". A date without exactly three parts gives "(dev)". The
// short year is the last two bytes, widened where that would split a character: "é2" stays whole,
// but "2é" gives "é".
TEST(VersionLabel, Forms) {
    struct Case {
        const char* version;
        const char* date;
        const char* label;
    } cases[] = {
        {"0.24.0", "2026-10-17", "V 0.024.171026 Beta"},
        {"1.7.3", "2026-01-02", "V 0.007.020126 Beta"},
        {"0.1234.0", "2026-10-17", "V 0.1234.171026 Beta"},
        {"0.+5.0", "2026-10-17", "V 0.005.171026 Beta"},
        {"0.x.0", "2026-10-17", "V 0.000.171026 Beta"},
        {"0", "2026-10-17", "V 0.000.171026 Beta"},
        {"0.99999999999.0", "2026-10-17", "V 0.000.171026 Beta"},
        {"0.24.0", "26-10-17", "V 0.024.171026 Beta"},
        {"0.24.0", "\u00e92-10-17", "V 0.024.1710\u00e92 Beta"},
        {"0.24.0", "2\u00e9-10-17", "V 0.024.1710\u00e9 Beta"},
        {"0.24.0", "dev", "V 0.024 (dev) Beta"},
        {"0.24.0", "2026-10-17-1", "V 0.024 (dev) Beta"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_label(c.version, c.date), c.label) << c.version << " " << c.date;
}

}  // namespace
}  // namespace korvane::platform
