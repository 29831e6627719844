/*
 * Moves files and folders to the desktop trash, lists them and restores them, all on real folders.
 * A trashed item lies in "files" and its record, named after it with .trashinfo added, in "info";
 * the tests look at both as well as at the returned values. TrashHome redirects HOME and
 * XDG_DATA_HOME into a temporary folder, so it must be built before the first trash call. The last
 * test works on a second file system, whose trash lies outside that folder and needs its own
 * cleanup.
 */
#include "os/os_trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane::os {
namespace {

using korvane::testing::read_file;
using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

// A home whose trash lives in the test's own folder.
struct TrashHome {
    // Declared first because both environment values are built from its path.
    TempFolder root;
    ScopedEnv home{"HOME", root.path().native()};
    ScopedEnv data{"XDG_DATA_HOME", (root / "data").native()};
    fs::path trash() const { return root / "data" / "Trash"; }
    // May be called repeatedly: create_directories accepts a folder that already exists.
    fs::path vault() const {
        fs::create_directories(root / "vault");
        return root / "vault";
    }
};

TEST(OsTrash, MoveInWritesRecordAndListsItem) {
    TrashHome t;
    const fs::path note = t.vault() / "a b%,\xC3\xBC.md";
    write_file(note, "text");
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(move_to_os_trash(note));

    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(read_file(t.trash() / "files" / note.filename()), "text");
    const std::string record =
        read_file(t.trash() / "info" / (note.filename().native() + ".trashinfo"));
    // The name is percent-encoded byte by byte: space is %20, the percent sign %25, the comma %2C,
    // and the two UTF-8 bytes of the last letter %C3%BC. Slashes stay as they are. Only the
    // beginning is compared, because the date after it changes with each run.
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + (t.vault()).native() +
                                   "/a%20b%25%2C%C3%BC.md\nDeletionDate="))
        << record;
    struct stat st {};
    ASSERT_EQ(::stat(t.trash().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the trash folder is open to
    // its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((t.trash() / "info" / (note.filename().native() + ".trashinfo")).c_str(), &st),
              0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The path given here no longer exists, yet it must still lead to the right trash.
    auto items = list_os_trash(note);
    ASSERT_TRUE(items) << items.error().detail;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().name, note.filename().native());
    EXPECT_EQ(items->front().former_folder, t.vault());
    // The clock may tick between the two readings, so a difference of up to two seconds passes.
    EXPECT_LE(std::abs(items->front().deleted_at - before), 2);
}

TEST(OsTrash, RestoresLatestOfTwoDeletionsAndKeepsTheOther) {
    TrashHome t;
    const fs::path note = t.vault() / "n.md";
    write_file(note, "first");
    ASSERT_TRUE(move_to_os_trash(note));
    write_file(note, "second");
    ASSERT_TRUE(move_to_os_trash(note));
    // The second item of the same name is stored as n.md.2, leaving the first one's file and
    // record untouched.
    EXPECT_TRUE(fs::exists(t.trash() / "files" / "n.md.2"));

    // Both moves can fall within the same second, so the later one has to be found even when the
    // recorded dates are equal.
    ASSERT_TRUE(restore_from_os_trash(note, "n.md"));
    EXPECT_EQ(read_file(note), "second");
    auto left = list_os_trash(note);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(read_file(left->front().trashed_path), "first");
}

TEST(OsTrash, RestoreNeverOverwrites) {
    TrashHome t;
    const fs::path note = t.vault() / "n.md";
    write_file(note, "trashed");
    ASSERT_TRUE(move_to_os_trash(note));
    write_file(note, "new in its place");

    const Status status = restore_from_os_trash(note, "n.md");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(status.error().detail,
              "Trash restore error: Destination already exists: " + note.native());
    // A refused restore must lose neither side: the new file keeps its text, and the old one is
    // still listed with its own.
    EXPECT_EQ(read_file(note), "new in its place");
    auto items = list_os_trash(note);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(read_file(items->front().trashed_path), "trashed");
}

TEST(OsTrash, FoldersRoundTripAndMissingItemsAreNotFound) {
    TrashHome t;
    const fs::path folder = t.vault() / "Projects";
    fs::create_directories(folder / "inner");
    write_file(folder / "inner" / "x.md", "x");
    // With the trailing slash, filename() of this path is empty, so the name has to be taken from
    // the part before it.
    ASSERT_TRUE(move_to_os_trash(folder.native() + "/"));
    ASSERT_TRUE(restore_from_os_trash(folder, "Projects"));
    EXPECT_EQ(read_file(folder / "inner" / "x.md"), "x");
    // Restoring removes the record along with the item; one left behind would describe a file that
    // is gone.
    EXPECT_TRUE(fs::is_empty(t.trash() / "info"));

    // The message carries the second argument, the name to show, and not the full path.
    const Status missing = restore_from_os_trash(t.vault() / "never.md", "never.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              (CoreError{ErrorKind::NotFound, "No trash item found for: never.md", 0}));

    const Status gone = move_to_os_trash(t.vault() / "never.md");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().detail, "Trash error: No such file or directory (os error 2)");
}

TEST(OsTrash, ParentMissingOnRestoreFailsAndKeepsItem) {
    TrashHome t;
    const fs::path folder = t.vault() / "Sub";
    fs::create_directories(folder);
    write_file(folder / "n.md", "x");
    ASSERT_TRUE(move_to_os_trash(folder / "n.md"));
    // Works without a recursive delete because the move has just emptied the folder.
    fs::remove(folder);

    const Status status = restore_from_os_trash(folder / "n.md", "Sub/n.md");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(),
              (CoreError{ErrorKind::Io,
                         "Trash restore error: No such file or directory (os error 2)", 0}));
    // Restoring does not recreate the parent folder, and the failure leaves the item in the trash
    // for another try. The vault is asked because Sub is gone.
    EXPECT_EQ(list_os_trash(t.vault())->size(), 1u);
}

TEST(OsTrash, OtherMountUsesItsOwnTrashWithRelativePaths) {
    TrashHome t;
    struct stat home_st {
    }, shm_st{};
    // Needs a writable /dev/shm on another device than the test's home; with equal device numbers
    // the home trash would be used.
    if (::stat("/dev/shm", &shm_st) != 0 || ::stat(t.root.path().c_str(), &home_st) != 0 ||
        shm_st.st_dev == home_st.st_dev || ::access("/dev/shm", W_OK) != 0)
        KORVANE_SKIP_OR_FAIL_IN_CI("no second file system");
    // The trash on a mount carries the user id, for example .Trash-1000 for user 1000.
    const fs::path trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
    // Noted before the move, which may create the folder. The cleanup at the end deletes it only
    // if it was not there before, so a user's own trash survives.
    const bool trash_existed = fs::exists(trash);
    TempFolder far("/dev/shm");
    write_file(far / "n.md", "far");

    ASSERT_TRUE(move_to_os_trash(far / "n.md"));
    const std::string record = read_file(trash / "info" / "n.md.trashinfo");
    // The path is relative to the top of the mount: /dev/shm/X/n.md is recorded as X/n.md.
    EXPECT_TRUE(
        record.starts_with("[Trash Info]\nPath=" + far.path().filename().native() + "/n.md\n"))
        << record;
    EXPECT_FALSE(fs::exists(t.trash() / "files" / "n.md"));

    ASSERT_TRUE(restore_from_os_trash(far / "n.md", "n.md"));
    EXPECT_EQ(read_file(far / "n.md"), "far");
    if (!trash_existed) fs::remove_all(trash);
}

}  // namespace
}  // namespace korvane::os
