/*
 * Checks how notes are read and replaced on disk, mostly by following a content hash. read_note
 * returns a hash of what it read, and a later write passes it back as the base, to be refused if
 * the note no longer matches. Batches do the same for many notes, either in one call or as a
 * staging step followed by putting or dropping the staged notes. Other tests watch the order of
 * flushes and renames, race threads against each other, and look for leftover temporary files. The
 * case flag, the flush probe and the lock table are shared by the whole process.
 */
#include "notes/read_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>

#include "base/fs/flush_probe.hpp"
#include "notes/paths.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The UTF-8 byte order mark, three bytes long, which counts towards a note's size on disk but not
// towards its hash when it comes first.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kHelloHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

class NoteFiles : public ::testing::Test {
  protected:
    void SetUp() override { vault_case_insensitive = false; }
    // Looks at one folder without going into its subfolders, the vault root by default. Tests that
    // write further down ask about those folders separately.
    bool has_temp_files(const fs::path& folder = {}) const {
        for (const auto& e : fs::directory_iterator(folder.empty() ? vault.path() : folder))
            if (e.path().filename().native().ends_with(".tmp")) return true;
        return false;
    }
    TempFolder vault;
};

TEST_F(NoteFiles, ReadDropsOneMarkAndHashesWhatItReturns) {
    // The file is nothing but a mark, so the text left is empty and the hash is that of empty
    // input.
    write_file(vault / "bom.md", kBom);
    auto r = read_note(vault.path(), "bom.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->raw, "");
    EXPECT_TRUE(r->bom);
    EXPECT_EQ(r->hash, kEmptyHash);

    write_file(vault / "plain.md", "hello");
    r = read_note(vault.path(), "plain.md");
    EXPECT_FALSE(r->bom);
    EXPECT_EQ(r->hash, kHelloHash);
}

// Known SHA-256 values (`printf` into `sha256sum`): one leading mark is left out of the hash, a
// second one and a mark anywhere else are hashed.
TEST_F(NoteFiles, ContentHashKnownValues) {
    const std::string bom(kBom);
    const std::pair<std::string, std::string> cases[] = {
        {"", kEmptyHash},
        {"hello", kHelloHash},
        {bom + "hello", kHelloHash},
        {bom + bom + "hello", "7489ebbcc2a00056ddaaaac190bce473e5c03696ea1bd8ed83cf59a174283862"},
        {"hello" + bom, "459e1247f62ffaacc0147c68d70446556bd9a18da4446599419f51a318454004"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [text, hash] = cases[i];
        // content_hash gets the text with its mark, while read_note takes it from a file and drops
        // the mark; both must skip exactly one.
        EXPECT_EQ(content_hash(text), hash) << "case " << i;
        const std::string rel = "n" + std::to_string(i) + ".md";
        write_file(vault / rel, text);
        const auto r = read_note(vault.path(), rel);
        ASSERT_TRUE(r) << r.error().detail;
        EXPECT_EQ(r->hash, hash) << "case " << i;
    }
}

TEST_F(NoteFiles, TwoMarksHashTheSameOnReadAndOnTheCheckedWrite) {
    // On disk this is 3 + 3 + 4 = 10 bytes, and reading leaves 7: one mark and "text". Calling
    // content_hash on that remainder would drop the second mark too and give another value, so
    // r->hash has to come from the read itself.
    const std::string two = std::string(kBom) + std::string(kBom) + "text";
    write_file(vault / "two.md", two);
    const auto r = read_note(vault.path(), "two.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->raw, std::string(kBom) + "text");
    // Passes only if the check hashes the file on disk by the same one-mark rule as the read did.
    const auto w = write_note_atomic(vault.path(), "two.md", two, r->hash);
    ASSERT_TRUE(w) << w.error().detail;
    EXPECT_EQ(w->hash, r->hash);
    EXPECT_EQ(read_note(vault.path(), "two.md")->hash, w->hash);
}

TEST_F(NoteFiles, ReadFallsBackToTheMdFormAndReportsMissingNotes) {
    // A folder "notes/a" stands beside "notes/a.md", so asking for "notes/a" must get past the
    // folder to the note.
    fs::create_directories(vault / "notes/a");
    write_file(vault / "notes/a.md", "A");
    write_file(vault / "notes/b.md", "B");
    EXPECT_EQ(read_note(vault.path(), "notes/a")->rel, "notes/a.md");
    EXPECT_EQ(read_note(vault.path(), "notes/a/")->rel, "notes/a.md");
    EXPECT_EQ(read_note(vault.path(), "notes\\b")->rel, "notes/b.md");
    EXPECT_EQ(read_note(vault.path(), "notes\\b.md")->rel, "notes/b.md");

    // A folder without a note of that name, a missing name and the root all give NotFound, and the
    // message repeats the text as it was passed in.
    for (const char* rel : {"notes", "missing", ""}) {
        SCOPED_TRACE(rel);
        const auto r = read_note(vault.path(), rel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
        EXPECT_EQ(r.error().detail, std::string("Note not found: ") + rel);
    }
}

TEST_F(NoteFiles, InvalidUtf8GivesTheDecoderText) {
    write_file(vault / "bad.md", std::string("0123456789\xFF rest"));
    // E2 opens a three-byte sequence and one byte is lacking, so the error points at index 20,
    // where the sequence starts, and not at the end of the file.
    write_file(vault / "cut.md", std::string(20, 'a') + "\xE2\x82");
    EXPECT_EQ(read_note(vault.path(), "bad.md").error().detail,
              "File is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10");
    const auto cut = read_note(vault.path(), "cut.md");
    EXPECT_EQ(cut.error().kind, ErrorKind::Encoding);
    EXPECT_EQ(cut.error().detail,
              "File is not valid UTF-8: incomplete utf-8 byte sequence from index 20");
}

TEST_F(NoteFiles, CheckedWriteRefusesChangedAndDeletedNotes) {
    write_file(vault / "n.md", "one");
    const std::string hash = content_hash("one");

    auto w = write_note_atomic(vault.path(), "n.md", "two", hash);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->rel, "n.md");
    EXPECT_EQ(w->bytes, 3u);
    EXPECT_EQ(w->hash, content_hash("two"));
    EXPECT_TRUE(w->saved_at.ends_with("+00:00"));
    EXPECT_FALSE(has_temp_files());

    // Three bases that must not match a note now holding "two": the hash of its former text, an
    // empty string, and the right hash in upper case. The comparison is exact, and an empty base
    // is still a checked write; std::nullopt is what skips the check.
    for (const std::string base : {hash, std::string(), [&] {
                                       std::string upper = content_hash("two");
                                       for (char& c : upper) c = static_cast<char>(std::toupper(c));
                                       return upper;
                                   }()}) {
        w = write_note_atomic(vault.path(), "n.md", "three", base);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind, ErrorKind::Modified);
        EXPECT_EQ(w.error().detail, "n.md changed on disk");
    }
    EXPECT_EQ(read_file(vault / "n.md"), "two");

    // With a base given, a missing note counts as deleted, and the write must not bring it back.
    w = write_note_atomic(vault.path(), "gone.md", "x", "");
    EXPECT_EQ(w.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(w.error().detail, "gone.md was deleted on disk");
    EXPECT_FALSE(fs::exists(vault / "gone.md"));

    // Without a base a new note may be created, but its parent folder is not made for it.
    w = write_note_atomic(vault.path(), "sub\\new.md", std::string(kBom) + "x", std::nullopt);
    EXPECT_EQ(w.error().detail, "Parent directory does not exist: " + (vault / "sub").native());
    fs::create_directory(vault / "sub");
    w = write_note_atomic(vault.path(), "sub\\new.md", std::string(kBom) + "x", std::nullopt);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->rel, "sub/new.md");
    // The mark counts in the size, 3 + 1 = 4 bytes, though the hash leaves it out, as the next
    // check shows.
    EXPECT_EQ(w->bytes, 4u);
    EXPECT_EQ(w->hash, read_note(vault.path(), "sub/new.md")->hash);
}

// The batch write of a sync pass's new ids: each note is checked against the disk just before
// it is replaced, so text typed into a note after it was read is never written over, and one
// note's refusal leaves the others of the batch written.
TEST_F(NoteFiles, BatchWriteRefusesNotesChangedOnDiskSinceTheyWereRead) {
    TempFolder outside;
    fs::create_directory(vault / "inner");
    fs::create_directory(vault / "folder");
    fs::create_directory_symlink(vault / "inner", vault / "in");
    fs::create_symlink(outside / "secret.md", vault / "leak.md");
    write_file(outside / "secret.md", "secret");
    for (const char* rel : {"kept.md", "typed.md", "same-size.md", "gone.md", "inner/deep.md"})
        write_file(vault / rel, "read");
    const std::string read_hash = content_hash("read");
    // What happened on disk after the notes were read.
    write_file(vault / "typed.md", "read, then typed into");
    // Same length as "read", so a check by size alone would miss this change.
    write_file(vault / "same-size.md", "READ");
    fs::remove(vault / "gone.md");

    // on_disk has three meanings: a text the note must hold, "" for a note that must not exist,
    // and nullptr for rows whose targets are checked after the loop instead.
    const struct {
        const char* rel;
        std::optional<ErrorKind> refused;
        const char* on_disk;  // afterwards, "" for no file
    } cases[] = {
        {"kept.md", std::nullopt, "new"},
        {"typed.md", ErrorKind::Modified, "read, then typed into"},
        {"same-size.md", ErrorKind::Modified, "READ"},
        {"gone.md", ErrorKind::NotFound, ""},
        {"in/deep.md", std::nullopt, "new"},
        {"folder", ErrorKind::InvalidName, nullptr},
        {"leak.md", ErrorKind::OutsideVault, nullptr},
    };
    std::vector<CheckedWrite> writes;
    for (const auto& c : cases) writes.push_back(CheckedWrite{c.rel, "new", read_hash});
    const auto results = write_notes_checked(vault.path(), writes);
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.rel);
        if (c.refused) {
            ASSERT_FALSE(results[i]);
            EXPECT_EQ(results[i].error().kind, *c.refused);
        } else {
            ASSERT_TRUE(results[i]) << results[i].error().detail;
            // Results come in the order of the writes, and a note reached through a link is
            // reported under the name it was asked by, "in/deep.md", not under "inner".
            EXPECT_EQ(results[i]->rel, c.rel);
            EXPECT_EQ(results[i]->hash, content_hash("new"));
        }
        if (c.on_disk && *c.on_disk)
            EXPECT_EQ(read_file(vault / c.rel), c.on_disk);
        else if (c.on_disk)
            EXPECT_FALSE(fs::exists(vault / c.rel));
    }
    EXPECT_EQ(results[1].error().detail, "typed.md changed on disk");
    EXPECT_EQ(results[3].error().detail, "gone.md was deleted on disk");
    EXPECT_EQ(read_file(outside / "secret.md"), "secret");
    EXPECT_TRUE(fs::is_empty(vault / "folder"));
    EXPECT_FALSE(has_temp_files());
    // "in/deep.md" really lives in "inner", so that folder is looked at as well.
    EXPECT_FALSE(has_temp_files(vault / "inner"));
}

// A note staged for the batch write is put in place only if it is still what was read once
// every note of the pass is staged, which can be long after: text typed into it meanwhile is
// kept, and staged notes that are never put leave no temporary file behind.
TEST_F(NoteFiles, StagedNotesAreCheckedWhenPutAndLeaveNothingWhenDropped) {
    for (const char* rel : {"kept.md", "typed.md", "gone.md", "foldered.md", "dropped.md"})
        write_file(vault / rel, "read");
    const std::string read_hash = content_hash("read");
    std::vector<CheckedWrite> writes;
    for (const char* rel : {"kept.md", "typed.md", "gone.md", "foldered.md"})
        writes.push_back(CheckedWrite{rel, "new", read_hash});
    // Every check passes at this point, since the notes still hold what was read; the changes
    // below are made between staging and putting.
    auto staged = stage_notes_checked(vault.path(), writes);
    for (const auto& s : staged) ASSERT_TRUE(s) << s.error().detail;
    // Staged only: every note still holds what was read.
    for (const char* rel : {"kept.md", "typed.md", "gone.md", "foldered.md"})
        EXPECT_EQ(read_file(vault / rel), "read");
    write_file(vault / "typed.md", "read, then typed into");
    fs::remove(vault / "gone.md");
    // A folder made under the note's name meanwhile is never replaced, nor moved aside.
    fs::remove(vault / "foldered.md");
    fs::create_directory(vault / "foldered.md");
    write_file(vault / "foldered.md" / "inside.md", "inside");
    // Results follow the order of writes: 0 is kept.md, 1 typed.md, 2 gone.md and 3 foldered.md.
    const auto results = put_staged_notes(staged);
    EXPECT_FALSE(results[3]);
    EXPECT_EQ(read_file(vault / "foldered.md" / "inside.md"), "inside");
    ASSERT_TRUE(results[0]) << results[0].error().detail;
    EXPECT_EQ(read_file(vault / "kept.md"), "new");
    EXPECT_EQ(results[1].error().kind, ErrorKind::Modified);
    EXPECT_EQ(read_file(vault / "typed.md"), "read, then typed into");
    EXPECT_EQ(results[2].error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(vault / "gone.md"));
    // Putting also clears the temporary files of the three refused notes, with no call to
    // drop_staged_notes.
    EXPECT_FALSE(has_temp_files());

    auto never_put =
        stage_notes_checked(vault.path(), {CheckedWrite{"dropped.md", "new", read_hash}});
    ASSERT_TRUE(never_put[0]);
    // A staged note's new content already sits in a temporary file in the note's folder, so this
    // proves there was something for the drop to remove.
    EXPECT_TRUE(has_temp_files());
    drop_staged_notes(never_put);
    EXPECT_FALSE(has_temp_files());
    EXPECT_EQ(read_file(vault / "dropped.md"), "read");
}

// What the batch write reports written survives a power loss: each note's new content is
// flushed while the note still holds its old text (so before the rename that puts it in place),
// and each folder is flushed once its notes all hold their new text.
TEST_F(NoteFiles, BatchWriteFlushesEachNoteBeforeItsRenameAndEachFolderAfter) {
    fs::create_directory(vault / "a");
    fs::create_directory(vault / "b");
    std::vector<CheckedWrite> writes;
    // Odd numbers go to "a" and even ones to "b", 20 notes each, so both folders have many renames
    // to finish before their flush.
    for (int i = 0; i < 40; ++i) {
        const std::string rel = (i % 2 ? "a/n" : "b/n") + std::to_string(i) + ".md";
        write_file(vault / rel, "old");
        writes.push_back(CheckedWrite{rel, "new", content_hash("old")});
    }
    // Guards the records below, so that the probe may be called from more than one thread at a
    // time.
    std::mutex mutex;
    std::vector<std::string> problems;
    std::set<fs::path> folders_flushed;
    std::size_t files_flushed = 0;
    set_flush_probe_for_testing([&](FlushKind kind, const fs::path& path) {
        std::lock_guard lock(mutex);
        if (kind == FlushKind::File) {
            ++files_flushed;
            // A flushed file is matched to its note by folder and by a name that starts with a dot
            // and the note's full name. The ".md" keeps numbers apart: ".n1.md" is no prefix of a
            // name starting ".n11.md". The note itself must still read "old" at that moment.
            for (const CheckedWrite& w : writes)
                if (path.parent_path() == (vault / w.rel).parent_path() &&
                    path.filename().native().starts_with("." +
                                                         fs::path(w.rel).filename().native()) &&
                    read_file(vault / w.rel) != "old")
                    problems.push_back("flushed after its rename: " + w.rel);
            return;
        }
        folders_flushed.insert(path);
        // One note of this folder still without its new text is enough to show that the folder was
        // flushed too early.
        for (const CheckedWrite& w : writes)
            if ((vault / w.rel).parent_path() == path && read_file(vault / w.rel) != "new")
                problems.push_back("folder flushed before its rename: " + w.rel);
    });
    const auto results = write_notes_checked(vault.path(), writes);
    // The probe holds references to locals of this test, so it is removed before any ASSERT below
    // can return.
    set_flush_probe_for_testing(nullptr);
    for (const auto& r : results) ASSERT_TRUE(r) << r.error().detail;
    // One file flush for each note, 40 in all: none skipped and none repeated.
    EXPECT_EQ(files_flushed, writes.size());
    EXPECT_TRUE(folders_flushed.contains(vault / "a"));
    EXPECT_TRUE(folders_flushed.contains(vault / "b"));
    // front() on an empty vector would be undefined, but the streamed message is evaluated only
    // when the expectation fails.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(has_temp_files(vault / "a"));
}

// The stamp a batch write hands back for each note it put in place is the one the note's path
// shows right after (the rename's change time included), so a later scan may trust it; a note
// the write left alone gets none, and a base hash that is no hash matches no note.
TEST_F(NoteFiles, BatchWriteStampsAreWhatTheNotesShowOnceInPlace) {
    for (const char* rel : {"one.md", "two.md", "typed.md", "odd.md"})
        write_file(vault / rel, "old");
    const std::string old_hash = content_hash("old");
    // Two writes fit and two do not: typed.md gets the hash of a text it never held, and odd.md
    // gets the right hash without its first character, which must not pass as a partial match.
    const std::vector<CheckedWrite> writes{{"one.md", "new one", old_hash},
                                           {"two.md", "new two, longer", old_hash},
                                           {"typed.md", "new", content_hash("typed")},
                                           {"odd.md", "new", old_hash.substr(1)}};
    // Filled in step with writes, one entry each, and left without a value where the note was
    // refused.
    std::vector<std::optional<SettledStamp>> settled;
    const auto results = write_notes_checked(vault.path(), writes, system_clock(), &settled);
    ASSERT_EQ(settled.size(), writes.size());
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(results[i]) << results[i].error().detail;
        EXPECT_EQ(read_file(vault / writes[i].rel), writes[i].contents);
        ASSERT_TRUE(settled[i]) << writes[i].rel;
        struct stat st {};
        // lstat describes the path itself and would not follow a link. It runs after the batch
        // returns, so it sees the times as they stand once the rename is done.
        ASSERT_EQ(::lstat((vault / writes[i].rel).c_str(), &st), 0);
        const auto ns = [](const timespec& t) {
            // Seconds are widened to 64 bits before the multiplication, which would overflow a
            // 32-bit time_t. 2 s and 5 ns give 2,000,000,005.
            return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        };
        EXPECT_EQ(settled[i]->size, writes[i].contents.size());
        EXPECT_EQ(settled[i]->inode, static_cast<std::uint64_t>(st.st_ino));
        EXPECT_EQ(settled[i]->mtime_ns, ns(st.st_mtim));
        EXPECT_EQ(settled[i]->ctime_ns, ns(st.st_ctim));
    }
    for (std::size_t i = 2; i < 4; ++i) {
        ASSERT_FALSE(results[i]);
        EXPECT_EQ(results[i].error().kind, ErrorKind::Modified);
        EXPECT_FALSE(settled[i]);
        EXPECT_EQ(read_file(vault / writes[i].rel), "old");
    }
    EXPECT_FALSE(has_temp_files());
}

TEST_F(NoteFiles, WritesAimedAtAFolderOrTheRootCreateNothing) {
    fs::create_directory(vault / "folder");
    // A link inside the vault that leads back to its root, so "self" must be refused just as an
    // empty name is.
    fs::create_directory_symlink(vault.path(), vault / "self");
    // The vault also opened through a link to it.
    TempFolder outside;
    fs::create_directory_symlink(vault.path(), outside / "vault");
    const struct {
        fs::path root;
        const char* rel;
        const char* text;  // of the checked write's failure
    } cases[] = {
        {vault.path(), "folder", "Cannot write a note over a folder: folder"},
        {vault.path(), "", "Cannot modify the vault root"},
        {vault.path(), "/", "Cannot modify the vault root"},
        {vault.path(), "self", "Cannot modify the vault root"},
        {outside / "vault", "", "Cannot modify the vault root"},
        {outside / "vault", "self", "Cannot modify the vault root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.native() + " " + c.rel);
        // Runs without a base and with an empty one. Both must give InvalidName, so the kind of
        // target decides before any base is compared, or the empty base would be reported as a
        // change or a deletion.
        for (const auto& base :
             {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
            const auto w = write_note_atomic(c.root, c.rel, "x", base);
            ASSERT_FALSE(w);
            EXPECT_EQ(w.error().kind, ErrorKind::InvalidName);
            EXPECT_EQ(w.error().detail, c.text);
        }
        // For the exact create the same targets are simply names already taken.
        EXPECT_EQ(create_note_exact(c.root, c.rel, "x").error().kind, ErrorKind::AlreadyExists);
    }
    EXPECT_TRUE(fs::is_directory(vault / "folder"));
    EXPECT_TRUE(fs::is_empty(vault / "folder"));
    EXPECT_FALSE(has_temp_files());
    // Just "folder" and "self" may be in the vault; a third entry would be a file that one of the
    // refused writes left.
    EXPECT_EQ(std::distance(fs::directory_iterator(vault.path()), fs::directory_iterator()), 2);
}

TEST_F(NoteFiles, RacingCheckedSavesGiveExactlyOneModified) {
    write_file(vault / "race.md", "base");
    const std::string base = content_hash("base");
    constexpr int kWriters = 8;
    std::atomic<int> ok{0}, modified{0};
    // Holds the threads until all eight have started, so that their saves overlap as much as
    // possible.
    std::barrier start(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto w =
                write_note_atomic(vault.path(), "race.md", "v" + std::to_string(i), base);
            if (w)
                ++ok;
            else if (w.error().kind == ErrorKind::Modified)
                ++modified;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 1);
    // An error of another kind is counted in neither total, so it would leave the sum short of
    // eight and fail here.
    EXPECT_EQ(modified, kWriters - 1);
    EXPECT_FALSE(has_temp_files());
}

TEST_F(NoteFiles, RacingExactCreatesHaveOneWinner) {
    constexpr int kWriters = 8;
    std::atomic<int> ok{0}, exists{0};
    // -1 stands for no winner, and would make the comparison with the file's text fail.
    std::atomic<int> winner{-1};
    std::barrier start(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto w = create_note_exact(vault.path(), "new.md", "from " + std::to_string(i));
            if (w) {
                ++ok;
                winner = i;
            } else if (w.error().kind == ErrorKind::AlreadyExists) {
                ++exists;
                EXPECT_EQ(w.error().detail, "'new.md' already exists");
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(exists, kWriters - 1);
    // The text must be the winner's own, which shows that no loser wrote over it after being told
    // the name was taken.
    EXPECT_EQ(read_file(vault / "new.md"), "from " + std::to_string(winner.load()));
    EXPECT_FALSE(has_temp_files());
}

TEST_F(NoteFiles, LockTableIsPrunedPastAThousandIdleEntries) {
    // The notes are written one after another under 1100 different names, so an earlier note's
    // lock is no longer in use when the next is taken. A table that kept every entry would end
    // with at least 1100, above the bound checked below.
    for (int i = 0; i < 1100; ++i)
        ASSERT_TRUE(
            write_note_atomic(vault.path(), "n" + std::to_string(i) + ".md", "x", std::nullopt));
    EXPECT_LE(note_lock_table_size(), 1002u);
}

}  // namespace
}  // namespace korvane::notes
