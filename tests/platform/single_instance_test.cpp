/*
 * Checks that one identifier can be claimed once per folder, that a later claim passes its
 * arguments and working folder to the holder, and what the holder's window then does. Claims in
 * the tests share the fixture's temporary folder, where the socket file marks a running instance.
 * Launches are delivered to a handler while the test thread waits, so the fixture guards the list
 * with a mutex and signals each arrival.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace korvane::platform {
namespace {

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("ksi-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The handler keeps a pointer to the fixture, so a claim holding it must end first; the tests
    // keep their claims as local variables for that reason.
    SecondLaunchHandler recorder() {
        return [this](SecondLaunch launch) {
            std::lock_guard lock(mutex);
            launches.push_back(std::move(launch));
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a launch that arrived before this call is
        // not missed. After five seconds without enough launches the result is false.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= n; });
    }

    std::filesystem::path dir;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<SecondLaunch> launches;
};

TEST_F(SingleInstance, SecondLaunchHandsItsArgumentsToTheFirst) {
    const std::vector<std::string> first_args{"korvane"};
    auto first = claim_single_instance(dir, "com.korvane.app", first_args, "/", recorder());
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->handed_over());

    // The empty argument and the one with a line break must arrive intact, which joining the
    // arguments with newlines would not achieve.
    const std::vector<std::string> args{"/usr/bin/korvane", "--mobile", "", "x\ny"};
    // A claim that is handed over receives no launches itself, so it needs no handler.
    auto second = claim_single_instance(dir, "com.korvane.app", args, "/home/u", nullptr);
    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_TRUE(second->handed_over());
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(launches[0].args, args);
    EXPECT_EQ(launches[0].cwd, "/home/u");

    // Another identifier (the end-to-end build) is an instance of its own.
    auto other = claim_single_instance(dir, "com.korvane.app.e2e", first_args, "/", nullptr);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->handed_over());
}

TEST_F(SingleInstance, LeftoverSocketOfADeadInstanceIsReplaced) {
    // A plain file takes the socket's place here; the claim must replace it instead of failing on
    // it or handing over to nobody.
    std::ofstream(dir / "com.korvane.app.sock") << "stale";
    const std::vector<std::string> args{"korvane"};
    {
        auto first = claim_single_instance(dir, "com.korvane.app", args, "/", recorder());
        ASSERT_TRUE(first) << first.error().detail;
        EXPECT_FALSE(first->handed_over());
    }
    // Leaving the block ended the claim, and that removed its socket file, so the identifier is
    // free for the next claim.
    EXPECT_FALSE(std::filesystem::exists(dir / "com.korvane.app.sock"));
    auto again = claim_single_instance(dir, "com.korvane.app", args, "/", recorder());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->handed_over());
}

// Flags match whole and case-sensitively, so "--Mobile" and "--phone=1" change nothing. Two
// matching flags still cause one resize, and without a window only the focus call is left.
TEST(SecondInstanceWindow, FirstNarrowFlagResizesThenFocuses) {
    struct Case {
        std::vector<std::string> args;
        bool window;
        std::string expected;
    } cases[] = {
        {{"korvane", "--phone", "--mobile"}, true, "unmax size center focus "},
        {{"korvane"}, true, "focus "},
        {{"korvane", "--Mobile", "--phone=1"}, true, "focus "},
        {{"korvane", "--mobile"}, false, "focus "},
    };
    for (const auto& c : cases) {
        std::string calls;
        InstanceWindowOps ops{[&] { return c.window; }, [&] { calls += "unmax "; },
                              [&] { calls += "size "; }, [&] { calls += "center "; },
                              [&] { calls += "focus "; }};
        on_second_instance({c.args, "/"}, ops);
        EXPECT_EQ(calls, c.expected);
    }
}

}  // namespace
}  // namespace korvane::platform
