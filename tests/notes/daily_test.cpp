/*
 * Checks how notes named by date are recognised and filed into year and month folders, as in
 * 2025-03-07.md to 2025/03/07.md. The reorganiser returns what it moved and what it skipped, and
 * reports each move through the hooks as it goes. That order matters when a later note fails: the
 * earlier moves stay and must already have their history.
 */
#include "notes/daily.hpp"

#include <gtest/gtest.h>

#include "notes/paths.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(DailyNotes, NamesMustBeRealDates) {
    // The calendar is checked, not just the digits: 2000 is a leap year because 400 divides it,
    // while 1900 is not. The extension may be in either case, but full-width digits do not count
    // as digits.
    for (const char* name : {"2025-03-07.md", "2025-03-08.MD", "2024-02-29.md", "2000-02-29.md",
                             "0000-01-01.md", "9999-12-31.Md"})
        EXPECT_TRUE(is_daily_note_name(name)) << name;
    for (const char* name : {"2023-02-29.md", "1900-02-29.md", "2025-13-01.md", "2025-04-31.md",
                             "2025-3-9.md", "2025-00-10.md", "2025-01-00.md", "Notes.md",
                             "2025-03-07.txt", "2025-03-07.md.md", "２０２５-03-07.md"})
        EXPECT_FALSE(is_daily_note_name(name)) << name;
}

TEST(DailyNotes, FilesNotesIntoYearAndMonthAndSkipsTakenPlaces) {
    TempFolder vault;
    vault_case_insensitive = false;
    fs::create_directories(vault / "Journal/2025/03");
    fs::create_directory(vault / "Journal/2025-03-10.md");  // a folder named like a note
    // Each file holds its own name, so reading a moved file shows which note landed there. They
    // are created out of order, while the result is expected in name order.
    for (const char* name :
         {"2025-03-08.MD", "2025-03-07.md", "Notes.md", "2025-3-9.md", "2025-03-09.md"})
        write_file(vault / "Journal" / name, name);
    // Takes the place of the note for the 9th, which must then be skipped and not replace this
    // file.
    write_file(vault / "Journal/2025/03/09.md", "already");

    std::vector<std::string> events;
    EntryHooks hooks{
        [&](const fs::path& p) {
            events.push_back("write " + p.lexically_relative(vault.path()).native());
        },
        [&](std::string_view a, std::string_view b) {
            events.push_back(std::string("history ") + std::string(a) + " " + std::string(b));
        }};
    // The blanks, the leading slash and the trailing backslash are stripped, leaving Journal.
    const auto r = reorganise_daily_notes(vault.path(), " /Journal\\ ", hooks);
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(r->moved,
              (std::vector<DailyMove>{{"Journal/2025-03-07.md", "Journal/2025/03/07.md"},
                                      {"Journal/2025-03-08.MD", "Journal/2025/03/08.md"}}));
    // The folder 2025-03-10.md is in neither list, since only files count as notes.
    EXPECT_EQ(r->skipped, std::vector<std::string>{"Journal/2025-03-09.md"});
    EXPECT_EQ(testing::read_file(vault / "Journal/2025/03/08.md"), "2025-03-08.MD");
    EXPECT_TRUE(fs::exists(vault / "Journal/Notes.md"));
    EXPECT_TRUE(fs::exists(vault / "Journal/2025-3-9.md"));
    // Each move reports the old path, the new path and then the history pair, before the next note
    // begins.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "write Journal/2025-03-07.md", "write Journal/2025/03/07.md",
                          "history Journal/2025-03-07.md Journal/2025/03/07.md",
                          "write Journal/2025-03-08.MD", "write Journal/2025/03/08.md",
                          "history Journal/2025-03-08.MD Journal/2025/03/08.md"}));

    // A second run finds nothing to move and skips the blocked note again, so repeating it is
    // harmless.
    const auto again = reorganise_daily_notes(vault.path(), "Journal", hooks);
    EXPECT_TRUE(again->moved.empty());
    EXPECT_EQ(again->skipped.size(), 1u);

    write_file(vault / "2025-03-07.md", "root");
    // A folder of slashes alone means the vault root, so the results have no folder prefix.
    const auto at_root = reorganise_daily_notes(vault.path(), "//");
    EXPECT_EQ(at_root->moved.at(0).to, "2025/03/07.md");
    // A folder that is missing, or is really a file, counts as having no notes and is not an
    // error.
    for (const char* folder : {"Missing", "Journal/Notes.md"}) {
        const auto none = reorganise_daily_notes(vault.path(), folder);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->moved.empty() && none->skipped.empty());
    }
}

TEST(DailyNotes, NotesMovedBeforeAFailureKeepTheirRecords) {
    TempFolder vault;
    vault_case_insensitive = false;
    write_file(vault / "2025-01-01.md", "a");
    write_file(vault / "2026-02-01.md", "b");
    // A file called 2026 stops the folder of that name from being created. The note of 2025 sorts
    // first, so it is already moved when the failure comes.
    write_file(vault / "2026", "a file where the year folder of the second note belongs");
    std::vector<std::string> histories;
    // The write hook is left empty, which the reorganiser must accept.
    EntryHooks hooks{{}, [&](std::string_view a, std::string_view) { histories.emplace_back(a); }};
    const auto r = reorganise_daily_notes(vault.path(), "", hooks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_TRUE(fs::exists(vault / "2025/01/01.md"));
    EXPECT_EQ(histories, std::vector<std::string>{"2025-01-01.md"});
}

}  // namespace
}  // namespace korvane::notes
