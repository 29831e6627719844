// The backup before a replacing join, on a real vault folder.
#include "sync/engine/join_backup.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"
#include "trash/trash.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::names_in;
using korvane::testing::put;
using korvane::testing::TempFolder;

// Uses the program's real trash, so the tests see real moves on disk. TRY passes a failed move on;
// the value of a successful one is dropped, as the service reports only a Status.
notes::TrashService vault_trash() {
    notes::TrashService t;
    t.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
        TRY(korvane::move_to_trash(root, rel, system_clock()));
        return {};
    };
    return t;
}

TEST(SyncJoinBackup, ArchivesTheVaultThenMovesOnlyItsNotesToTheTrash) {
    TempFolder vault;
    put(vault, "a.md", "a");
    put(vault, "sub/b.md", "b");
    put(vault, "attachments/pic.png", "png");
    put(vault, "notes.txt", "not a note");
    // The count is that of the notes moved, a.md and sub/b.md. The picture and the text file go
    // uncounted and stay in place.
    EXPECT_EQ(write_sync_backup(vault.path(), vault / "backups", vault_trash()).value(), 2u);
    const auto archives = names_in(vault / "backups");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(archives[0].starts_with(vault.path().filename().native() + "-backup-"));
    EXPECT_TRUE(archives[0].ends_with(".zip"));
    EXPECT_GT(fs::file_size(vault / "backups" / archives[0]), 0u);
    EXPECT_FALSE(fs::exists(vault / "a.md"));
    EXPECT_FALSE(fs::exists(vault / "sub/b.md"));
    EXPECT_TRUE(fs::exists(vault / "attachments/pic.png"));
    EXPECT_TRUE(fs::exists(vault / "notes.txt"));
    // The replaced notes can still be brought back from the trash, besides being in the archive.
    EXPECT_EQ(list_trash(vault.path(), system_clock()).size(), 2u);
}

TEST(SyncJoinBackup, ABackupThatCannotBeWrittenMovesNothing) {
    TempFolder vault;
    put(vault, "a.md", "a");
    // The vault root itself is refused as the place for the archive.
    auto r = write_sync_backup(vault.path(), vault.path(), vault_trash());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidName);
    EXPECT_EQ(r.error().detail, "Destination directory cannot be the vault root");
    // A file stands where the parent folder would have to be, so the archive cannot be created.
    // The note is checked after both failures, since moving starts only once the archive is
    // written.
    put(vault, "blocked", "a file where the folder should be");
    EXPECT_FALSE(write_sync_backup(vault.path(), vault / "blocked/backups", vault_trash()));
    EXPECT_TRUE(fs::exists(vault / "a.md"));
}

}  // namespace
}  // namespace korvane::sync
