#include "notes/entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "os/os_trash.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Google Test builds a new fixture for each test, so each one starts with an empty vault of its
// own.
class Entries : public ::testing::Test {
  protected:
    void SetUp() override { vault_case_insensitive = false; }
    fs::path root() const { return vault.path(); }
    // The ASSERT leaves only this helper when it fails; the calling test goes on with its next
    // line.
    void expect_entry(const Result<MovedEntry>& r, std::string rel, std::string name,
                      std::string parent) {
        ASSERT_TRUE(r) << r.error().detail;
        EXPECT_EQ(r->rel, rel);
        EXPECT_EQ(r->name, name);
        EXPECT_EQ(r->parent_rel, parent);
    }
    // The auto parameter lets one helper take results with different value types.
    void expect_error(const auto& r, ErrorKind kind, std::string_view message) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, kind);
        EXPECT_EQ(r.error().detail, message);
    }
    TempFolder vault;
};

TEST_F(Entries, NewNotesAreNumberedPastEveryTakenName) {
    write_file(vault / "Ideas.md", "");
    write_file(vault / "Ideas 2.md", "");
    // The name is trimmed first; Ideas and Ideas 2 are taken, so the number goes on to 3.
    expect_entry(create_named_note(root(), "", "  Ideas "), "Ideas 3.md", "Ideas 3.md", "");
    // An extension typed as .MD is recognised and written as .md, not doubled to Plan.MD.md.
    expect_entry(create_named_note(root(), "", "Plan.MD"), "Plan.md", "Plan.md", "");
    fs::create_directory(vault / "Work");
    // A folder can hold a note's name too, so the new note has to step past it.
    fs::create_directory(vault / "Work/Ideas.md");
    expect_entry(create_named_note(root(), "Work", "Ideas.md"), "Work/Ideas 2.md", "Ideas 2.md",
                 "Work");
    // Missing parent folders are created, and the backslash comes back as a slash in both paths.
    expect_entry(create_named_note(root(), "Projects\\2025", "x"), "Projects/2025/x.md", "x.md",
                 "Projects/2025");
    EXPECT_EQ(read_file(vault / "Projects/2025/x.md"), "");

    // Blank input is empty after trimming and gets the same message as a name that starts with a
    // period.
    expect_error(create_named_note(root(), "", "   "), ErrorKind::InvalidName,
                 "Name cannot start with a period");
    // The name is checked before the folder.
    expect_error(create_named_note(root(), "../x", "a/b"), ErrorKind::InvalidName,
                 "Name contains illegal character '/'");
    // A plain file stands where a parent folder is needed, so creating the folder fails as an I/O
    // error.
    write_file(vault / "File", "");
    EXPECT_EQ(create_named_note(root(), "File/sub", "x").error().kind, ErrorKind::Io);
}

TEST_F(Entries, DuplicatesCopyBytesUnderCopyNames) {
    fs::create_directory(vault / "Work");
    // A byte order mark and CRLF line ends would be lost by a copy that decoded the text, so they
    // show that bytes are copied as they are.
    const std::string bytes = "\xEF\xBB\xBF---\r\na: 1\r\n---\r\n";
    write_file(vault / "Work/Plan.md", bytes);
    expect_entry(duplicate_note(root(), "Work/Plan.md"), "Work/Plan Copy.md", "Plan Copy.md",
                 "Work");
    expect_entry(duplicate_note(root(), "Work\\Plan.md"), "Work/Plan Copy 2.md", "Plan Copy 2.md",
                 "Work");
    // The copy of a copy gets a second suffix; the name is not parsed to continue the numbering.
    expect_entry(duplicate_note(root(), "Work/Plan Copy.md"), "Work/Plan Copy Copy.md",
                 "Plan Copy Copy.md", "Work");
    EXPECT_EQ(read_file(vault / "Work/Plan Copy 2.md"), bytes);
    write_file(vault / "diagram.txt", "d");
    // The duplicate is a note whatever the source was, so the .txt becomes .md.
    expect_entry(duplicate_note(root(), "diagram.txt"), "diagram Copy.md", "diagram Copy.md", "");

    expect_error(duplicate_note(root(), "Work"), ErrorKind::NotFound, "Note not found: Work");
    expect_error(duplicate_note(root(), "nope.md"), ErrorKind::NotFound, "Note not found: nope.md");
    // These paths have nothing left after trimming and dropping separators and dots, so they mean
    // the vault itself.
    for (const char* rel : {"", "/", " . "})
        expect_error(duplicate_note(root(), rel), ErrorKind::InvalidName,
                     "Cannot modify the vault root");
}

TEST_F(Entries, FoldersAreNumberedEnsuredAndAttachmentsIsReserved) {
    // A file without an extension blocks the folder name as well, and folders are numbered without
    // .md.
    write_file(vault / "Ideas", "");
    expect_entry(create_folder(root(), "", "Ideas"), "Ideas 2", "Ideas 2", "");
    // The reserved name is matched without regard to case even though the vault is set as
    // case-sensitive. It applies at the root only, as the next call under Projects shows.
    expect_error(create_folder(root(), "", "Attachments"), ErrorKind::InvalidName,
                 "'attachments' is reserved for vault attachments at root");
    expect_entry(create_folder(root(), "Projects", "attachments"), "Projects/attachments",
                 "attachments", "Projects");

    expect_entry(ensure_folder(root(), " a // b\\ c "), "a/b/c", "c", "a/b");
    expect_entry(ensure_folder(root(), "a/b/c"), "a/b/c", "c", "a/b");
    EXPECT_TRUE(fs::is_directory(vault / "a/b/c"));
    for (const char* rel : {"", "/", " / \\ "})
        expect_error(ensure_folder(root(), rel), ErrorKind::InvalidName, "Folder path is empty");
    expect_error(ensure_folder(root(), "attachments/2024"), ErrorKind::InvalidName,
                 "'attachments' is reserved for vault attachments at root");
    // Ideas is the plain file written at the top of this test, so nothing can be created beneath
    // it.
    EXPECT_EQ(ensure_folder(root(), "Ideas/x").error().kind, ErrorKind::Io);
}

TEST_F(Entries, RenameAddsTheExtensionAndNeverReplaces) {
    write_file(vault / "Plan.md", "plan");
    expect_entry(rename_entry(root(), "Plan.md", " Ideas "), "Ideas.md", "Ideas.md", "");
    // An extension other than .md counts as part of the name, so .md is added behind it.
    expect_entry(rename_entry(root(), "Ideas.md", "Ideas.txt"), "Ideas.txt.md", "Ideas.txt.md", "");
    // Here .MD is kept as typed, while creating a note turns it into .md.
    expect_entry(rename_entry(root(), "Ideas.txt.md", "Ideas.MD"), "Ideas.MD", "Ideas.MD", "");
    // Renaming an entry to its present name is a success, not a clash with itself.
    expect_entry(rename_entry(root(), "Ideas.MD", "Ideas.MD"), "Ideas.MD", "Ideas.MD", "");
    fs::create_directories(vault / "Dir/sub");
    // A folder gets no extension, so Ideas does not collide with the note Ideas.MD.
    expect_entry(rename_entry(root(), "Dir", "Ideas"), "Ideas", "Ideas", "");
    EXPECT_TRUE(fs::is_directory(vault / "Ideas/sub"));

    write_file(vault / "Other.md", "other");
    expect_error(rename_entry(root(), "Ideas.MD", "Other"), ErrorKind::AlreadyExists,
                 "Target 'Other.md' already exists");
    EXPECT_EQ(read_file(vault / "Other.md"), "other");
    EXPECT_EQ(read_file(vault / "Ideas.MD"), "plan");

    // A second hard link to the same file is another entry, not a case-only spelling.
    fs::create_hard_link(vault / "Other.md", vault / "other.md");
    expect_error(rename_entry(root(), "Other.md", "other.md"), ErrorKind::AlreadyExists,
                 "Target 'other.md' already exists");

    expect_error(rename_entry(root(), "missing.md", "x"), ErrorKind::NotFound,
                 "Entry not found: missing.md");
    expect_error(rename_entry(root(), "Other.md", "a:b"), ErrorKind::InvalidName,
                 "Name contains illegal character ':'");
    for (const char* rel : {"", "  ", ".", "/", "\\"})
        expect_error(rename_entry(root(), rel, "x"), ErrorKind::InvalidName,
                     "Cannot modify the vault root");
}

// Names of CJK text reach the file system's 255-byte limit long before the 200-character rule.
TEST_F(Entries, LongNamesAreSavedAndRenamedAndTooLongOnesRefusedAtCreation) {
    // Each repetition adds one character of three bytes in UTF-8. So 84 of them with .md are 252 +
    // 3 = 255 bytes, exactly the limit.
    auto cjk = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\xE6\xBC\xA2";
        return s;
    };
    const std::string longest = cjk(84) + ".md";  // 255 bytes
    expect_entry(create_named_note(root(), "", cjk(84)), longest, longest, "");
    // Saving has to work at the full length too, so any temporary name the write uses beside the
    // note must also stay within 255 bytes.
    for (const char* text : {"one", "two"})
        ASSERT_TRUE(write_note_atomic(root(), longest, text, std::nullopt)) << text;
    EXPECT_EQ(read_file(vault / longest), "two");
    // The 303 is 100 times 3 bytes plus 3 for .md. Folders get no extension, so that case adds
    // "abc" to reach the same total.
    const std::string too_long = "Name is too long for the file system: 303 bytes, at most 255";
    expect_error(create_named_note(root(), "", cjk(100)), ErrorKind::InvalidName, too_long);
    expect_error(create_folder(root(), "", cjk(100) + "abc"), ErrorKind::InvalidName, too_long);
    expect_error(rename_entry(root(), longest, cjk(100)), ErrorKind::InvalidName, too_long);
    expect_error(create_note_exact(root(), cjk(100) + ".md", "x"), ErrorKind::InvalidName,
                 too_long);
    // Lists the vault to show that neither the refused calls nor the two saves left a file behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
    std::ranges::sort(names);
    EXPECT_EQ(names, std::vector<std::string>{longest});
}

TEST_F(Entries, RenamingALinkRenamesTheLinkOnly) {
    write_file(vault / "target.md", "keep");
    fs::create_symlink(vault / "target.md", vault / "link.md");
    // Renaming the link to its target's name must not count as a case-only rename of the target.
    expect_error(rename_entry(root(), "link.md", "target.md"), ErrorKind::AlreadyExists,
                 "Target 'target.md' already exists");
    expect_entry(rename_entry(root(), "link.md", "renamed.md"), "renamed.md", "renamed.md", "");
    EXPECT_TRUE(fs::is_symlink(vault / "renamed.md"));
    EXPECT_EQ(read_file(vault / "target.md"), "keep");
    TrashService trash{[](const fs::path& r, std::string_view rel) -> Status {
                           fs::create_directories(r / ".trash");
                           fs::rename(r / std::string(rel), r / ".trash" / std::string(rel));
                           return {};
                       },
                       {}};
    ASSERT_TRUE(delete_entry(root(), "renamed.md", trash));
    EXPECT_TRUE(fs::is_symlink(vault / ".trash/renamed.md"));
    EXPECT_EQ(read_file(vault / "target.md"), "keep");
}

TEST_F(Entries, MovesRefuseTakenNamesAndFoldersIntoThemselves) {
    fs::create_directories(vault / "Work/Sub");
    fs::create_directories(vault / "Archive");
    write_file(vault / "Work/Plan.md", "work");
    write_file(vault / "Archive/Plan.md", "archive");

    // Moving a note to the folder it is already in is also a conflict, since its own name is taken
    // there.
    for (const char* dest : {"Work", "Archive"})
        expect_error(move_entry(root(), "Work/Plan.md", dest), ErrorKind::Conflict,
                     "A file with this name already exists in destination");
    EXPECT_EQ(read_file(vault / "Work/Plan.md"), "work");
    EXPECT_EQ(read_file(vault / "Archive/Plan.md"), "archive");
    for (const char* dest : {"Work/Sub", "Work"})
        expect_error(move_entry(root(), "Work", dest), ErrorKind::OutsideVault,
                     "Cannot move a folder into itself or its descendant");
    expect_error(move_entry(root(), "nope.md", "Archive"), ErrorKind::NotFound,
                 "Source does not exist: nope.md");
    // A destination that is a file is reported like a missing folder.
    expect_error(move_entry(root(), "Work/Plan.md", "Work/Plan.md"), ErrorKind::NotFound,
                 "Destination folder does not exist: Work/Plan.md");
    // A link to a folder is not accepted as a destination either, even though it points inside the
    // vault.
    fs::create_directory_symlink(vault / "Archive", vault / "ArchiveLink");
    expect_error(move_entry(root(), "Work/Plan.md", "ArchiveLink"), ErrorKind::NotFound,
                 "Destination folder does not exist: ArchiveLink");

    // These three moves build on each other: Work must be inside Archive before Sub can be taken
    // out of it. The parent keeps the caller's spelling apart from the backslash, so "Archive/"
    // and "." come back, while rel is normalised.
    expect_entry(move_entry(root(), "Work", "Archive\\"), "Archive/Work", "Work", "Archive/");
    expect_entry(move_entry(root(), "Archive/Work/Sub", "."), "Sub", "Sub", ".");
    expect_entry(move_entry(root(), "Archive/Plan.md", ""), "Plan.md", "Plan.md", "");
}

TEST_F(Entries, BatchMovesStopAtTheFirstFailureAndKeepTheFrame) {
    fs::create_directory(vault / "Dest");
    for (const char* name : {"a.md", "b.md", "c.md"}) write_file(vault / name, name);
    write_file(vault / "Dest/b.md", "taken");
    std::vector<fs::path> recorded;
    std::vector<std::pair<std::string, std::string>> histories;
    EntryHooks hooks{[&](const fs::path& p) { recorded.push_back(p); },
                     [&](std::string_view a, std::string_view b) { histories.emplace_back(a, b); }};
    const auto r = entry_move_many(root(), {"a.md", "b.md", "c.md"}, "Dest", hooks);
    expect_error(r, ErrorKind::Conflict, "A file with this name already exists in destination");
    EXPECT_TRUE(fs::exists(vault / "Dest/a.md"));
    EXPECT_TRUE(fs::exists(vault / "b.md"));
    EXPECT_TRUE(fs::exists(vault / "c.md"));
    EXPECT_EQ(histories, (std::vector<std::pair<std::string, std::string>>{{"a.md", "Dest/a.md"}}));
    // A source is recorded before its move is tried and the target after it succeeds. So the
    // blocked b.md appears alone, and c.md, which was not reached, is absent.
    EXPECT_EQ(recorded,
              (std::vector<fs::path>{vault / "a.md", vault / "Dest/a.md", vault / "b.md"}));
    EXPECT_TRUE(entry_move_many(root(), {}, "Dest", hooks)->empty());
}

TEST_F(Entries, DeleteAndRestoreThroughBothTrashes) {
    // Points the desktop trash at a folder inside the vault, so the test leaves nothing in the
    // user's real trash.
    testing::ScopedEnv data("XDG_DATA_HOME", (vault / ".xdg").native());
    std::map<std::string, std::string> trashed;  // rel -> stored copy
    // Stores each entry under a number and keeps the original path in the map, so a nested path
    // needs no folders inside .trash.
    TrashService trash{[&](const fs::path& r, std::string_view rel) -> Status {
                           fs::create_directories(r / ".trash");
                           const fs::path stored = r / ".trash" / std::to_string(trashed.size());
                           fs::rename(r / std::string(rel), stored);
                           trashed[std::string(rel)] = stored.native();
                           return {};
                       },
                       [&](const fs::path& r, std::string_view rel) -> Result<std::string> {
                           const auto it = trashed.find(std::string(rel));
                           if (it == trashed.end())
                               return fail(ErrorKind::NotFound, "Trash item not found");
                           // Copied before the erase, which destroys the key that the iterator
                           // refers to.
                           const std::string restored = it->first;
                           fs::rename(it->second, r / restored);
                           trashed.erase(it);
                           return restored;
                       }};
    fs::create_directory(vault / "Work");
    write_file(vault / "Work/Plan.md", "plan");
    ASSERT_TRUE(delete_entry(root(), "Work/Plan.md", trash));
    EXPECT_FALSE(fs::exists(vault / "Work/Plan.md"));
    EXPECT_EQ(*restore_entry(root(), "Work/Plan.md", trash), "Work/Plan.md");
    EXPECT_EQ(read_file(vault / "Work/Plan.md"), "plan");

    expect_error(delete_entry(root(), "Work/none.md", trash), ErrorKind::NotFound,
                 "Target does not exist: Work/none.md");
    for (const char* rel : {"", " ", ".", "/"})
        expect_error(delete_entry(root(), rel, trash), ErrorKind::InvalidName,
                     "Cannot modify the vault root");
    // The missing entry ends the batch, so Work, listed after it, must still be there.
    const auto many = entry_delete_many(root(), {"Work/Plan.md", "gone.md", "Work"}, trash, {});
    expect_error(many, ErrorKind::NotFound, "Target does not exist: gone.md");
    EXPECT_TRUE(fs::exists(vault / "Work"));

    expect_error(restore_entry(root(), "never.md", trash), ErrorKind::NotFound,
                 "No trash item found for: never.md");

    // Deleted by another program to the desktop trash: restored by its path, but never over a
    // note that took its place since.
    write_file(vault / "Work/Desk.md", "old");
    // This bypasses the TrashService, so its map knows nothing of the note and the restore has to
    // find it in the desktop trash.
    ASSERT_TRUE(os::move_to_os_trash(vault / "Work/Desk.md"));
    write_file(vault / "Work/Desk.md", "new");
    const auto blocked = restore_entry(root(), "Work/Desk.md", trash);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(read_file(vault / "Work/Desk.md"), "new");
    // With the newer note gone the same restore succeeds, which also shows that the blocked
    // attempt left the trashed copy in place.
    fs::remove(vault / "Work/Desk.md");
    EXPECT_EQ(*restore_entry(root(), "Work/Desk.md", trash), "Work/Desk.md");
    EXPECT_EQ(read_file(vault / "Work/Desk.md"), "old");
}

}  // namespace
}  // namespace korvane::notes
