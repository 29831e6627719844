#include "os/logging.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_folder.hpp"

namespace korvane::os {
namespace {

using testing::read_file;
using testing::TempFolder;

// Starts a child that logs `line` at `level`, tells the parent through a pipe and then waits
// to be killed; nothing in it ever ends or flushes on its own.
pid_t log_then_wait(const std::filesystem::path& dir, spdlog::level::level_enum level,
                    const std::string& line, int& ready_fd) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        init_logging(dir);
        spdlog::log(level, "{}", line);
        (void)!::write(fds[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    ready_fd = fds[0];
    return pid;
}

TEST(Logging, LinesSurviveAKill) {
    struct Case {
        spdlog::level::level_enum level;
        bool at_once;  // in the file as soon as the call returned
    } cases[] = {
        {spdlog::level::info, false}, {spdlog::level::warn, true}, {spdlog::level::err, true}};
    for (const Case& c : cases) {
        TempFolder dir;
        const std::string line = "kill test line " + std::to_string(c.level);
        int ready = -1;
        const pid_t pid = log_then_wait(dir.path(), c.level, line, ready);
        ASSERT_GT(pid, 0);
        char byte = 0;
        ASSERT_EQ(::read(ready, &byte, 1), 1);
        ::close(ready);
        const auto log = dir / "korvane.log";
        bool found = read_file(log).find(line) != std::string::npos;
        EXPECT_TRUE(found || !c.at_once) << "level " << c.level << " was not flushed at once";
        // Other records reach the file within a second; the deadline leaves room for a busy
        // machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!found && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            found = read_file(log).find(line) != std::string::npos;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_NE(read_file(log).find(line), std::string::npos) << "level " << c.level;
    }
}

// The log names notes and folders: only the user may read it.
TEST(Logging, TheLogAndItsFolderAreTheUsersAlone) {
    TempFolder dir;
    const auto logs = dir / "state" / "logs";
    init_logging(logs);
    spdlog::warn("private line");
    EXPECT_EQ(testing::mode_of(logs / "korvane.log"), 0600u);
    EXPECT_EQ(testing::mode_of(logs), 0700u);
    EXPECT_EQ(testing::mode_of(dir / "state"), 0700u);
    init_logging(std::nullopt);
}

}  // namespace
}  // namespace korvane::os
