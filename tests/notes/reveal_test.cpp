/*
 * Runs the existence query and the two reveal calls against real temporary folders. The reveal
 * test passes a callback that records each path it receives, so the list shows what was accepted
 * and proves that refused targets never reached the callback. Both tests first set the shared
 * vault_case_insensitive flag to false, so names are compared by exact case.
 */
#include "notes/reveal.hpp"

#include <gtest/gtest.h>

#include "notes/paths.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(PathsExist, AnswersFilesOnlyAndCapsTheList) {
    TempFolder vault;
    vault_case_insensitive = false;
    fs::create_directory(vault / "notes");
    write_file(vault / "notes/a.md", "a");
    fs::create_directory_symlink(vault / "notes", vault / "dirlink");
    // Answers come back in request order. The folder, the path with "..", the missing name and the
    // link to a folder give false, while the backslash in "notes\\a.md" counts as a separator.
    EXPECT_EQ(*check_paths_exist(vault.path(), {"notes/a.md", "notes", "x/../notes/a.md",
                                                "missing.md", "notes\\a.md", "dirlink"}),
              (std::vector<bool>{true, false, false, false, true, false}));
    EXPECT_TRUE(check_paths_exist(vault.path(), {})->empty());
    // The limit is inclusive and repeated paths are not merged: 2000 copies give 2000 answers,
    // while 2001 fail the whole request.
    EXPECT_EQ(check_paths_exist(vault.path(), std::vector<std::string>(2000, "notes/a.md"))->size(),
              2000u);
    const auto over = check_paths_exist(vault.path(), std::vector<std::string>(2001, "a"));
    EXPECT_EQ(over.error().kind, ErrorKind::Validation);
    EXPECT_EQ(over.error().detail, "Too many paths to check (limit 2000)");
}

TEST(RevealPaths, OnlyEntriesOfTheVaultAndTheApplicationFolders) {
    TempFolder vault;
    TempFolder data;
    TempFolder outside;
    vault_case_insensitive = false;
    write_file(vault / "a.md", "a");
    write_file(data / "config.json", "{}");
    write_file(outside / "secret", "s");
    fs::create_symlink(outside / "secret", vault / "leak");
    std::vector<fs::path> shown;
    const Revealer reveal = [&](const fs::path& p) -> Status {
        shown.push_back(p);
        return {};
    };

    EXPECT_TRUE(reveal_entry(vault.path(), "a.md", reveal));
    EXPECT_TRUE(reveal_entry(vault.path(), "", reveal));
    EXPECT_EQ(reveal_entry(vault.path(), "nope.md", reveal).error().detail,
              "Entry not found: nope.md");

    const std::vector<fs::path> allowed = {vault.path(), data.path(), data / "missing-logs"};
    EXPECT_TRUE(reveal_path((data / "config.json").native(), allowed, reveal));
    EXPECT_EQ(reveal_path((outside / "secret").native(), allowed, reveal).error().detail,
              "Target path is outside allowed directories");
    // The link itself lies in the vault but leads outside, so the check must follow links before
    // comparing folders.
    EXPECT_EQ(reveal_path((vault / "leak").native(), allowed, reveal).error().kind,
              ErrorKind::OutsideVault);
    EXPECT_EQ(reveal_path("/no/such/file", allowed, reveal).error().detail,
              "Path does not exist: /no/such/file");
    EXPECT_EQ(shown, (std::vector<fs::path>{vault / "a.md", vault.path(), data / "config.json"}));
}

}  // namespace
}  // namespace korvane::notes
