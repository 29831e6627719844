#include "os/allocator.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::os {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReport = "KORVANE_TUNED_ALLOCATOR_REPORT";

std::string env_or(const char* name, const char* missing) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : missing;
}

// Runs `start` in a child process with a clean allocator environment and `report` naming the
// file the test started again writes to; the child's exit status, or -1.
template <class Start>
int in_child(const fs::path& report, Start start) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("GLIBC_TUNABLES");
        ::unsetenv("KORVANE_STARTED_TUNED");
        ::setenv(kReport, report.c_str(), 1);
        start();
        ::_exit(42);  // went on without starting again
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process the next test starts again: what it found in its environment, and what is left
// after it asked for the settings once more.
TEST(TunedAllocator, StartedAgainReports) {
    if (std::getenv(kReport) == nullptr) GTEST_SKIP() << "run by the test below";
    const fs::path report = std::getenv(kReport);
    const std::string found = env_or("GLIBC_TUNABLES", "none");
    char name[] = "korvane_tests";
    char* argv[] = {name, nullptr};
    use_tuned_allocator(argv);  // must not start yet again
    std::ofstream(report) << found << '\n'
                          << env_or("GLIBC_TUNABLES", "none") << '\n'
                          << env_or("KORVANE_STARTED_TUNED", "none") << '\n';
}

TEST(TunedAllocator, StartsAgainOnceWithTheSettingsAndKeepsThemFromItsChildren) {
    const fs::path report = fs::path(::testing::TempDir()) / "tuned-allocator-report";
    fs::remove(report);
    const int status = in_child(report, [] {
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=TunedAllocator.StartedAgainReports";
        char* argv[] = {self, filter, nullptr};
        use_tuned_allocator(argv);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_all(report), allocator_tunables() + "\nnone\nnone\n");
}

TEST(TunedAllocator, LeavesTheEnvironmentsOwnSettings) {
    const fs::path report = fs::path(::testing::TempDir()) / "tuned-allocator-own";
    const int status = in_child(report, [] {
        ::setenv("GLIBC_TUNABLES", "glibc.malloc.check=0", 1);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=TunedAllocator.StartedAgainReports";
        char* argv[] = {self, filter, nullptr};
        use_tuned_allocator(argv);
        ::_exit(env_or("GLIBC_TUNABLES", "") == "glibc.malloc.check=0" ? 7 : 8);
    });
    EXPECT_EQ(status, 7);
}

}  // namespace
}  // namespace korvane::os
