/*
 * Exercises moving and deleting an open vault on real folders. A move either renames the folder or
 * copies it, verifies the copy and sends the source to the trash; then the state points at the new
 * root with the same id. A refused or failed operation must leave the source, the current root and
 * the watcher as they were. The fixture opens the vault in SetUp, so each test starts with a
 * running watcher that TearDown stops.
 */
#include "vault/move.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vault/identity.hpp"
#include "vault/open.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

class MoveTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        root = base / "src/Work";
        write(root / "a.md", "alpha");
        write(root / "Sub/b.txt", "beta");
        write(root / ".trash/c.md", "gamma");
        // The target is relative, so the link still resolves after the vault has moved.
        fs::create_symlink("a.md", root / "link.md");
        ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
        fs::create_directories(base / "dest");
        // Opening comes after the tree is built and gives the vault its id, which is saved to
        // compare after a move.
        ASSERT_TRUE(vault_open(*host, *state, root.native()));
        id = current_vault_id(*state);
    }
    void TearDown() override {
        stop_vault_watcher(state->watcher);
        TempFolder::TearDown();
    }
    // The place under the test's home where a trashed folder of this name ends up.
    fs::path trashed(const std::string& name) const {
        return home / ".local/share/Trash/files" / name;
    }

    fs::path root;
    std::optional<std::string> id;
    std::shared_ptr<testing::Recorder> rec = std::make_shared<testing::Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
    std::unique_ptr<VaultState> state = new_vault_state();
};

TEST_F(MoveTest, RenameKeepsTheVaultAndItsIdentity) {
    auto info = vault_move(*host, *state, (base / "dest").native());
    ASSERT_TRUE(info) << info.error().detail;
    EXPECT_EQ(info->root, (base / "dest/Work").native());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(current_vault_root(*state), base / "dest/Work");
    EXPECT_EQ(current_vault_id(*state), id);
    EXPECT_TRUE(vault_watcher_running(state->watcher));
    // A rename leaves no source behind, so nothing may reach the trash.
    EXPECT_FALSE(fs::exists(trashed("Work")));
}

TEST_F(MoveTest, CopyAcrossFileSystemsIsVerifiedAndTheSourceTrashed) {
    // force_copy selects the copying route although both folders lie in the same temporary tree,
    // so no second file system is needed.
    auto info = vault_move(*host, *state, (base / "dest").native(), {.force_copy = true});
    ASSERT_TRUE(info) << info.error().detail;
    const fs::path moved = base / "dest/Work";
    EXPECT_EQ(read(moved / "a.md"), "alpha");
    EXPECT_EQ(read(moved / "Sub/b.txt"), "beta");
    EXPECT_EQ(read(moved / ".trash/c.md"), "gamma");
    EXPECT_EQ(read_vault_id(moved), id);
    ASSERT_TRUE(fs::is_symlink(moved / "link.md"));
    EXPECT_EQ(fs::read_symlink(moved / "link.md"), "a.md");
    // symlink_status looks at the entry itself without following it. The pipe is left out of the
    // copy, while the link above is recreated as a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(moved / "pipe")));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(read(trashed("Work") / "a.md"), "alpha");
    EXPECT_EQ(current_vault_root(*state), moved);
}

TEST_F(MoveTest, AFailedCopyLeavesNothingBehind) {
    // A destination so deep that the long name inside the vault no longer fits in a path.
    fs::path deep = base / "dest";
    while (deep.native().size() < 3800) deep /= std::string(200, 'd');
    // Each step adds 201 bytes and the loop ends at 3800 or more, so the folder's own path is at
    // most 4000 bytes and can still be created.
    fs::create_directories(deep);
    write(root / "zz.md", "late");
    write(root / std::string(250, 'n'), "too long over there");

    auto moved = vault_move(*host, *state, deep.native(), {.force_copy = true});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorKind::Io);
    // The half-made copy has to be removed, or a later attempt would be refused because the name
    // is taken.
    EXPECT_FALSE(fs::exists(deep / "Work"));
    EXPECT_EQ(read(root / "a.md"), "alpha");
    EXPECT_EQ(current_vault_root(*state), root);
    EXPECT_TRUE(vault_watcher_running(state->watcher));
}

TEST_F(MoveTest, Refusals) {
    fs::create_directories(base / "dest/Work");
    // The vault's own parent, src, counts as containing it, so moving a vault to where it already
    // is gets refused. "dest" fails only because of the Work folder made above.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {base / "src", "Destination parent directory cannot be inside or contain the vault"},
        {base, "Destination parent directory cannot be inside or contain the vault"},
        {root / "Sub", "Destination parent directory cannot be inside or contain the vault"},
        {base / "dest", "A folder with this name already exists in destination"},
        {base / "missing", "Destination parent directory not found"},
        {"/usr", "System directory cannot be used as a vault"},
    };
    for (const auto& [dest, message] : cases) {
        auto r = vault_move(*host, *state, dest.native(), {.force_copy = true});
        ASSERT_FALSE(r) << dest;
        EXPECT_EQ(r.error().detail, message);
        // Checked after each refusal, since a move that gave up early could otherwise leave the
        // vault open but unwatched.
        EXPECT_TRUE(vault_watcher_running(state->watcher));
    }
    // Set only after the loop, so that the refusals above cannot come from the sync check.
    host->sync_in_progress = [] { return true; };
    EXPECT_EQ(vault_move(*host, *state, (base / "dest").native()).error().detail,
              "Cannot move vault while sync is in progress");
    EXPECT_EQ(vault_delete(*host, *state).error().detail,
              "Cannot delete vault while sync is in progress");
    EXPECT_TRUE(fs::exists(root / "a.md"));
}

TEST_F(MoveTest, DeleteTrashesTheFolderAndClosesTheVault) {
    ASSERT_TRUE(vault_delete(*host, *state));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(read(trashed("Work") / ".trash/c.md"), "gamma");
    EXPECT_EQ(current_vault_root(*state), std::nullopt);
    // The last thing the host was asked to remember is no vault at all, so the deleted one is not
    // kept as current.
    EXPECT_EQ(rec->remembered.back(), std::nullopt);
    EXPECT_EQ(vault_delete(*host, *state).error().kind, ErrorKind::NoVault);
}

TEST_F(MoveTest, DeletingAVanishedFolderKeepsTheVaultCurrent) {
    fs::remove_all(root);
    // Marks how many events were recorded before the delete, so that the wait below can look past
    // the earlier ones.
    const std::size_t seen = rec->count();
    EXPECT_EQ(vault_delete(*host, *state).error().detail, "Vault does not exist");
    // A failed delete must not close the vault, even though its folder is gone.
    EXPECT_EQ(current_vault_root(*state), root);
    auto e =
        rec->wait_for([](const testing::Event& e) { return e.name == "vault-watch-error"; }, seen);
    ASSERT_TRUE(e);
    // The watcher cannot run on a missing folder, and that failure is reported as an event of its
    // own, separate from the error vault_delete returned.
    EXPECT_THAT(e->payload, HasSubstr("Failed to watch vault"));
}

}  // namespace
}  // namespace korvane::vault
