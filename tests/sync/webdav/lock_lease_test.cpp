// The lease of the manifest lock on every real WebDAV server the tests run: a lock that never
// ends, or that another program holds, holds a write up by about one lease (ended where it may
// be, written around where not), a device killed while it holds the lock holds others up for
// less than half a minute, a write slower than a lease completes and keeps others out because
// its lock is renewed, a write whose lock was taken away stops before it lands, the lease the
// server grants is the one relied on, and devices that end a stale lock together never both
// hold it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "support/throttle_proxy.hpp"
#include "sync/install.hpp"
#include "sync/webdav/dav_write_fixture.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::ThrottleProxy;
using namespace std::chrono_literals;

class WebdavLockLeases : public dav_writes::WebdavManifestWrites {
  protected:
    bool dav_lock() const { return kHonoured().lock() == WebdavLockKind::DavLock; }
    const WebdavWriteGuard& kHonoured() const { return dav_writes::kHonoured.at(GetParam()); }
    fs::path manifest(const std::string& share_folder) const {
        return share_->docroot / "dav" / share_folder / "Korvane/manifest.json";
    }
    // Ages the lock collection by `age` (its holder stopped renewing it that long ago).
    void age_lock_collection(const std::string& share_folder, std::chrono::seconds age) const {
        const fs::path folder = share_->docroot / "dav" / share_folder / "Korvane/manifest.lock.d";
        const std::time_t then = ::time(nullptr) - age.count();
        const timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    }
    // A manifest of `size` bytes.
    static std::string manifest_text(std::size_t size, char fill) {
        return "{\"notes\":\"" + std::string(size, fill) + "\"}";
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, WebdavLockLeases,
                         ::testing::ValuesIn(korvane::testing::kDavShares),
                         [](const auto& info) { return info.param; });

// Another program's lock that never times out, one a device of ours left with a long lease, one
// its holder keeps renewing, and (on Apache) one of another account hold up a write by about one
// lease and no more. A lock the server lets this device end, and whose holder stopped renewing
// it, is ended; any other is left to its holder, the write goes on without it, and the user is
// told so once. The next pass does not wait for it again.
TEST_P(WebdavLockLeases, ALockThatNeverEndsDelaysAWriteByOneLease) {
    if (!dav_lock())
        GTEST_SKIP() << "this share offers no WebDAV LOCK, so no program can hold one here; its "
                        "writers take a lock collection, which is ended by its age";
    set_webdav_lock_timing_for_testing({.wait = 12s, .lease = 2s});
    struct Case {
        std::string timeout;
        bool renewed = false;  // its holder renews it every half second
        bool other_account = false;
    };
    std::vector<Case> cases = {{"Infinite"}, {"Second-3600"}, {"Second-60", true}};
    if (GetParam() == "Apache") cases.push_back({"Infinite", false, true});
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "forever" + std::to_string(++n);
        SCOPED_TRACE(c.timeout + (c.renewed ? ", renewed" : "") +
                     (c.other_account ? ", another account" : ""));
        auto p = open(url("/dav/" + folder));
        ASSERT_TRUE(p->put_manifest("one").wait());
        ASSERT_TRUE(p->get_object("manifest").wait());
        const std::string root = p->root_collection();
        const dav_writes::Account account =
            c.other_account ? dav_writes::kOtherAccount : dav_writes::Account{};
        const std::string token = hold_lock(root, c.timeout, "a mounted drive", account);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::thread holder([&] {
            while (c.renewed && !stop) {
                std::this_thread::sleep_for(500ms);
                if (renew_lock(root, token, c.timeout, account) / 100 != 2) ++refused;
            }
        });
        struct Join {
            std::atomic<bool>& stop;
            std::thread& t;
            ~Join() {
                stop = true;
                t.join();
            }
        } join{stop, holder};

        auto written = p->put_manifest("two").wait();
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_EQ(read_file(manifest(folder)), "two");
        const bool ended = GetParam() != "rclone" && !c.renewed && !c.other_account;
        EXPECT_EQ(p->take_notices(),
                  ended ? std::vector<std::string>{}
                        : std::vector<std::string>{std::string(kWebdavStandingLockNotice)});
        if (ended) continue;
        // Left to its holder.
        EXPECT_EQ(refused.load(), 0);
        EXPECT_EQ(renew_lock(root, token, c.timeout, account) / 100, 2);

        // The next pass, on a provider of its own, goes on at once and tells nobody again.
        std::this_thread::sleep_for(1100ms);  // Apache's tag of the last write turns strong
        auto next = open(url("/dav/" + folder));
        ASSERT_TRUE(next->get_object("manifest").wait());
        const auto started = std::chrono::steady_clock::now();
        auto again = next->put_manifest("three").wait();
        ASSERT_TRUE(again) << again.error().detail;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_EQ(read_file(manifest(folder)), "three");
        EXPECT_EQ(next->take_notices(), std::vector<std::string>{});
        stop = true;
    }
}

// The same from the user's side, on rclone, where such a lock can neither be seen nor ended: the
// first pass goes on without it after about one lease and its report says so; the next pass
// goes on at once and says nothing more.
TEST_P(WebdavLockLeases, APassAroundAStandingLockTellsTheUserOnce) {
    if (GetParam() != "rclone")
        GTEST_SKIP() << "the other servers let such a lock be ended or seen renewed (above)";
    set_webdav_lock_timing_for_testing({.wait = 12s, .lease = 2s});
    Install device;
    device.env->build_provider = [&](const SyncTarget&) -> Result<std::unique_ptr<SyncProvider>> {
        return std::unique_ptr<SyncProvider>(open(url("/dav/told")));
    };
    const std::string run =
        R"({"target":{"kind":"webdav","url":")" + url("/dav/told") + R"(","username":"korvane"}})";
    korvane::testing::put(device.vault, "a.md", "# A\n");
    ASSERT_TRUE(device.call("sync_run", run));
    hold_lock(open(url("/dav/told"))->root_collection(), "Infinite", "a mounted drive");
    const std::string notice = std::string(kWebdavStandingLockNotice);
    for (const char* note : {"b.md", "c.md"}) {
        korvane::testing::put(device.vault, note, "# note\n");
        auto report = device.call("sync_run", run);
        ASSERT_TRUE(report) << korvane::testing::core_error(report).detail;
        EXPECT_EQ(report->find(notice) != std::string::npos, note == std::string("b.md"))
            << *report;
    }
    EXPECT_NE(read_file(manifest("told")).find("c.md"), std::string::npos);
}

// A writer that gives up waiting for a lock nobody renews says so, rather than blaming a device
// that is writing. nginx counts every lock down from its own minute, so the lock's age shows.
TEST_P(WebdavLockLeases, AWriterSaysItIsWaitingForALockLeftByADeviceThatStopped) {
    if (GetParam() != "nginx") GTEST_SKIP() << "only nginx shows how long ago a lock was taken";
    // The writer gives up about 8.5 s after the lock was taken, which is past two thirds of the
    // lease (the holder counts as stopped) and well before the whole lease (the lock would be
    // ended), so a slow machine still lands between the two.
    set_webdav_lock_timing_for_testing({.wait = 1s, .lease = 10s});
    auto p = open(url("/dav/stopped"));
    ASSERT_TRUE(p->put_manifest("one").wait());
    ASSERT_TRUE(p->get_object("manifest").wait());
    hold_lock(p->root_collection(), 10);
    std::this_thread::sleep_for(7500ms);
    auto waited = p->put_manifest("two").wait();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), (CoreError{ErrorKind::PreconditionFailed,
                                         "Waiting for the WebDAV manifest lock left by a device "
                                         "that stopped; sync goes on once it has run out",
                                         0}));
}

// A manifest that takes several leases to upload over a slow link completes: its lock is renewed
// while the upload moves. The lease leaves a loaded machine a second or more to renew in time.
TEST_P(WebdavLockLeases, AnUploadLongerThanALeaseCompletes) {
    set_webdav_lock_timing_for_testing({.wait = 8s, .lease = 3s});
    ThrottleProxy slow(port(), 40'000);
    auto p = open(slow.url("/dav/slow"));
    ASSERT_TRUE(p->put_manifest("{}").wait());
    ASSERT_TRUE(p->get_object("manifest").wait());
    std::this_thread::sleep_for(1100ms);  // Apache's tag of the last write turns strong
    const std::string big = manifest_text(300'000, 'a');  // about seven seconds at 40 KB/s
    auto written = p->put_manifest(big).wait();
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_EQ(read_file(manifest("slow")), big);
}

// A writer whose manifest takes several leases to upload keeps the other devices out for as long
// as it renews its lock: they wait for it, never write around it, and then find the manifest
// changed.
TEST_P(WebdavLockLeases, AWriterThatRenewsItsLockKeepsOthersOutForLongerThanALease) {
    set_webdav_lock_timing_for_testing({.wait = 20s, .lease = 2s});
    ThrottleProxy slow(port(), 40'000);
    auto a = open(slow.url("/dav/kept"));
    auto b = open(url("/dav/kept"));
    ASSERT_TRUE(a->put_manifest("{}").wait());
    ASSERT_TRUE(a->get_object("manifest").wait());
    ASSERT_TRUE(b->get_object("manifest").wait());
    std::this_thread::sleep_for(1100ms);  // Apache's tag of the last write turns strong
    const std::string big = manifest_text(300'000, 'a');  // about seven seconds at 40 KB/s
    Status done_a;
    std::thread writer([&] { done_a = a->put_manifest(big).wait(); });
    wait_for_lock_taken(
        a->root_collection(), [&] { return read_file(manifest("kept")) != "{}"; }, 3s);
    auto done_b = b->put_manifest("from b").wait();
    writer.join();
    ASSERT_TRUE(done_a) << done_a.error().detail;
    ASSERT_FALSE(done_b) << "b wrote while a held the lock";
    EXPECT_EQ(done_b.error().kind, ErrorKind::PreconditionFailed) << done_b.error().detail;
    EXPECT_EQ(read_file(manifest("kept")), big);
    EXPECT_EQ(b->take_notices(), std::vector<std::string>{});
}

// A device killed in the middle of its manifest write never renews or gives back its lock. With
// the timing the program itself uses, another device writes again within half a minute of the
// kill, passes rerun as the engine reruns them.
TEST_P(WebdavLockLeases, ADeviceKilledWhileItHoldsTheLockHoldsUpOthersForLessThanHalfAMinute) {
    auto p = open(url("/dav/killed"));
    ASSERT_TRUE(p->put_manifest("before").wait());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other device: its manifest takes a minute to send over a slow link.
        ::close(ready[0]);
        ThrottleProxy slow(port(), 10'000);
        auto device = validate_webdav_target(slow.url("/dav/killed"), dav_writes::kDavUser,
                                             {dav_writes::kDavUser, dav_writes::kDavPassword});
        if (!device || !(*device)->get_object("manifest").wait()) ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        (void)(*device)->put_manifest(manifest_text(600'000, 'k')).wait();
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const std::string root = p->root_collection();
    // Killed in the middle of its write: once it holds the lock, and has sent part of the upload.
    wait_for_lock_taken(
        root, [&] { return read_file(manifest("killed")) != "before"; }, 6s);
    std::this_thread::sleep_for(1s);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto killed = std::chrono::steady_clock::now();
    if (dav_lock())
        ASSERT_EQ(raw("LOCK", WebdavManifestLock::lock_file(root),
                      {{"Timeout", "Second-1"}, {"Content-Type", "application/xml"}},
                      "<?xml version=\"1.0\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope>"
                      "<d:exclusive/></d:lockscope><d:locktype><d:write/></d:locktype>"
                      "</d:lockinfo>")
                      .status,
                  423)
            << "the killed device held no lock";
    else
        ASSERT_TRUE(fs::exists(share_->docroot / "dav/killed/Korvane/manifest.lock.d"));

    Status written =
        std::unexpected(CoreError{ErrorKind::Network, "no pass read the manifest again", 0});
    do {
        auto device = open(url("/dav/killed"));
        // rclone removes a file whose upload broke off, so the manifest may be gone; while it is
        // being removed, a read of it can also break off. Such a pass fails and the next reads
        // again.
        auto read = device->get_object("manifest").wait();
        if (!read && read.error().kind != ErrorKind::NotFound) {
            ASSERT_EQ(GetParam(), "rclone") << read.error().detail;
            std::this_thread::sleep_for(200ms);
            continue;
        }
        written = device->put_manifest("after").wait();
        if (written || written.error().kind != ErrorKind::PreconditionFailed) break;
    } while (std::chrono::steady_clock::now() - killed < 30s);
    ASSERT_TRUE(written) << written.error().detail;
    const std::chrono::duration<double> after = std::chrono::steady_clock::now() - killed;
    std::printf("written again %.1f s after the kill\n", after.count());
    EXPECT_LT(after, 30s);
    EXPECT_EQ(read_file(manifest("killed")), "after");
}

// A lock another program ends while the upload runs can no longer be renewed; the upload stops
// before it lands, and the manifest on the server is the one before it.
TEST_P(WebdavLockLeases, AWriteWhoseLockWasTakenAwayStopsBeforeItLands) {
    if (GetParam() == "rclone") GTEST_SKIP() << "rclone lists no locks, so none can be ended";
    set_webdav_lock_timing_for_testing({.wait = 8s, .lease = 2s});
    ThrottleProxy slow(port(), 40'000);
    auto p = open(slow.url("/dav/taken"));
    ASSERT_TRUE(p->put_manifest("before").wait());
    ASSERT_TRUE(p->get_object("manifest").wait());
    std::thread outsider([&] {
        std::this_thread::sleep_for(1500ms);
        if (dav_lock())
            take_lock_away(p->root_collection());
        else
            EXPECT_TRUE(
                raw("DELETE", WebdavManifestLock::lock_collection(p->root_collection())).ok());
    });
    auto written = p->put_manifest(manifest_text(400'000, 'b')).wait();
    outsider.join();
    ASSERT_FALSE(written) << "the upload went on after its lock was gone";
    EXPECT_EQ(written.error().kind, ErrorKind::PreconditionFailed) << written.error().detail;
    EXPECT_EQ(read_file(manifest("taken")), "before");
}

// nginx grants every lock its own minute whatever is asked: a writer relies on that minute, not
// on the two it asked for.
TEST_P(WebdavLockLeases, AWriterReliesOnTheLeaseGrantedNotTheOneAsked) {
    if (!dav_lock()) GTEST_SKIP() << "a lock collection has no granted lease";
    set_webdav_lock_timing_for_testing({.wait = 2s, .lease = 120s});
    auto p = open(url("/dav/granted"));
    ASSERT_TRUE(p->write_guard());
    auto lock =
        WebdavManifestLock::acquire(p->connection(), p->root_collection(), WebdavLockKind::DavLock);
    ASSERT_TRUE(lock) << lock.error().detail;
    ASSERT_TRUE(*lock);
    EXPECT_LE((*lock)->remaining(), GetParam() == "nginx" ? 60s : 120s);
    EXPECT_GT((*lock)->remaining(), 30s);
}

// A lock collection is stale only once it has gone a whole lease without renewal: a slow writer
// that renews keeps it, one that stopped loses it.
TEST_P(WebdavLockLeases, ALockCollectionIsEndedOnlyAfterItsLease) {
    if (dav_lock()) GTEST_SKIP() << "this server's writers take a WebDAV LOCK";
    set_webdav_lock_timing_for_testing({.wait = 3s, .lease = 30s});
    const struct {
        std::chrono::seconds unrenewed;
        bool ended;
    } cases[] = {{15s, false}, {45s, true}};
    for (const auto& c : cases) {
        auto p = open(url("/dav/aged"));
        ASSERT_TRUE(p->put_manifest("one").wait() || p->get_object("manifest").wait());
        ASSERT_TRUE(p->get_object("manifest").wait());
        hold_lock(p->root_collection(), 0);
        age_lock_collection("aged", c.unrenewed);
        auto written = p->put_manifest("after " + std::to_string(c.unrenewed.count())).wait();
        EXPECT_EQ(written.has_value(), c.ended)
            << c.unrenewed.count() << "s: " << (written ? "written" : written.error().detail);
        if (!c.ended) give_back(p->root_collection(), {});
    }
}

// Devices that find one stale lock at the same moment end it together; only one of them then
// holds the new lock at a time.
TEST_P(WebdavLockLeases, DevicesEndingOneStaleLockTogetherNeverBothHoldIt) {
    if (dav_lock()) GTEST_SKIP() << "a WebDAV LOCK is ended by its own token only";
    set_webdav_lock_timing_for_testing({.wait = 15s, .lease = 2s});
    constexpr int kDevices = 4;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<WebdavProvider>> devices;
        for (int i = 0; i < kDevices; ++i) devices.push_back(open(url("/dav/together")));
        ASSERT_TRUE(devices[0]->write_guard());
        hold_lock(devices[0]->root_collection(), 0);
        age_lock_collection("together", 600s);
        std::atomic<int> holders{0}, most{0}, took{0};
        std::vector<std::thread> threads;
        for (auto& device : devices)
            threads.emplace_back([&, d = device.get()] {
                auto lock = WebdavManifestLock::acquire(d->connection(), d->root_collection(),
                                                        WebdavLockKind::Collection);
                if (!lock || !*lock) return;
                ++took;
                const int now = ++holders;
                most = std::max(most.load(), now);
                std::this_thread::sleep_for(300ms);
                --holders;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(most.load(), 1) << "round " << round;
        EXPECT_EQ(took.load(), kDevices) << "round " << round;
    }
}

}  // namespace
}  // namespace korvane::sync
