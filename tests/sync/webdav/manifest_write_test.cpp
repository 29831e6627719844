// The manifest write on every real WebDAV server the tests run: what each server honours (the
// probe), two devices that write at the same moment (exactly one succeeds, the other is told
// PreconditionFailed), and the lock another device holds or left behind when it crashed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <map>
#include <thread>

#include "sync/webdav/dav_write_fixture.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::DavShare;
using korvane::testing::kDavPassword;
using korvane::testing::kDavUser;
using korvane::testing::read_file;
using namespace std::chrono_literals;

using dav_writes::kHonoured;
using dav_writes::WebdavManifestWrites;

INSTANTIATE_TEST_SUITE_P(Servers, WebdavManifestWrites,
                         ::testing::ValuesIn(korvane::testing::kDavShares),
                         [](const auto& info) { return info.param; });

TEST_P(WebdavManifestWrites, TheProbeFindsWhatTheServerHonoursAndLeavesNothingBehind) {
    auto p = open(url("/dav/probe"));
    auto guard = p->write_guard();
    ASSERT_TRUE(guard) << guard.error().detail;
    EXPECT_EQ(*guard, kHonoured.at(GetParam()));
    EXPECT_NE(guard->lock(), WebdavLockKind::None);
    // Every probe file and folder is gone again.
    EXPECT_EQ(korvane::testing::names_in(share_->docroot / "dav/probe/Korvane"),
              std::vector<std::string>{});
    // Asked again, the answer comes from memory: no new probe.
    ASSERT_TRUE(open(url("/dav/probe/"))->write_guard());
}

// Two provider objects on one location read the manifest, then write it at the same moment,
// 32 rounds: exactly one write succeeds and the other is PreconditionFailed; the location holds
// the winner's bytes. The rounds follow each other at once, so Apache's tags are mostly weak
// (less than a second after the last write); every eighth round waits for strong ones.
TEST_P(WebdavManifestWrites, TwoDevicesWritingAtTheSameMomentNeverBothSucceed) {
    const std::string address = url("/dav/race");
    const fs::path file = share_->docroot / "dav/race/Korvane/manifest.json";
    int weak = 0, strong = 0;
    for (int round = 0; round < 32; ++round) {
        auto a = open(address), b = open(address);
        if (round > 0 && round % 8 == 0) std::this_thread::sleep_for(1100ms);
        for (WebdavProvider* p : {a.get(), b.get()}) {
            // Round 0 finds no manifest: both may only create it.
            if (round == 0) {
                ASSERT_FALSE(p->has_manifest().wait().value());
                continue;
            }
            ASSERT_TRUE(p->get_object("manifest").wait()) << round;
            const auto seen = p->seen_manifest();
            ASSERT_TRUE(seen);
            if (seen->etag) ++(seen->etag->starts_with("W/") ? weak : strong);
        }
        std::barrier start(2);
        Status done_a, done_b;
        const std::string text_a = "round " + std::to_string(round) + " from a";
        const std::string text_b = "round " + std::to_string(round) + " from b";
        std::thread ta([&] {
            start.arrive_and_wait();
            done_a = a->put_manifest(text_a).wait();
        });
        std::thread tb([&] {
            start.arrive_and_wait();
            done_b = b->put_manifest(text_b).wait();
        });
        ta.join();
        tb.join();
        ASSERT_NE(done_a.has_value(), done_b.has_value())
            << "round " << round << ": a " << (done_a ? "ok" : done_a.error().detail) << ", b "
            << (done_b ? "ok" : done_b.error().detail);
        const Status& lost = done_a ? done_b : done_a;
        EXPECT_EQ(lost.error().kind, ErrorKind::PreconditionFailed)
            << "round " << round << ": " << lost.error().detail;
        EXPECT_EQ(read_file(file), done_a ? text_a : text_b) << "round " << round;
    }
    if (GetParam() == "Apache") {
        EXPECT_GT(weak, 0);
        EXPECT_GT(strong, 0);
    }
}

TEST_P(WebdavManifestWrites, AWriterWaitsForAnotherDevicesLockAndThenGivesUp) {
    set_webdav_lock_timing_for_testing({.wait = 1500ms, .lease = 120s});
    auto p = open(url("/dav/held"));
    ASSERT_TRUE(p->put_manifest("one").wait());
    ASSERT_EQ(p->get_object("manifest").wait().value(), "one");
    const std::string root = p->root_collection();
    const std::string token = hold_lock(root, 60);

    const auto started = std::chrono::steady_clock::now();
    auto waited = p->put_manifest("two").wait();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(),
              (CoreError{ErrorKind::PreconditionFailed,
                         "Another device is writing the WebDAV manifest at the moment", 0}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(read_file(share_->docroot / "dav/held/Korvane/manifest.json"), "one");

    give_back(root, token);
    ASSERT_TRUE(p->put_manifest("two").wait());
    EXPECT_EQ(read_file(share_->docroot / "dav/held/Korvane/manifest.json"), "two");
}

// A device killed while it held the lock never renews or releases it. Apache and rclone end the
// lock when its lease runs out; nginx grants every lock its own minute, so there the next writer
// ends it once it has gone a lease without renewal.
TEST_P(WebdavManifestWrites, ALockLeftByACrashedDeviceIsRecovered) {
    set_webdav_lock_timing_for_testing({.wait = 8s, .lease = 2s});
    auto p = open(url("/dav/crashed"));
    ASSERT_TRUE(p->put_manifest("one").wait());
    ASSERT_EQ(p->get_object("manifest").wait().value(), "one");
    const std::string root = p->root_collection();
    if (kHonoured.at(GetParam()).lock() == WebdavLockKind::Collection) {
        // Made ten minutes ago and never removed.
        hold_lock(root, 0);
        const fs::path folder = share_->docroot / "dav/crashed/Korvane/manifest.lock.d";
        const timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    } else {
        hold_lock(root, 2);
    }
    auto written = p->put_manifest("two").wait();
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_EQ(read_file(share_->docroot / "dav/crashed/Korvane/manifest.json"), "two");
    EXPECT_FALSE(fs::exists(share_->docroot / "dav/crashed/Korvane/manifest.lock.d"));
    EXPECT_FALSE(fs::exists(share_->docroot / "dav/crashed/Korvane/manifest.lock.break.d"));
}

}  // namespace
}  // namespace korvane::sync
