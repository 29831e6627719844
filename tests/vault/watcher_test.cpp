/*
 * Drives a vault watch with real changes on disk and checks the events it sends to the host, then
 * tests the table of self-writes without a running watch. WatcherTest prepares a small vault and
 * waits on the Recorder for payloads. Two replaceable inotify calls let a test hold back reads,
 * add events or refuse a folder. That a change is not reported is shown with a later one, the
 * sentinel, whose report means the earlier changes have been handled. The SelfWriteTable cases
 * supply their own times and so need no sleeping.
 */
#include "vault/watcher.hpp"

#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using testing::Event;
using ::testing::HasSubstr;
using testing::Recorder;
using testing::TempFolder;

// Holds the watch's reads of the kernel queue while closed, so that a burst of changes made
// meanwhile reaches the watch in one read, however slowly the test writes them.
class ReadGate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !closed_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
};

class WatcherTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        root = base / "vault";
        fs::create_directories(root / "Projects/attachments");
        write(root / "existing.md");
    }
    void TearDown() override {
        // The order matters. A read held at the gate must be let go before the watch is stopped,
        // the replaced calls refer to this fixture and stay until the watch has ended, and the
        // folder goes last.
        gate.open();
        stop_vault_watcher(watcher);
        set_inotify_calls_for_testing({});
        TempFolder::TearDown();
    }
    void start() { ASSERT_TRUE(watch_vault(watcher, *host, root)); }

    static auto change_naming(const std::string& rel) {
        // The quotes make this a match on a whole path: a.md is not found in "Sub/a.md". The name
        // is copied into the returned function, which may outlive the argument.
        return [rel](const Event& e) {
            return e.name == "vault-fs-change" &&
                   e.payload.find('"' + rel + '"') != std::string::npos;
        };
    }
    // Waits until an outside change of `rel` is reported and returns that payload.
    std::string reported(const std::string& rel) {
        // Searches from the first event, so a path reported earlier in the test matches again. The
        // text returned on a timeout makes a failed comparison readable.
        auto e = rec->wait_for(change_naming(rel));
        return e ? e->payload : std::string("<nothing reported>");
    }
    bool ever_named(const std::string& rel) {
        for (const Event& e : rec->snapshot())
            if (change_naming(rel)(e)) return true;
        return false;
    }

    // Reads through the gate; `after` may append events of its own to what the kernel gave.
    void read_through_gate(std::function<ssize_t(char*, ssize_t, std::size_t)> after = {}) {
        set_inotify_calls_for_testing(
            {{}, [this, after](int fd, void* buf, std::size_t size) -> ssize_t {
                 gate.pass();
                 const ssize_t len = ::read(fd, buf, size);
                 // Errors pass through unchanged. Otherwise `after` gets the buffer, the number of
                 // bytes filled and the capacity, and returns the new length.
                 if (!after || len < 0) return len;
                 return after(static_cast<char*>(buf), len, size);
             }});
    }

    // Whether `count` full refreshes have been sent, waiting up to five seconds.
    bool full_refreshes_reach(std::ptrdiff_t count) {
        std::unique_lock lock(rec->mutex);
        return rec->cv.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::ranges::count_if(rec->events, [](const Event& e) {
                       return e.payload == R"({"paths":[],"fullRefresh":true})";
                   }) >= count;
        });
    }

    fs::path root;
    ReadGate gate;
    VaultWatcher watcher;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
};

TEST_F(WatcherTest, OwnWritesAreSwallowedAndOutsideOnesReported) {
    start();
    write(root / "own.md", "mine");
    note_self_write(watcher, root / "own.md");
    // A write recorded and then overwritten by someone else before delivery is reported.
    write(root / "raced.md", "mine");
    note_self_write(watcher, root / "raced.md");
    // Moving the time by one second makes the file differ from its record, as a write by another
    // program would.
    fs::last_write_time(root / "raced.md",
                        fs::last_write_time(root / "raced.md") + std::chrono::seconds(1));
    // A deletion recorded after it happened swallows the deletion.
    fs::remove(root / "existing.md");
    note_self_write(watcher, root / "existing.md");

    // The exact comparison matters: own.md and existing.md changed in the same moment and could be
    // listed here too if their records had not swallowed them.
    EXPECT_EQ(reported("raced.md"), R"({"paths":["raced.md"],"fullRefresh":false})");
    write(root / "sentinel.md");
    reported("sentinel.md");
    EXPECT_FALSE(ever_named("own.md"));
    EXPECT_FALSE(ever_named("existing.md"));

    // The records were taken: the next outside changes of the same paths are reported.
    write(root / "own.md", "theirs");
    write(root / "existing.md", "back");
    EXPECT_THAT(reported("own.md"), HasSubstr("existing.md"));
}

TEST_F(WatcherTest, HiddenPathsAreNeverReported) {
    start();
    // At the root, attachments is ignored in either letter case, while the folder of that name
    // inside Projects is reported. write also creates the missing .korvane, .trash and attachments
    // folders, and the loop at the end shows that these bring no full refresh either.
    for (const char* rel : {".korvane/vault.json", ".trash/x.md", ".draft.md", "attachments/a.png",
                            "ATTACHMENTS/b.png", "Projects/.cache"})
        write(root / rel);
    write(root / "Projects/attachments/p.md");
    EXPECT_EQ(reported("Projects/attachments/p.md"),
              R"({"paths":["Projects/attachments/p.md"],"fullRefresh":false})");
    for (const Event& e : rec->snapshot())
        EXPECT_EQ(e.payload, R"({"paths":["Projects/attachments/p.md"],"fullRefresh":false})");
}

TEST_F(WatcherTest, FoldersLinkedFromOutsideAreNotWatched) {
    const fs::path outside = base / "outside";
    fs::create_directories(outside / "sub");
    // The link is in place before the watch starts, so the start must pass over it; if it were
    // followed, names such as linked/secret.md would be reported.
    fs::create_directory_symlink(outside, root / "linked");
    start();
    write(outside / "secret.md");
    write(outside / "sub" / "deeper.md");
    write(root / "sentinel.md");
    reported("sentinel.md");
    for (const Event& e : rec->snapshot())
        EXPECT_THAT(e.payload, ::testing::Not(HasSubstr("linked/")));
}

TEST_F(WatcherTest, FiftyPathsAreListedFiftyOneAskForAFullRefresh) {
    read_through_gate();
    start();
    gate.close();
    for (int i = 0; i < 50; ++i) write(root / ("a" + std::to_string(i) + ".md"));
    gate.open();
    auto listed = rec->wait_for([](const Event& e) { return e.name == "vault-fs-change"; });
    ASSERT_TRUE(listed);
    // a49.md comes last because the paths keep the order in which they changed; sorted by name,
    // a9.md would end the list.
    EXPECT_THAT(listed->payload, HasSubstr(R"("a49.md"],"fullRefresh":false})"));
    // 49 commas separate the 50 paths, and one more stands before fullRefresh.
    EXPECT_EQ(std::count(listed->payload.begin(), listed->payload.end(), ','), 50);

    const std::size_t seen = rec->count();
    gate.close();
    for (int i = 0; i < 51; ++i) write(root / ("b" + std::to_string(i) + ".md"));
    gate.open();
    auto full = rec->wait_for([](const Event& e) { return e.name == "vault-fs-change"; }, seen);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->payload, R"({"paths":[],"fullRefresh":true})");
}

// The kernel drops events when its queue overflows and says so once: the page rescans.
TEST_F(WatcherTest, AQueueOverflowIsLoggedAndAsksForAFullRefresh) {
    read_through_gate([](char* buf, ssize_t len, std::size_t size) -> ssize_t {
        inotify_event overflow{};
        overflow.wd = -1;
        overflow.mask = IN_Q_OVERFLOW;
        // Without room for one more event, the kernel's data is returned as it is. The added event
        // has no name, so it takes exactly the size of the struct.
        if (std::size_t(len) + sizeof overflow > size) return len;
        std::memcpy(buf + len, &overflow, sizeof overflow);
        return len + ssize_t(sizeof overflow);
    });
    start();
    ::testing::internal::CaptureStderr();
    write(root / "lost.md");
    auto full = rec->wait_for([](const Event& e) {
        return e.name == "vault-fs-change" && e.payload == R"({"paths":[],"fullRefresh":true})";
    });
    // The capture ends once the refresh has arrived, so the message has to be logged before the
    // refresh is sent.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(full);
    EXPECT_THAT(logged, HasSubstr("Watch error: Overflow: the kernel's event queue overflowed\n"));
    for (const Event& e : rec->snapshot()) EXPECT_NE(e.name, "vault-watch-error");
}

// A new folder past the limit of watches is reported to the page once, and the rest still works.
TEST_F(WatcherTest, TheVaultFolderMovedAwayAsksOnceForAFullRefresh) {
    start();
    ::testing::internal::CaptureStderr();
    fs::rename(root, base / "moved");
    EXPECT_TRUE(full_refreshes_reach(1));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(logged, HasSubstr("Watch error: The vault folder was moved or deleted\n"));
    // An inotify watch follows the folder itself, not its path, so one left in place would still
    // see this write. The pause gives a second report time to appear before the count.
    write(base / "moved/later.md");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(std::ranges::count_if(rec->snapshot(),
                                    [](const Event& e) { return e.name == "vault-fs-change"; }),
              1);
}

TEST_F(WatcherTest, TheLimitOfWatchesIsReportedOnce) {
    set_inotify_calls_for_testing({[](int fd, const fs::path& dir, std::uint32_t mask) {
                                       if (dir.filename() == "Deep") {
                                           // inotify_add_watch fails this way when the user's
                                           // limit of watches is reached. Folders with other names
                                           // go to the real call.
                                           errno = ENOSPC;
                                           return -1;
                                       }
                                       return ::inotify_add_watch(fd, dir.c_str(), mask);
                                   },
                                   {}});
    start();
    ::testing::internal::CaptureStderr();
    fs::create_directories(root / "Deep");
    auto error = rec->wait_for([](const Event& e) { return e.name == "vault-watch-error"; });
    // The report and the folder change each ask for a full refresh; a second refused folder is
    // one more folder change, and would bring one more report. Then a change is still listed.
    EXPECT_TRUE(full_refreshes_reach(2));
    fs::create_directories(root / "Projects/Deep");
    EXPECT_TRUE(full_refreshes_reach(3));
    write(root / "after.md");
    const std::string after = reported("after.md");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(error);
    const std::string text = "I/O error: Failed to watch vault " + root.native() +
                             ": No space left on device (os error 28)";
    EXPECT_EQ(error->payload, '"' + text + '"');
    EXPECT_THAT(logged, HasSubstr("Watch error: " + text + "\n"));
    EXPECT_EQ(after, R"({"paths":["after.md"],"fullRefresh":false})");
    const auto events = rec->snapshot();
    EXPECT_EQ(std::ranges::count(events, std::string("vault-watch-error"), &Event::name), 1);
}

TEST_F(WatcherTest, AFolderChangeIsAFullRefreshAndNewFoldersAreWatched) {
    start();
    fs::create_directories(root / "New");
    auto full = rec->wait_for([](const Event& e) { return e.name == "vault-fs-change"; });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->payload, R"({"paths":[],"fullRefresh":true})");
    // Written only after the refresh has arrived, by which time New must be under watch.
    write(root / "New/inside.md");
    EXPECT_EQ(reported("New/inside.md"), R"({"paths":["New/inside.md"],"fullRefresh":false})");
}

TEST_F(WatcherTest, ARootThatCannotBeWatchedIsReportedToThePage) {
    start_vault_watcher(*host, watcher, base / "missing");
    auto error = rec->wait_for([](const Event& e) { return e.name == "vault-watch-error"; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload, "\"I/O error: Failed to watch vault " + (base / "missing").native() +
                                  ": No such file or directory (os error 2)\"");
    EXPECT_FALSE(vault_watcher_running(watcher));
}

// Records made at chosen times: `at(s)` is `s` seconds after a fixed start.
struct SelfWrites {
    VaultWatcher w;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void record(const char* path, int seconds) {
        // Nothing exists at the paths used here, and std::nullopt records that. Only recording is
        // given a time; taking has no such argument.
        record_self_write(*w.self_writes, normalize_watch_path(path), std::nullopt,
                          start + std::chrono::seconds(seconds));
    }
    bool take(const char* path) { return take_self_write(w, path); }
};

TEST(SelfWriteTable, OldRecordsArePrunedOnlyWhenAnotherIsAdded) {
    SelfWrites t;
    t.record("/tmp/korvane-none/a.md", 0);
    // Taking does not look at a record's age, and the different letter case still matches because
    // paths are normalised.
    EXPECT_TRUE(t.take("/tmp/korvane-none/A.md")) << "a stale record still swallows";
    EXPECT_FALSE(t.take("/tmp/korvane-none/a.md")) << "taken once";

    t.record("/tmp/korvane-none/a.md", 1);
    // Adding b.md at 11 s drops a.md, recorded at 1 s: an age of exactly 10 s is already too old.
    t.record("/tmp/korvane-none/b.md", 11);
    EXPECT_FALSE(t.take("/tmp/korvane-none/a.md")) << "10 s old when b was added";
    EXPECT_TRUE(t.take("/tmp/korvane-none/b.md"));
}

TEST(SelfWriteTable, ARecordMadeAgainLivesFromItsLastRecording) {
    SelfWrites t;
    t.record("/tmp/korvane-none/again.md", 0);
    t.record("/tmp/korvane-none/again.md", 5);
    // Taken and recorded anew: the first recording's expiry must not drop the new one.
    t.record("/tmp/korvane-none/taken.md", 0);
    EXPECT_TRUE(t.take("/tmp/korvane-none/taken.md"));
    t.record("/tmp/korvane-none/taken.md", 8);
    // At 12 s the first recordings, from 0 s, have expired, but the latest ones, from 5 s and 8 s,
    // are only 7 s and 4 s old, so both records stay.
    t.record("/tmp/korvane-none/late.md", 12);
    EXPECT_TRUE(t.take("/tmp/korvane-none/again.md"));
    EXPECT_TRUE(t.take("/tmp/korvane-none/taken.md"));
    t.record("/tmp/korvane-none/later.md", 15);
    t.record("/tmp/korvane-none/again.md", 16);
    // At 25 s later.md is exactly 10 s old and goes, while again.md is 9 s old and stays.
    t.record("/tmp/korvane-none/last.md", 25);
    EXPECT_FALSE(t.take("/tmp/korvane-none/later.md")) << "expired at 25 s";
    EXPECT_TRUE(t.take("/tmp/korvane-none/again.md")) << "recorded again at 16 s";
}

TEST(SelfWriteTable, ExpiredRecordsLeaveNothingBehind) {
    SelfWrites t;
    // The times run 0, 1, 2, 0 and so on, so the records are not added in order of age. At 12 s
    // they are 10 to 12 s old and go, except n0.md, which is recorded again at 5 s.
    for (int i = 0; i < 1000; ++i)
        t.record(("/tmp/korvane-none/n" + std::to_string(i) + ".md").c_str(), i % 3);
    t.record("/tmp/korvane-none/n0.md", 5);
    t.record("/tmp/korvane-none/fresh.md", 12);
    std::lock_guard lock(t.w.self_writes->mutex);
    EXPECT_EQ(t.w.self_writes->entries.size(), 2u);
    // The outdated place of n0.md in order must be gone as well, or repeated recordings would make
    // it grow.
    EXPECT_EQ(t.w.self_writes->order.size(), 2u);
}

}  // namespace
}  // namespace korvane::vault
