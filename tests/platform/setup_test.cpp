/*
 * Runs the start-up routine against fake desktop hooks and checks two results: the tray flag and
 * the shortcuts passed on for registration. The fixture points the XDG variables at a temporary
 * folder, so a configuration file written there is what the next `run()` reads. `registered`
 * collects what the shortcut hook receives, while `TRAY_ACTIVE` is global and has to be reset
 * around each test.
 */
#include "platform/setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace korvane {
namespace {

// Configuration and state folders in a temporary folder, and a desktop with a tray.
class Setup : public ::testing::Test {
  protected:
    void SetUp() override {
        // A variable that was unset gets no entry here, so `TearDown` leaves it unset instead of
        // restoring it as an empty string.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            if (const char* v = std::getenv(name)) saved[name] = v;
        root = std::filesystem::temp_directory_path() /
               ("korvane-setup-" + std::to_string(::getpid()));
        // An output file stream does not create folders, so the tests that write `config.json`
        // need this one in place.
        std::filesystem::create_directories(root / "config" / kId);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        hooks.facts = {"linux", false, true, true};
        TRAY_ACTIVE = false;
        hooks.has_main_window = [] { return true; };
        hooks.register_quick_capture = [this](std::optional<std::string_view> text) -> Status {
            registered.push_back(text ? std::string(*text) : "<none>");
            return {};
        };
    }
    void TearDown() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
        for (auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
        TRAY_ACTIVE = false;
        std::filesystem::remove_all(root);
    }
    void run() {
        const std::vector<std::string> args{"korvane"};
        setup(platform::generated_context(), kId, args, hooks);
    }
    static constexpr const char* kId = "com.korvane.app.setup-test";
    std::map<std::string, std::string> saved;
    std::filesystem::path root;
    ShellHooks hooks;
    std::vector<std::string> registered;
};

TEST_F(Setup, TrayActiveOnlyWhenTheTrayStarted) {
    struct Case {
        std::function<Status()> start;
        bool active;
    } cases[] = {
        {[]() -> Status { return {}; }, true},
        {[]() -> Status { return fail(ErrorKind::Io, "no session bus"); }, false},
        {[]() -> Status { throw std::runtime_error("tray blew up"); }, false},
    };
    for (auto& c : cases) {
        // The first case leaves the flag true; without this reset the failing cases could read
        // that old value.
        TRAY_ACTIVE = false;
        registered.clear();
        hooks.start_tray = c.start;
        run();
        EXPECT_EQ(TRAY_ACTIVE.load(), c.active);
        // Start-up goes on to the shortcut whatever the tray did.
        EXPECT_EQ(registered, std::vector<std::string>{"Ctrl+Alt+N"});
    }
}

TEST_F(Setup, ShortcutFollowsTheConfiguration) {
    std::ofstream(root / "config" / kId / "config.json")
        << R"({"behavior":{"quickCaptureEnabled":true,"quickCaptureShortcut":" Ctrl+Shift+K "}})";
    run();
    std::ofstream(root / "config" / kId / "config.json")
        << R"({"behavior":{"quickCaptureEnabled":false}})";
    run();
    // The spaces around the shortcut arrive untouched, and the second run, with quick capture
    // disabled, adds no entry.
    EXPECT_EQ(registered, std::vector<std::string>{" Ctrl+Shift+K "});
}

}  // namespace
}  // namespace korvane
