/*
 * Checks how a path is shown in the desktop's file manager, how programs are started, how the
 * system names itself and how web addresses are opened. reveal_commands is compared as plain
 * argument lists, while reveal_in_explorer really starts programs. For those tests FakeDesktop
 * puts shell scripts first on PATH, and the scripts' logs tell which ran and with what. The fake
 * and its programs must therefore exist before the reveal is called. The browser test passes in
 * its own opener function and looks at what reached it.
 */
#include "os/opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace korvane::os {
namespace {

using korvane::testing::read_file;
using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

TEST(Reveal, CommandsPerKindOfPath) {
    TempFolder dir;
    write_file(dir / "a b,c.md", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "a b,c.md", dir / "link.md");

    const RevealCommands file = reveal_commands(dir / "a b,c.md");
    // Stops the test here if the size is wrong, because the lines below index up to element 7.
    ASSERT_EQ(file.show_item.size(), 9u);
    EXPECT_EQ(file.show_item[0], "dbus-send");
    EXPECT_EQ(file.show_item[6], "org.freedesktop.FileManager1.ShowItems");
    // The path travels as a file URI: the space becomes %20 and the comma %2C. dbus-send splits
    // array values at commas, so a bare comma would cut the path in two.
    EXPECT_EQ(file.show_item[7], "array:string:file://" + dir.path().native() + "/a%20b%2Cc.md");
    EXPECT_EQ(file.open_folder, (std::vector<std::string>{"xdg-open", dir.path().native()}));

    // A folder is opened itself, so there is no item to select and no D-Bus command.
    const RevealCommands folder = reveal_commands(dir / "folder");
    EXPECT_TRUE(folder.show_item.empty());
    EXPECT_EQ(folder.open_folder,
              (std::vector<std::string>{"xdg-open", (dir / "folder").native()}));

    // Never handed to the opener itself, which would launch what they point at.
    for (const char* name : {"link.md", "missing.md"}) {
        // The link points at an existing file but is judged as a link, so it gets the same answer
        // as a missing path: just its parent folder.
        const RevealCommands other = reveal_commands(dir / name);
        EXPECT_TRUE(other.show_item.empty()) << name;
        EXPECT_EQ(other.open_folder, (std::vector<std::string>{"xdg-open", dir.path().native()}));
    }
}

// Stand-in programs on PATH record their arguments, one per line; the log appears whole, by a
// rename, so that a reader never sees half of it.
struct FakeDesktop {
    TempFolder bin;
    // Built from bin, so it has to be declared after it. The fake folder comes first to win over
    // installed programs; the system folders stay because the scripts call mv.
    ScopedEnv path{"PATH", bin.path().native() + ":/usr/bin:/bin"};
    void program(const char* name, int exit_code) {
        const fs::path script = bin / name;
        const std::string log = (bin / name).native() + ".log";
        // The exit comes after the log is in place, so a program told to fail still leaves its
        // arguments behind.
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log +
                               ".part\"\nmv \"" + log + ".part\" \"" + log + "\"\nexit " +
                               std::to_string(exit_code) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // Polls every 10 ms for at most five seconds, since a started program may write its log after
    // the reveal has returned.
    std::string log(const char* name) const {
        const fs::path file = bin / (std::string(name) + ".log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(file);
    }
};

TEST(Reveal, FallsBackToOpeningTheFolderWhenDbusFails) {
    FakeDesktop desktop;
    desktop.program("dbus-send", 1);
    desktop.program("xdg-open", 0);
    TempFolder dir;
    write_file(dir / "n.md", "x");

    ASSERT_TRUE(reveal_in_explorer(dir / "n.md"));
    EXPECT_NE(desktop.log("dbus-send").find("array:string:file://"), std::string::npos);
    // One line means one argument: the folder as a plain path, not a URI.
    EXPECT_EQ(desktop.log("xdg-open"), dir.path().native() + "\n");
}

TEST(Reveal, DbusAnswerIsEnough) {
    FakeDesktop desktop;
    desktop.program("dbus-send", 0);
    desktop.program("xdg-open", 0);
    TempFolder dir;
    write_file(dir / "n.md", "x");

    ASSERT_TRUE(reveal_in_explorer(dir / "n.md"));
    EXPECT_FALSE(desktop.log("dbus-send").empty());
    // Looks for the file directly, because log() would wait the full five seconds for a file that
    // is expected to stay absent.
    EXPECT_FALSE(fs::exists(desktop.bin / "xdg-open.log"));
}

TEST(Spawn, MissingProgramIsAnIoError) {
    const Status status = spawn_detached({"korvane-no-such-program"});
    ASSERT_FALSE(status);
    // ENOENT is error 2 on Linux; the text joins the system's message and that number.
    EXPECT_EQ(status.error(),
              (CoreError{ErrorKind::Io, "No such file or directory (os error 2)", 0}));
    // An exit code is 0 to 255, so -1 can only mean that no code was obtained.
    EXPECT_EQ(run_and_wait({"sh", "-c", "exit 3"}).value_or(-1), 3);
}

TEST(OsVersion, TextFromOsReleaseAndKernel) {
    // PRETTY_NAME wins over NAME and VERSION, and its quotes are removed.
    EXPECT_EQ(os_release_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                              "(bookworm)\"\nVERSION=\"12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the name and version are joined by a space, whether unquoted or in
    // single quotes.
    EXPECT_EQ(os_release_name("NAME=Fedora\nVERSION='40'\n"), "Fedora 40");
    EXPECT_EQ(os_release_name(""), "");
    EXPECT_EQ(format_os_version("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    // A missing name becomes "Linux" as long as the kernel is known; with both empty the answer is
    // "unknown".
    EXPECT_EQ(format_os_version("", "6.1.0"), "Linux (kernel 6.1.0)");
    EXPECT_EQ(format_os_version("", ""), "unknown");
    EXPECT_EQ(os_version_text("macos"), "unknown");
    EXPECT_NE(os_version_text("linux").find("(kernel "), std::string::npos);
}

TEST(Browser, AReplacedOpenerGetsOnlyWebAddresses) {
    std::vector<std::string> opened;
    const auto opener = [&](const std::string& url) -> Status {
        opened.push_back(url);
        return {};
    };
    EXPECT_TRUE(open_in_browser("http://127.0.0.1:9/o/oauth2/v2/auth?state=x", opener));
    const auto refused = open_in_browser("file:///etc/passwd", opener);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Validation);
    // One entry only: the file address was refused before the opener was called.
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:9/o/oauth2/v2/auth?state=x"});
}

}  // namespace
}  // namespace korvane::os
