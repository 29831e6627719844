// The folder location's manifest swap under real contention: threads and processes on one
// folder, and locks left behind by writers that are gone.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "support/temp_folder.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/local/manifest_lock.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::read_file;
using korvane::testing::TempFolder;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Plain integers, because a child process can hand its result back only as an exit status; 0
// stands for the write that won.
constexpr int kLost = 1;
constexpr int kBroken = 2;

// 0 for a replaced manifest, kLost for PreconditionFailed, kBroken for anything else.
int outcome(const Status& put) {
    if (put) return 0;
    return put.error().kind == ErrorKind::PreconditionFailed ? kLost : kBroken;
}

// Exactly one writer must win and the other must be told that it lost. Two winners mean an
// overwritten manifest, two losers a swap that nobody completed, and kBroken on either side fails
// too. The file must then hold the winner's text for this very round.
void expect_one_winner(const TempFolder& dir, int round, int a, int b) {
    ASSERT_TRUE((a == 0 && b == kLost) || (a == kLost && b == 0))
        << "round " << round << ": " << a << " and " << b;
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"),
              fmt::format("round {} by {}", round, a == 0 ? 'a' : 'b'));
}

// A new manifest for each round, put in place at once (no flush: nothing here survives a crash).
void seed(const TempFolder& dir, int round) {
    korvane::testing::write_file(dir / "Korvane/seed", fmt::format("seed {}", round));
    fs::rename(dir / "Korvane/seed", dir / "Korvane/manifest.json");
}

TEST(LocalFolderSwap, TwoThreadsThatReadOneManifestNeverBothReplaceIt) {
    TempFolder dir;
    fs::create_directories(dir / "Korvane");
    for (int round = 0; round < 100; ++round) {
        seed(dir, round);
        // New providers each round, so no version remembered from the round before can decide the
        // outcome.
        LocalFolderProvider a(dir.path()), b(dir.path());
        // Both read the same seed before either writes. Without that, the later one could read the
        // other's manifest and rightly replace it.
        ASSERT_TRUE(a.get_object("manifest").wait());
        ASSERT_TRUE(b.get_object("manifest").wait());
        // Lets both threads go at the same moment, so that their writes really overlap.
        std::barrier start(2);
        int got_a = -1, got_b = -1;
        std::thread other([&] {
            start.arrive_and_wait();
            got_b = outcome(b.put_manifest(fmt::format("round {} by b", round)).wait());
        });
        start.arrive_and_wait();
        got_a = outcome(a.put_manifest(fmt::format("round {} by a", round)).wait());
        // got_b is written by the other thread and may be read only after the join.
        other.join();
        expect_one_winner(dir, round, got_a, got_b);
    }
}

// A child that reads the manifest, says so, waits for the word and then writes.
pid_t writer(const fs::path& root, char who, int round, int ready_fd, int go_fd) {
    // Only the parent returns from here. The child leaves through _exit on every path, so it runs
    // no destructors and does not delete the temporary folder that the parent is still using.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    LocalFolderProvider p(root);
    if (!p.get_object("manifest").wait()) ::_exit(kBroken);
    char byte = 'r';
    // The byte sent says that the manifest has been read; the child then blocks until the parent
    // sends a byte back.
    if (::write(ready_fd, &byte, 1) != 1 || ::read(go_fd, &byte, 1) != 1) ::_exit(kBroken);
    ::_exit(outcome(p.put_manifest(fmt::format("round {} by {}", round, who)).wait()));
}

int exit_code(pid_t pid) {
    int status = 0;
    // A child that was killed, or could not be waited for, gives -1. That matches neither a win
    // nor a loss, so expect_one_winner fails.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(LocalFolderSwap, TwoProcessesThatReadOneManifestNeverBothReplaceIt) {
    TempFolder dir;
    fs::create_directories(dir / "Korvane");
    for (int round = 0; round < 60; ++round) {
        seed(dir, round);
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t a = writer(dir.path(), 'a', round, ready[1], go[0]);
        const pid_t b = writer(dir.path(), 'b', round, ready[1], go[0]);
        char bytes[2];
        // Each child writes one byte to the shared pipe, so two single-byte reads mean that both
        // have read the manifest.
        const bool both_ready = ::read(ready[0], bytes, 1) == 1 && ::read(ready[0], bytes, 1) == 1;
        // One byte for each child in a single write, which releases them as close together as
        // possible.
        EXPECT_EQ(::write(go[1], "gg", 2), 2);
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        const int got_a = exit_code(a), got_b = exit_code(b);
        // Checked only after both children have been waited for, so a failed round leaves no
        // process behind.
        ASSERT_TRUE(both_ready);
        expect_one_winner(dir, round, got_a, got_b);
    }
}

// Plants a lock file as a vanished writer would leave it. Its access and modification times are
// set age_s seconds back, because a file written just now would otherwise look fresh.
void leave_lock(const fs::path& store, const std::string& text, std::int64_t age_s) {
    fs::create_directories(store);
    const fs::path lock = store / std::string(kManifestLockName);
    korvane::testing::write_file(lock, text);
    const struct timespec times[2] = {{::time(nullptr) - age_s, 0}, {::time(nullptr) - age_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The text form of a lock's record. lock_record("taker", 7, 0) gives the token t-7, host taker,
// pid 7 and time 0; the boot and pidns values are fixed.
std::string lock_record(std::string_view host, long pid, std::int64_t time_ms) {
    return fmt::format(
        "korvane-manifest-lock\ntoken=t-{}\nhost={}\nboot=b\npidns=n\npid={}\ntime={}\n", pid, host,
        pid, time_ms);
}

TEST(LocalFolderSwap, ALockLeftByAWriterThatIsGoneIsTakenOver) {
    const std::int64_t now_ms = ::time(nullptr) * 1000LL;
    struct Case {
        const char* what;
        std::string text;
        std::int64_t age_s;
    };
    // The first lock is old both in its record, by 3,600,000 ms, and by its file time, by 3600 s.
    // The empty one has only the file time to go by. The third looks current and can be given up
    // only because it stays unchanged.
    const Case cases[] = {
        {"another machine's lock from an hour ago", lock_record("far-away", 1, now_ms - 3'600'000),
         3600},
        {"an empty lock file from an hour ago (its writer died before writing)", "", 3600},
        {"a fresh lock that nobody changes for the whole bound", lock_record("far-away", 1, now_ms),
         0},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        leave_lock(dir / "Korvane", c.text, c.age_s);
        // The bound is cut to 300 ms, so the fresh lock is taken over after a short wait.
        LocalFolderProvider p(dir.path(), ManifestLockTiming{milliseconds(300)});
        EXPECT_TRUE(p.put_manifest("after the crash").wait()) << c.what;
        EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "after the crash") << c.what;
        EXPECT_FALSE(fs::exists(dir / "Korvane" / std::string(kManifestLockName))) << c.what;
        // The manifest must be the only entry left: neither the old lock nor a temporary file may
        // stay in the shared folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Korvane"), fs::directory_iterator()),
                  1)
            << c.what;
    }
}

TEST(LocalFolderSwap, ALockOfADeadProcessOnThisMachineIsTakenOverAtOnce) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    // Creates the store folder that the child needs, and leaves p with the version it must still
    // hold for the second write.
    ASSERT_TRUE(p.put_manifest("first").wait());
    // A child takes the lock the real way and dies holding it.
    const pid_t child = ::fork();
    if (child == 0) {
        auto held = ManifestLock::acquire(dir / "Korvane", {});
        // quick_exit runs no destructors, so held does not release the lock and the file stays
        // behind with the pid of a process that has ended.
        if (held) std::quick_exit(0);
        ::_exit(kBroken);
    }
    // Waiting also removes the child from the process table. Until then its pid would still exist
    // and the holder could pass for alive.
    ASSERT_EQ(exit_code(child), 0);
    ASSERT_TRUE(fs::exists(dir / "Korvane" / std::string(kManifestLockName)));
    // With the default 30-second bound this would wait; the dead holder is recognised instead.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.put_manifest("second").wait());
    // Ten seconds lie well above an immediate takeover and well below the 30-second bound, so a
    // slow machine passes but a full wait does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "second");
}

TEST(LocalFolderSwap, AHolderThatLostItsLockOrHeldItTooLongDoesNotReplace) {
    TempFolder dir;
    fs::create_directories(dir / "Korvane");
    {
        auto held = ManifestLock::acquire(dir / "Korvane", {});
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->confirm());
        // Puts another writer's record in the file, as if the lock had been taken over meanwhile.
        // confirm has to notice this, or the former holder would replace a manifest that is no
        // longer its to write.
        korvane::testing::write_file(dir / "Korvane" / std::string(kManifestLockName),
                                     lock_record("taker", 7, 0));
        EXPECT_EQ(held->confirm().error().kind, ErrorKind::PreconditionFailed);
    }
    // Released without removing the lock that is not its own.
    EXPECT_EQ(read_file(dir / "Korvane" / std::string(kManifestLockName)),
              lock_record("taker", 7, 0));
    // Removes the foreign record so that the next acquire starts without a lock in its way.
    fs::remove(dir / "Korvane" / std::string(kManifestLockName));
    auto slow = ManifestLock::acquire(dir / "Korvane", ManifestLockTiming{milliseconds(40)});
    ASSERT_TRUE(slow);
    // 60 ms is longer than the 40 ms bound. By then another writer may treat the lock as
    // abandoned, so confirm refuses although nobody has touched the file.
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(slow->confirm().error().kind, ErrorKind::PreconditionFailed);
}

}  // namespace
}  // namespace korvane::sync
