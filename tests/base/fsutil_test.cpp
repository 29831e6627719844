/*
 * These tests run the file operations against real temporary folders and check both the result and
 * what is left on disk afterwards. They cover replacing a file through a temporary one, moving
 * without overwriting, finishing a move that was cut short, writing whole files, and two sort
 * orders. Situations that are hard to stage come from outside: the immutable flag stands for a
 * locked file, a second file system for a failing rename, a recording clock for real waiting, and
 * test switches for flushes and a refused kernel flag. Flags and switches outlive a failed
 * assertion, so they are put back before any assertion that can end the test.
 */
#include "base/fs/fsutil.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/fs/flush_probe.hpp"
#include "base/runtime.hpp"
#include "base/text/utf8.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using testing::read_file;
// The immutable flag makes the kernel refuse renames over a file even for root, which is how a
// file held by another program looks to these tests.
using testing::set_immutable;
using testing::TempFolder;
using testing::write_file;

// Hidden files are listed too, so a leftover temporary, backup or intent file makes a comparison
// fail. The sort is needed because a directory is read in no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// Looks at the name itself without following a link. An equal inode number before and after a move
// shows that the file was moved and not copied.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

// A second file system for cross-device cases, when the machine has one.
std::optional<fs::path> other_device_base(const fs::path& here) {
    struct stat a {
    }, b{};
    // Different device numbers mean that a rename between the two places fails. If both lie on one
    // device the cross-device cases could not arise, so no base is returned.
    if (::stat("/dev/shm", &b) != 0 || ::stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        return std::nullopt;
    // The caller makes its own folder there, so being able to look at it is not enough.
    if (::access("/dev/shm", W_OK) != 0) return std::nullopt;
    return fs::path("/dev/shm");
}

TEST(FsReplace, CreatesOrReplacesTargetWithoutLeavingFiles) {
    TempFolder dir;
    write_file(dir / "t1", "new");
    ASSERT_TRUE(fs_replace(dir / "t1", dir / "note.md"));
    EXPECT_EQ(read_file(dir / "note.md"), "new");

    write_file(dir / "t2", "newer");
    ASSERT_TRUE(fs_replace(dir / "t2", dir / "note.md"));
    EXPECT_EQ(read_file(dir / "note.md"), "newer");
    // Shows that both temporary files are gone and that no backup stayed behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.md"});
}

// A crash of the machine is not something a test can stage, so the flushes a durable write
// depends on are counted instead: the temporary file's before it takes the target's name, the
// folder's after, both before success is reported.
TEST(FsReplace, AtomicWriteFlushesTheFileThenItsFolderBeforeSucceeding) {
    TempFolder dir;
    write_file(dir / "note.md", "old");
    struct Flush {
        FlushKind kind;
        fs::path path;
        std::string target_then;
        bool operator==(const Flush&) const = default;
    };
    std::vector<Flush> flushes;
    // Reading the target at the moment of each flush tells on which side of the rename the flush
    // happened. The probe refers to local variables of this test, so it must be removed before
    // they go out of scope.
    set_flush_probe_for_testing([&](FlushKind kind, const fs::path& path) {
        flushes.push_back({kind, path, read_file(dir / "note.md")});
    });
    const Status written = write_file_atomic(dir / "note.md", "new");
    // Comes before the assertions, since a failing ASSERT would leave the test with the probe
    // still set.
    set_flush_probe_for_testing(nullptr);
    ASSERT_TRUE(written);
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0].kind, FlushKind::File);
    EXPECT_EQ(flushes[0].path.parent_path(), dir.path());
    EXPECT_NE(flushes[0].path.filename(), "note.md");
    // The file flush saw "old" in the target and the folder flush saw "new", so the rename lies
    // between them. The reverse order could give the name to contents that are not yet on disk.
    EXPECT_EQ(flushes[0].target_then, "old");
    EXPECT_EQ(flushes[1], (Flush{FlushKind::Folder, dir.path(), "new"}));
}

TEST(FsReplace, RefusesFolderTargetAndLeavesItAlone) {
    TempFolder dir;
    fs::create_directory(dir / "notes");
    write_file(dir / "notes" / "a.md", "keep");
    write_file(dir / "temp", "new");

    const Status status = fs_replace(dir / "temp", dir / "notes");
    ASSERT_FALSE(status);
    EXPECT_EQ(
        status.error(),
        (CoreError{ErrorKind::Io, "Failed to replace file: Is a directory (os error 21)", 0}));
    EXPECT_EQ(read_file(dir / "notes" / "a.md"), "keep");
    // The temporary file is gone although the call failed: fs_replace uses up its source either
    // way, so a caller cannot try again with the same file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes"});
}

TEST(FsReplace, CrossDeviceFailureRestoresTargetAndReplacesStaleBackup) {
    TempFolder dir;
    const auto other = other_device_base(dir.path());
    if (!other) KORVANE_SKIP_OR_FAIL_IN_CI("no second file system");
    TempFolder far(*other);
    write_file(dir / "note.md", "old");
    // Stands for a backup left by an earlier interrupted replace. The backup name depends on the
    // target alone, so the fallback meets this file and must get past it.
    write_file(dir / ".note.md.bak.tmp", "stale backup");
    write_file(far / "temp", "new");

    const Status status = fs_replace(far / "temp", dir / "note.md");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().detail,
              "Failed to replace file: Invalid cross-device link (os error 18)");
    // The target has to read "old", not "stale backup", which proves that the backup restored was
    // the one made in this call.
    EXPECT_EQ(read_file(dir / "note.md"), "old");
    EXPECT_FALSE(fs::exists(far / "temp"));
    // The fallback took the backup name over and renamed it back.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.md"});
}

TEST(FsReplace, TargetThatStaysLockedFailsAfterRetries) {
    TempFolder dir;
    write_file(dir / "note.md", "old");
    write_file(dir / "temp", "new");
    if (!set_immutable(dir / "note.md", true))
        KORVANE_SKIP_OR_FAIL_IN_CI("immutable flag unsupported");

    const Status status = fs_replace(dir / "temp", dir / "note.md");
    // Cleared before the assertions, because an immutable file can be neither deleted nor renamed
    // and would keep the temporary folder from being removed.
    set_immutable(dir / "note.md", false);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().detail,
              "Failed to replace file: Operation not permitted (os error 1)");
    EXPECT_EQ(read_file(dir / "note.md"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.md"});
}

TEST(FsReplace, TargetLockedForAMomentIsReplacedByARetry) {
    TempFolder dir;
    write_file(dir / "note.md", "old");
    write_file(dir / "temp", "new");
    if (!set_immutable(dir / "note.md", true))
        KORVANE_SKIP_OR_FAIL_IN_CI("immutable flag unsupported");
    // Waits of 40 and 80 ms, as recorded by the RecordingClock tests, put the second retry about
    // 120 ms after the start. The file is freed at about 100 ms, so that retry is the first that
    // can succeed.
    std::thread unlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        set_immutable(dir / "note.md", false);
    });
    const Status status = fs_replace(dir / "temp", dir / "note.md");
    // Must come before the assertion: leaving the test with a joinable thread would end the whole
    // program.
    unlock.join();
    ASSERT_TRUE(status) << status.error().detail;
    EXPECT_EQ(read_file(dir / "note.md"), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.md"});
}

// Records every wait instead of waiting, and lets the test act at each one.
class RecordingClock final : public Clock {
  public:
    // Called after each recorded wait with the number of waits so far, starting at 1, so a test
    // can change the disk just before the next attempt.
    std::function<void(std::size_t)> on_wait;
    std::vector<std::chrono::milliseconds> waits;

    Timestamp now() const override { return Timestamp{}; }
    MonoTime monotonic() const override { return mono_; }
    void wait_until(const std::shared_ptr<detail::WaitCell>&, std::unique_lock<std::mutex>&,
                    MonoTime deadline) override {
        // Stepping the time to the deadline before returning makes the caller see the wait as
        // over. The next wait is then measured from there, so each entry is one pause and not a
        // running total.
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - mono_));
        mono_ = deadline;
        if (on_wait) on_wait(waits.size());
    }

  private:
    MonoTime mono_{};
};

TEST(FsReplace, RetriesAfter40To320MillisecondsThenGivesUp) {
    TempFolder dir;
    write_file(dir / "note.md", "old");
    write_file(dir / "temp", "new");
    if (!set_immutable(dir / "note.md", true)) GTEST_SKIP() << "immutable flag unsupported";
    RecordingClock clock;
    const Status status = fs_replace(dir / "temp", dir / "note.md", clock);
    set_immutable(dir / "note.md", false);

    using std::chrono::milliseconds;
    // Each pause doubles the one before, 600 ms in all, which bounds how long a caller is held up
    // by a file that stays locked.
    EXPECT_EQ(clock.waits, (std::vector<milliseconds>{milliseconds(40), milliseconds(80),
                                                      milliseconds(160), milliseconds(320)}));
    ASSERT_FALSE(status);
    EXPECT_EQ(read_file(dir / "note.md"), "old");
}

TEST(FsReplace, RetryThatSucceedsStopsWaiting) {
    TempFolder dir;
    write_file(dir / "note.md", "old");
    write_file(dir / "temp", "new");
    if (!set_immutable(dir / "note.md", true)) GTEST_SKIP() << "immutable flag unsupported";
    RecordingClock clock;
    // The file is freed during the second wait, so the attempt after 80 ms succeeds and no wait of
    // 160 ms may be recorded.
    clock.on_wait = [&](std::size_t n) {
        if (n == 2) set_immutable(dir / "note.md", false);
    };
    const Status status = fs_replace(dir / "temp", dir / "note.md", clock);
    // Does no harm when the flag is already off, and frees the file if the second wait never came.
    set_immutable(dir / "note.md", false);

    ASSERT_TRUE(status) << status.error().detail;
    using std::chrono::milliseconds;
    EXPECT_EQ(clock.waits, (std::vector<milliseconds>{milliseconds(40), milliseconds(80)}));
    EXPECT_EQ(read_file(dir / "note.md"), "new");
}

TEST(FsReplace, TemporaryAndBackupNamesFitTheNameLimit) {
    TempFolder dir;
    // 85 three-byte characters: a valid 255-byte name that leaves no room for any suffix.
    std::string longest;
    for (int i = 0; i < 85; ++i) longest += "\xE6\xBC\xA2";
    // Keeps 84 of the 85 characters, 252 bytes, and adds three letters, which again makes 255. The
    // two long names differ only in the part that has to be cut off.
    const std::string other = longest.substr(0, 252) + "xyz";
    for (const std::string& name : {longest, other, std::string("Plan.md")}) {
        const std::string backup = fs_replace_backup_path(dir / name).filename();
        const std::string temp = temp_path_beside(dir / name).filename();
        EXPECT_LE(backup.size(), kMaxNameBytes);
        EXPECT_LE(temp.size(), kMaxNameBytes);
        // A cut at a fixed byte could split a three-byte character, so the names must stay valid
        // UTF-8 after shortening.
        EXPECT_TRUE(is_valid_utf8(backup) && is_valid_utf8(temp));
        EXPECT_TRUE(backup.starts_with('.') && backup.ends_with(".bak.tmp"));
        EXPECT_TRUE(temp.starts_with('.') && temp.ends_with(".tmp"));
    }
    // Cut names keep apart the backups of names that share the part that fits.
    EXPECT_NE(fs_replace_backup_path(dir / longest), fs_replace_backup_path(dir / other));
    EXPECT_EQ(temp_path_beside(dir / "Plan.md").filename().native().size(), 7u + 42u);

    // Runs the whole path with the longest name, where simply adding a suffix would make the
    // system refuse the temporary file.
    write_file(dir / longest, "old");
    ASSERT_TRUE(write_file_atomic(dir / longest, "new"));
    EXPECT_EQ(read_file(dir / longest), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{longest});
}

TEST(FsReplace, BackupNameDependsOnTargetAlone) {
    // The same target gives the same backup name each time, unlike a random one. A name that is
    // not valid UTF-8, or an empty one as after the trailing slash in "/v/dir/", is replaced by
    // "file".
    EXPECT_EQ(fs_replace_backup_path("/v/notes/Plan.md"), fs::path("/v/notes/.Plan.md.bak.tmp"));
    EXPECT_EQ(fs_replace_backup_path("/v/bad\xFF"), fs::path("/v/.file.bak.tmp"));
    EXPECT_EQ(fs_replace_backup_path("/v/dir/"), fs::path("/v/dir/.file.bak.tmp"));
}

TEST(MoveByHardLink, FileKeepsItsIdentity) {
    TempFolder dir;
    write_file(dir / "a.md", "text");
    const ino_t before = inode_of(dir / "a.md");
    ASSERT_TRUE(move_by_hard_link(dir / "a.md", dir / "b.md"));
    EXPECT_FALSE(fs::exists(dir / "a.md"));
    EXPECT_EQ(inode_of(dir / "b.md"), before);
    EXPECT_EQ(read_file(dir / "b.md"), "text");
}

TEST(MoveByHardLink, FoldersAndLinksMoveByRename) {
    TempFolder dir;
    // Linux allows no hard links to folders, so a folder can only be moved by renaming it.
    fs::create_directory(dir / "folder");
    write_file(dir / "folder" / "n.md", "x");
    ASSERT_TRUE(move_by_hard_link(dir / "folder", dir / "moved"));
    EXPECT_EQ(read_file(dir / "moved" / "n.md"), "x");

    // The link itself moves and its relative text stays as written; the file it points to is not
    // touched.
    fs::create_symlink("moved/n.md", dir / "link");
    ASSERT_TRUE(move_by_hard_link(dir / "link", dir / "link2"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(fs::read_symlink(dir / "link2"), fs::path("moved/n.md"));
}

TEST(MoveByHardLink, ExistingDestinationIsNeverReplaced) {
    struct Case {
        const char* name;
        bool source_is_folder;
        bool destination_is_folder;
    };
    // An ordinary rename would silently replace a file by a file and an empty folder by a folder,
    // so those two cases show that the check is made by the move itself.
    const Case cases[] = {
        {"file onto file", false, false},
        {"file onto folder", false, true},
        {"folder onto empty folder", true, true},
        {"folder onto file", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path src = dir / "src", dst = dir / "dst";
        // The cast gives both branches of the conditional the type void, as the language requires
        // when one of them is void.
        c.source_is_folder ? (void)fs::create_directory(src) : write_file(src, "source");
        c.destination_is_folder ? (void)fs::create_directory(dst) : write_file(dst, "dest");

        const Status status = move_by_hard_link(src, dst);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), (CoreError{ErrorKind::AlreadyExists,
                                             "Destination already exists: " + dst.native(), 0}));
        EXPECT_TRUE(fs::exists(src));
        EXPECT_EQ(fs::is_directory(dst), c.destination_is_folder);
        if (!c.destination_is_folder) {
            EXPECT_EQ(read_file(dst), "dest");
        }
    }
}

TEST(MoveByHardLink, DanglingLinkAtDestinationCountsAsTaken) {
    TempFolder dir;
    fs::create_directory(dir / "src");
    // A check that follows links would call this name free, because its target does not exist. The
    // name is taken all the same, and the link has to survive.
    fs::create_symlink(dir / "nowhere", dir / "dst");
    const Status status = move_by_hard_link(dir / "src", dir / "dst");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, ErrorKind::AlreadyExists);
    EXPECT_TRUE(fs::is_symlink(dir / "dst"));
}

TEST(MoveByHardLink, FailedRenameMovesNothing) {
    TempFolder dir;
    const Status missing = move_by_hard_link(dir / "gone", dir / "dst");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              (CoreError{ErrorKind::Io,
                         "Failed to rename '" + (dir / "gone").native() + "' to '" +
                             (dir / "dst").native() + "': No such file or directory (os error 2)",
                         0}));

    const auto other = other_device_base(dir.path());
    if (!other) KORVANE_SKIP_OR_FAIL_IN_CI("no second file system");
    TempFolder far(*other);
    write_file(dir / "a.md", "text");
    // Neither a link nor a rename can cross file systems, and the move does not fall back to
    // copying. The source must stay whole and nothing may appear at the destination.
    const Status cross = move_by_hard_link(dir / "a.md", far / "a.md");
    ASSERT_FALSE(cross);
    EXPECT_EQ(cross.error().kind, ErrorKind::Io);
    EXPECT_TRUE(cross.error().detail.ends_with("Invalid cross-device link (os error 18)"));
    EXPECT_EQ(read_file(dir / "a.md"), "text");
    EXPECT_FALSE(fs::exists(far / "a.md"));
}

// A folder created at the destination by someone else while the move runs must survive:
// either the move wins the name or it fails and the other folder stays as it was.
TEST(MoveByHardLink, DestinationCreatedDuringMoveIsKept) {
    TempFolder dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    // Which side wins depends on timing, so many rounds are run to give both outcomes a chance.
    // Either one passes; only a mixture of the two fails.
    for (int round = 0; round < 2000; ++round) {
        fs::remove_all(dst);
        fs::create_directory(src);
        write_file(src / "mine.md", "mine");
        // The other thread spins on this flag, so once it is running its mkdir starts close to the
        // move instead of after the delay of starting a thread.
        std::atomic<bool> go{false};
        bool other_created = false;
        std::thread other([&] {
            while (!go.load()) {
            }
            // mkdir returns 0 only if it made the folder itself, so this says who got the name
            // first. The plain bool is read after join, which makes the write visible.
            other_created = ::mkdir(dst.c_str(), 0755) == 0;
        });
        go = true;
        const Status moved = move_by_hard_link(src, dst);
        other.join();
        SCOPED_TRACE(round);
        if (other_created) {
            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error().kind, ErrorKind::AlreadyExists);
            // The other folder must be empty still: the file was not moved into it, and below it
            // is found at the source.
            EXPECT_TRUE(fs::is_empty(dst));
            EXPECT_TRUE(fs::exists(src / "mine.md"));
            // The lost round leaves the source in place, so it is cleared for the next one.
            fs::remove_all(src);
        } else {
            ASSERT_TRUE(moved) << moved.error().detail;
            EXPECT_EQ(read_file(dst / "mine.md"), "mine");
        }
    }
}

// On a file system that refuses RENAME_NOREPLACE, files move in two steps and leave nothing
// behind; existing destinations still win.
TEST(MoveByHardLink, TwoStepMoveWhereNoReplaceIsRefused) {
    TempFolder dir;
    // The switch outlasts this test unless it is turned off again, so the checks up to that point
    // use EXPECT, which carries on after a failure, and not ASSERT.
    set_noreplace_refused_for_testing(true);
    write_file(dir / "a.md", "a");
    const ino_t before = inode_of(dir / "a.md");
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(move_by_hard_link(dir / "a.md", dir / "sub" / "b.md"));
    // The same inode shows that the two steps link and unlink the file rather than copy it.
    EXPECT_EQ(inode_of(dir / "sub" / "b.md"), before);
    write_file(dir / "c.md", "c");
    EXPECT_EQ(move_by_hard_link(dir / "c.md", dir / "sub" / "b.md").error().kind,
              ErrorKind::AlreadyExists);
    // A folder cannot take the link step, yet it still has to move while the switch is on.
    EXPECT_TRUE(move_by_hard_link(dir / "sub", dir / "moved"));
    set_noreplace_refused_for_testing(false);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"c.md", "moved"}));
    EXPECT_EQ(names_in(dir / "moved"), std::vector<std::string>{"b.md"});
    EXPECT_EQ(read_file(dir / "c.md"), "c");
}

TEST(MoveByHardLink, InterruptedTwoStepMoveIsFinishedInsideTheRootOnly) {
    TempFolder dir;
    const fs::path root = dir / "vault";
    fs::create_directories(root / "sub");
    // Writes a record as a crash would leave it: a header line, then the old and the new name,
    // each ended by a zero byte. Both names are relative to the folder that holds the record, so
    // "../a.md" in sub means a.md in the root.
    auto record = [](const fs::path& at, std::string from, std::string to) {
        write_file(at, std::string("korvane-move 1\n") + from + '\0' + to + '\0');
    };
    // Cut off after the link: both names hold the file; the old one goes.
    write_file(root / "a.md", "a");
    fs::create_hard_link(root / "a.md", root / "sub" / "a.md");
    record(root / "sub" / ".move-1.intent", "../a.md", "a.md");
    // Cut off before the link: nothing moved, nothing changes.
    write_file(root / "b.md", "b");
    record(root / "sub" / ".move-2.intent", "../b.md", "b.md");
    // A record naming a file outside the vault is dropped without touching it.
    write_file(dir / "outside.md", "o");
    // The link makes this look just like the first case, a move cut off after linking. Only the
    // check against the root keeps outside.md from being removed as the old name.
    fs::create_hard_link(dir / "outside.md", root / "sub" / "o.md");
    record(root / "sub" / ".move-3.intent", "../../outside.md", "o.md");

    // The names are collected before the loop, so records removed along the way do not disturb the
    // listing.
    for (const auto& name : names_in(root / "sub"))
        if (is_move_intent_name(name)) finish_move_intent(root / "sub" / name, root);
    // a.md has left the root, b.md is still there, and no record remains in sub, whether it was
    // finished, had nothing to do or was refused.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"b.md", "sub"}));
    EXPECT_EQ(names_in(root / "sub"), (std::vector<std::string>{"a.md", "o.md"}));
    EXPECT_EQ(read_file(dir / "outside.md"), "o");
}

TEST(WholeFileWriters, NewFileNeverOpensAnExistingName) {
    TempFolder dir;
    ASSERT_TRUE(write_new_file(dir / "a", "one"));
    EXPECT_EQ(read_file(dir / "a"), "one");

    const Status again = write_new_file(dir / "a", "two");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "File exists (os error 17)");
    EXPECT_EQ(read_file(dir / "a"), "one");

    // The link points to a file that does not exist. Following it would create that file, so the
    // link must count as a taken name.
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_FALSE(write_new_file(dir / "link", "x"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(WholeFileWriters, AtomicWriteReplacesAndCleansUp) {
    TempFolder dir;
    write_file(dir / "config.json", "{}");
    ASSERT_TRUE(write_file_atomic(dir / "config.json", "{\"a\":1}"));
    EXPECT_EQ(read_file(dir / "config.json"), "{\"a\":1}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});

    // A temporary name that is taken is never written into, and the target stays.
    write_file(dir / ".taken.tmp", "someone else's");
    // Here the caller chooses the temporary name. Cleaning up after the failure must not delete
    // that file, since this call did not create it.
    EXPECT_FALSE(write_file_replacing(dir / ".taken.tmp", dir / "config.json", "x"));
    EXPECT_EQ(read_file(dir / ".taken.tmp"), "someone else's");
    EXPECT_EQ(read_file(dir / "config.json"), "{\"a\":1}");
}

TEST(Orderings, LongestFirstKeepsTiesInOrder) {
    std::vector<std::string> paths = {"a", "a/b/c", "x/y", "a/b", "q/r"};
    sort_longest_first(paths);
    // Three paths have length 3 and keep their given order: "x/y", "a/b", "q/r". An unstable sort
    // could swap them.
    EXPECT_EQ(paths, (std::vector<std::string>{"a/b/c", "x/y", "a/b", "q/r", "a"}));

    // Characters, not bytes: three CJK characters are shorter than four letters.
    std::vector<std::u32string> terms = {U"abcd", U"\u6f22\u5b57\u6f22", U"abcdefghi", U"wxyz"};
    sort_longest_first(terms);
    EXPECT_EQ(terms,
              (std::vector<std::u32string>{U"abcdefghi", U"abcd", U"wxyz", U"\u6f22\u5b57\u6f22"}));

    std::vector<std::string> empty;
    sort_longest_first(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Orderings, DeletionTimeOldestFirstLastOfEqualWins) {
    struct Item {
        int listed;
        std::int64_t deleted_at;
    };
    // Items 1 and 2 share the time 300 and must stay in listed order, so the later one ends up at
    // the back. The negative time sorts before the others like any smaller number.
    std::vector<Item> items = {{0, 100}, {1, 300}, {2, 300}, {3, 200}, {4, -5}};
    sort_by_deletion_time(items);
    std::vector<int> order;
    for (const Item& item : items) order.push_back(item.listed);
    EXPECT_EQ(order, (std::vector<int>{4, 0, 3, 1, 2}));
    EXPECT_EQ(items.back().listed, 2);
}

}  // namespace
}  // namespace korvane
