/*
 * Exercises opening a vault on real folders, from the path check and the entry count to the repair
 * of interrupted writes and the switch of the current vault. The OpenTest cases mostly call the
 * separate steps directly. The ActivationTest cases go through vault_open, vault_current and
 * vault_close with one VaultState and a host that writes into a Recorder, so a switch can be
 * checked both in the state and in what the host was told. Both fixtures rest on TempFolder, whose
 * SetUp supplies base and home.
 */
#include "vault/open.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "base/fs/fsutil.hpp"
#include "vault/identity.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using testing::Recorder;
using testing::TempFolder;

// An empty string means the folder was accepted, so one table can hold allowed and refused paths.
std::string refusal(const fs::path& p) {
    auto r = check_vault_root(p);
    return r ? std::string() : r.error().detail;
}

class OpenTest : public TempFolder {};

TEST_F(OpenTest, GuardRefusesUnsuitableFoldersAndSeesThroughDotDot) {
    fs::create_directories(base / "real");
    // Through this link a path that begins under base ends in /etc. For missing/more/../../to-etc,
    // the two ".." cancel missing/more, which leaves base/to-etc and so a system directory.
    fs::create_symlink("/etc", base / "to-etc");
    const std::string sys = "System directory cannot be used as a vault";
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"/", "Drive root cannot be used as a vault"},
        {home, "Home directory cannot be used as a vault"},
        {home / "Notes", ""},
        {"/usr/share/notes", sys},
        {"/var/tmp/notes", sys},
        {home / ".config/com.korvane.app",
         "Application configuration directory cannot be used as a vault"},
        {home / ".config", ""},
        {base / "real", ""},
        // Paths whose tail does not exist yet still resolve through links and "..".
        {base / "missing/../to-etc/notes", sys},
        {base / "missing/more/../../to-etc", sys},
        {base / "to-etc/new/deeper", sys},
        {base / "missing/../real/new", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(refusal(path), expected) << path;
}

TEST_F(OpenTest, ProbeCountsVisibleNotesAndFolders) {
    // The three notes are A.md, b.MD (the extension matches in either letter case) and
    // Sub/attachments/x.md; the two folders are Sub and Sub/attachments. An attachments folder
    // directly under the root is left out with its contents, as are names that begin with a dot.
    for (const char* f : {"A.md", "b.MD", "c.txt", "Sub/attachments/x.md", "attachments/y.md",
                          ".trash/z.md", ".korvane/vault.json", "Sub/.hidden/w.md"})
        write(base / "v" / f);
    fs::create_symlink(base / "v/A.md", base / "v/link.md");
    EXPECT_EQ(count_vault_entries(base / "v"), (VaultProbe{true, 3, 2}));
    EXPECT_EQ(vault_probe((base / "v/A.md").native()), (VaultProbe{false, 0, 0}));
    EXPECT_EQ(vault_probe((base / "none").native()), (VaultProbe{false, 0, 0}));
    EXPECT_EQ(vault_probe("/").error().kind, ErrorKind::InvalidName);
}

TEST_F(OpenTest, CaseProbeLeavesOnlyTheMetadataFolder) {
    // The vault folder does not exist yet, so the probe has to create it along with .korvane.
    // Expecting false assumes a case-sensitive file system under /tmp.
    auto folds = probe_case_sensitivity(base / "vault");
    ASSERT_TRUE(folds) << folds.error().detail;
    EXPECT_FALSE(*folds);
    EXPECT_TRUE(fs::is_directory(base / "vault" / ".korvane"));
    EXPECT_TRUE(fs::is_empty(base / "vault" / ".korvane"));

    write(base / "file");
    auto broken = probe_case_sensitivity(base / "file");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ErrorKind::Io);
}

TEST_F(OpenTest, CountingStopsAtTwentyLevelsAndTwentyThousandEntries) {
    fs::path deep = base / "deep";
    // Builds 22 notes and 21 nested folders, so both totals would exceed 20 without the depth
    // limit.
    for (int level = 0; level < 22; ++level) {
        write(deep / "n.md");
        deep /= "d";
    }
    // Folders at depths 1..20 count; the notes in depth 0..19 folders sit at depths 1..20.
    EXPECT_EQ(count_vault_entries(base / "deep"), (VaultProbe{true, 20, 20}));

    fs::create_directories(base / "wide");
    for (int i = 0; i < 20'005; ++i) write(base / "wide" / (std::to_string(i) + ".md"));
    EXPECT_EQ(count_vault_entries(base / "wide")->note_count, 20'000u);
}

TEST_F(OpenTest, RepairsLeftoversOfInterruptedWrites) {
    const fs::path v = base / "v";
    const std::string uuid36 = "0123456789abcdef0123456789abcdef0123";
    const std::string temp = ".Plan.md.6f9619ff-8b86-d011-b42d-00cf4fc964ff.tmp";
    write(v / (".rename-" + uuid36 + "-Plan.md.tmp"), "one");
    // Plan.md and its first substitute are both taken, so the rescued text goes to Plan (recovered
    // 2).md.
    write(v / "Taken" / "Plan.md", "kept");
    write(v / "Taken" / "Plan (recovered).md", "kept");
    write(v / "Taken" / (".rename-" + uuid36 + "-Plan.md.tmp"), "two");
    write(v / ".rename-abc.tmp", "three");
    write(v / "Orphan" / ".Plan.md.bak.tmp", "backup");
    write(v / "Both" / ".Plan.md.bak.tmp", "backup");
    write(v / "Both" / "Plan.md", "current");
    write(v / "old" / temp);
    write(v / "young" / temp);
    write(v / ".git" / temp);
    fs::path nested = v;
    // Ten folders down is beyond the reach of the cleanup, so this file stays although it is old
    // enough to go.
    for (int i = 0; i < 10; ++i) nested /= "n";
    write(nested / temp);
    const auto now = fs::file_time_type::clock::now();
    // Times are set after the writes because writing a file renews its time. The age limit lies
    // between 59 and 61 seconds; the file in .git stays despite its age.
    for (const fs::path& p : {v / "old" / temp, v / ".git" / temp, nested / temp})
        fs::last_write_time(p, now - std::chrono::seconds(61));
    fs::last_write_time(v / "young" / temp, now - std::chrono::seconds(59));

    recover_rename_leftovers(v);
    restore_orphaned_backups(v);
    remove_stale_temp_files(v);

    EXPECT_EQ(read(v / "Plan.md"), "one");
    EXPECT_EQ(read(v / "Taken" / "Plan (recovered 2).md"), "two");
    EXPECT_EQ(read(v / "Recovered Note.md"), "three");
    EXPECT_EQ(read(v / "Orphan" / "Plan.md"), "backup");
    EXPECT_TRUE(fs::exists(v / "Both" / ".Plan.md.bak.tmp"));
    EXPECT_EQ(read(v / "Both" / "Plan.md"), "current");
    EXPECT_FALSE(fs::exists(v / "old" / temp));
    EXPECT_TRUE(fs::exists(v / "young" / temp));
    EXPECT_TRUE(fs::exists(v / ".git" / temp));
    EXPECT_TRUE(fs::exists(nested / temp));
}

// The names of writes to notes whose names fill the 255-byte limit, and a move cut off
// between its link and unlink, are recognised when the vault opens.
TEST_F(OpenTest, RepairsLeftoversOfLongNamesAndTwoStepMoves) {
    const fs::path v = base / "v";
    std::string longest;
    for (int i = 0; i < 84; ++i) longest += "\xE6\xBC\xA2";
    longest += ".md";
    const fs::path stale = temp_path_beside(v / longest);
    // The note's name already has 84 * 3 + 3 = 255 bytes, so a temporary name cannot simply add to
    // it. With a name too long, write would create nothing and last_write_time would throw.
    write(stale, "half");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::seconds(61));
    write(v / "a.md", "moved");
    fs::create_directories(v / "Sub");
    fs::create_hard_link(v / "a.md", v / "Sub" / "a.md");
    // The length is given because the text would otherwise end at its first NUL: 15 bytes for the
    // header line, 8 for ../a.md and 5 for a.md, each with its NUL, make 28. The paths are
    // relative to Sub, and opening finishes the move by removing the old name.
    write(v / "Sub" / ".move-0.intent", std::string("korvane-move 1\n../a.md\0a.md\0", 28));

    ASSERT_TRUE(open_vault_dir(v, VaultHost{}));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(v / "a.md"));
    EXPECT_EQ(read(v / "Sub" / "a.md"), "moved");
    EXPECT_FALSE(fs::exists(v / "Sub" / ".move-0.intent"));
}

class ActivationTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        host = testing::recording_host(rec);
        state = new_vault_state();
        for (const char* v : {"A", "B"}) write(base / v / "note.md");
    }
    // The watcher stops before the folder is deleted, so the deletion is not taken for changes to
    // the vault.
    void TearDown() override {
        stop_vault_watcher(state->watcher);
        TempFolder::TearDown();
    }
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<VaultHost> host;
    std::unique_ptr<VaultState> state;
};

TEST_F(ActivationTest, OpenSwitchesStateAssetsWatcherAndConfiguration) {
    EXPECT_EQ(vault_current(*host, *state).value(), std::nullopt);
    auto a = vault_open(*host, *state, (base / "A").native());
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (VaultInfo{(base / "A").native(), "A", 1, 0}));
    auto b = vault_open(*host, *state, (base / "B").native());
    ASSERT_TRUE(b);
    EXPECT_EQ(current_vault_root(*state), base / "B");
    EXPECT_EQ(current_vault_id(*state), read_vault_id(base / "B"));
    EXPECT_NE(read_vault_id(base / "A"), read_vault_id(base / "B"));
    EXPECT_TRUE(vault_watcher_running(state->watcher));
    EXPECT_EQ(rec->asset_folders, (std::vector<fs::path>{base / "A", base / "B"}));
    ASSERT_EQ(rec->remembered.size(), 2u);
    EXPECT_EQ(rec->remembered.back(), *b);

    host->sync_in_progress = [] { return true; };
    EXPECT_EQ(vault_close(*host, *state).error().detail,
              "Cannot close vault while sync is in progress");
    host->sync_in_progress = nullptr;
    ASSERT_TRUE(vault_close(*host, *state));
    EXPECT_EQ(current_vault_root(*state), std::nullopt);
    EXPECT_EQ(current_vault_id(*state), std::nullopt);
    EXPECT_FALSE(vault_watcher_running(state->watcher));
    EXPECT_EQ(rec->remembered.back(), std::nullopt);
    EXPECT_TRUE(vault_close(*host, *state)) << "closing with no vault open succeeds";
}

TEST_F(ActivationTest, OpenRefusalsAndAVanishedVault) {
    EXPECT_EQ(vault_open(*host, *state, (base / "none").native()).error().detail,
              "Vault directory not found: " + (base / "none").native());
    EXPECT_EQ(vault_open(*host, *state, home.native()).error().kind, ErrorKind::InvalidName);
    ASSERT_TRUE(vault_open(*host, *state, (base / "A").native()));
    // The folder disappears while the vault is open. vault_current then reports NotFound but does
    // not clear the root from the state.
    fs::remove_all(base / "A");
    EXPECT_EQ(vault_current(*host, *state).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(current_vault_root(*state), base / "A");
}

TEST_F(ActivationTest, TheReplyMatchesWhichVaultIsCurrent) {
    ASSERT_TRUE(vault_open(*host, *state, (base / "A").native()));
    const auto id_a = current_vault_id(*state);

    // B's identity cannot be read: B is not opened and A stays current.
    fs::create_directories(base / "B/.korvane");
    // The link names itself, so following it fails in a loop. That differs from a missing file,
    // with which B opens normally further down, and the link must survive the refusal.
    fs::create_symlink("vault.json", base / "B/.korvane/vault.json");
    auto refused = vault_open(*host, *state, (base / "B").native());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    EXPECT_EQ(current_vault_root(*state), base / "A");
    EXPECT_EQ(current_vault_id(*state), id_a);
    EXPECT_TRUE(fs::is_symlink(base / "B/.korvane/vault.json"));

    // The configuration cannot be saved: B is current, so the open succeeds.
    fs::remove(base / "B/.korvane/vault.json");
    // remember_vault now returns Io, yet the caller must see success: an error would suggest that
    // A is still current.
    rec->fail_remember = true;
    ASSERT_TRUE(vault_open(*host, *state, (base / "B").native()));
    EXPECT_EQ(current_vault_root(*state), base / "B");
}

}  // namespace
}  // namespace korvane::vault
