// Scan, path gate, classification, local manifest and merge on small real vaults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/classify.hpp"
#include "sync/engine/local_manifest.hpp"
#include "sync/engine/merge.hpp"
#include "sync/engine/scan.hpp"
#include "sync/engine/scan_cache.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::read_file;
using korvane::testing::run_without_permission_override;
using korvane::testing::TempFolder;

// Adds the missing parent folders, which lets tests name nested notes directly. Calls that spell
// out korvane::testing::write_file bypass this one and need the folder to exist.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

// Keeps the order of the scan's own map, so expectations list paths in byte order, with "B.MD"
// before "a.md".
std::vector<std::string> keys(const LocalScan& scan) {
    std::vector<std::string> out;
    for (const auto& [k, v] : scan.notes) out.push_back(k);
    return out;
}

// Each name stands for one rule: the extension counts in any case, a bare ".md" is a hidden file
// and not a note, and "attachments" is left out at the top of the vault but not deeper down.
TEST(SyncScan, FindsNotesByExtensionAndSkipsHiddenLinkedAndLarge) {
    TempFolder vault;
    for (const char* rel : {"a.md", "B.MD", "c.txt", ".md", "notes/x.Md", "attachments/y.md",
                            "sub/attachments/z.md", ".korvane/k.md", "._x.md"})
        write_file(vault / rel, "x");
    // Were links followed, notes/x.Md would turn up a second time as linked/x.Md, and a.md as
    // link.md.
    fs::create_directory_symlink(vault / "notes", vault / "linked");
    fs::create_symlink(vault / "a.md", vault / "link.md");
    // The limit is inclusive: a note of exactly kMaxSyncNoteBytes is taken and one byte more is
    // refused.
    write_file(vault / "big/exact.md", std::string(kMaxSyncNoteBytes, 'a'));
    write_file(vault / "big/over.md", std::string(kMaxSyncNoteBytes + 1, 'a'));
    write_file(vault / std::string("bad\xff.md"), "x");
    const LocalScan scan = scan_vault_notes(vault.path()).value();
    EXPECT_EQ(keys(scan), (std::vector<std::string>{"B.MD", "a.md", "big/exact.md", "notes/x.Md",
                                                    "sub/attachments/z.md"}));
    // Only notes that sync would have wanted are reported as skipped; hidden files, links and
    // other extensions are passed over silently. The invalid byte in the name appears as the
    // replacement character, so the list itself is valid UTF-8. It is sorted because its order is
    // not part of the check.
    std::vector<std::string> skipped = scan.skipped;
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"bad\xEF\xBF\xBD.md", "big/over.md"}));
}

TEST(SyncScan, IdsAndHashesComeFromTheRawBytes) {
    TempFolder vault;
    write_file(vault / "id.md", "---\nid: abc\n---\nbody");
    write_file(vault / "bom.md", "\xEF\xBB\xBF---\nid: abc\n---\nbody");
    write_file(vault / "blank.md", "---\nid:   \n---\n");
    // A lone E9 or E8 at the end is not valid UTF-8. Decoding with replacement would turn both
    // notes into the same text, so their hashes can differ only if the bytes themselves are
    // hashed.
    write_file(vault / "latin1.md", "caf\xe9");
    write_file(vault / "latin1b.md", "caf\xe8");
    const LocalScan scan = scan_vault_notes(vault.path()).value();
    EXPECT_EQ(scan.notes.at("id.md").id, "abc");
    EXPECT_EQ(scan.notes.at("bom.md").id, "abc");
    // A leading byte order mark affects neither the id nor the hash, so gaining or losing one does
    // not look like an edit.
    EXPECT_EQ(scan.notes.at("bom.md").hash, scan.notes.at("id.md").hash);
    // An id of nothing but blanks counts as no id.
    EXPECT_FALSE(scan.notes.at("blank.md").id);
    // Two different non-UTF-8 notes never share a hash (and so never share a blob).
    EXPECT_NE(scan.notes.at("latin1.md").hash, scan.notes.at("latin1b.md").hash);
}

TEST(SyncScan, UnlistableFolderIsAWalkError) {
    TempFolder vault;
    write_file(vault / "locked/n.md", "x");
    ::chmod((vault / "locked").c_str(), 0);
    // Stays empty when the helper cannot run the scan, which keeps "did not run" apart from "found
    // nothing".
    std::optional<LocalScan> scan;
    const bool ran =
        run_without_permission_override([&] { scan = scan_vault_notes(vault.path()).value(); });
    ::chmod((vault / "locked").c_str(), 0700);
    if (!ran) KORVANE_SKIP_OR_FAIL_IN_CI("cannot give up the permission override");
    ASSERT_TRUE(scan);
    // The folder is named so that its notes are not taken for deleted: build_local_manifest spares
    // records below a walk error, as the "shielded" record further down shows.
    EXPECT_EQ(scan->walk_errors, std::vector<std::string>{"locked"});
    EXPECT_TRUE(scan->notes.empty());
}

// The cache lets a scan take a note whose file kept its size, inode and times without reading
// it; any change to the file, even one that restores size and modification time, reads it again.
TEST(SyncScanCache, AnUnchangedNoteIsTakenUnreadAndAChangedOneIsReadAgain) {
    TempFolder vault;
    write_file(vault / "a.md", "one");
    write_file(vault / "sub/b.md", "---\nid: b-id\n---\ntwo");
    fs::create_directories(vault / ".korvane");  // a pass makes it before the cache is written
    ScanCache first;
    // The scan fills the empty cache it is given; writing it to disk is a separate step.
    ASSERT_TRUE(scan_vault_notes(vault.path(), &first));
    ASSERT_EQ(first.notes.size(), 2u);
    write_scan_cache(vault.path(), first);
    ScanCache cache = read_scan_cache(vault.path());
    ASSERT_EQ(cache.scanned_ns, first.scanned_ns);
    ASSERT_EQ(cache.notes.size(), 2u);
    for (const auto& [rel, note] : first.notes) {
        EXPECT_EQ(cache.notes.at(rel).stamp, note.stamp) << rel;
        EXPECT_EQ(cache.notes.at(rel).hash, note.hash) << rel;
        EXPECT_EQ(cache.notes.at(rel).id, note.id) << rel;
    }
    EXPECT_EQ(cache.notes.at("sub/b.md").id, "b-id");

    // As if the cached scan had run well after both files were written; a planted hash shows
    // which notes were taken from the cache.
    cache.scanned_ns += 10'000'000'000;
    for (auto& [rel, note] : cache.notes) note.hash = "planted";
    // Taken before the edit, so the old access and modification times can be put back after it.
    struct stat before {};
    ASSERT_EQ(::stat((vault / "a.md").c_str(), &before), 0);
    // Lets the file system clock move on, so that the edit gets a change time different from the
    // cached one even where timestamps are coarse.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "uno" has the three bytes of "one", so the size does not give the edit away. utimensat then
    // restores the modification time, but it cannot set the change time, and that is what still
    // betrays the write.
    write_file(vault / "a.md", "uno");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "a.md").c_str(), times, 0), 0);
    const LocalScan scan = scan_vault_notes(vault.path(), &cache).value();
    EXPECT_EQ(scan.notes.at("a.md").hash, notes::content_hash("uno"));
    // The planted hash coming back proves that b.md was not opened; its id comes from the cache as
    // well.
    EXPECT_EQ(scan.notes.at("sub/b.md").hash, "planted");
    EXPECT_EQ(scan.notes.at("sub/b.md").id, "b-id");
}

// An entry a pass settled when it wrote the note is taken however recent the note's times
// are (as right after a first pass stamped every note); any later write to the note changes
// its stamp, so it is read again.
TEST(SyncScanCache, ASettledEntryIsTakenUntilTheNoteChanges) {
    TempFolder vault;
    write_file(vault / "settled.md", "one");
    write_file(vault / "recent.md", "two");
    fs::create_directories(vault / ".korvane");
    ScanCache cache;
    // The scan time is set to this moment, just after both files were written. A note that recent
    // is normally read again, since a further write could fall within the same timestamp; only the
    // settled flag lifts that.
    cache.scanned_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Both entries carry a correct stamp and a planted hash, so the last field, the settled flag,
    // is the one thing in which they differ.
    for (const char* rel : {"settled.md", "recent.md"})
        cache.notes[rel] = CachedNote{file_stamp(vault / rel).value(), "planted", std::nullopt,
                                      std::string_view(rel) == "settled.md"};
    write_scan_cache(vault.path(), cache);
    ScanCache read = read_scan_cache(vault.path());
    ASSERT_EQ(read.notes.size(), 2u);
    EXPECT_TRUE(read.notes.at("settled.md").settled);
    EXPECT_FALSE(read.notes.at("recent.md").settled);

    LocalScan scan = scan_vault_notes(vault.path(), &read).value();
    EXPECT_EQ(scan.notes.at("settled.md").hash, "planted");
    EXPECT_EQ(scan.notes.at("recent.md").hash, notes::content_hash("two"));

    // Edited in place after it was settled, to the same size.
    ScanCache again = read_scan_cache(vault.path());
    // Gives the coming write a timestamp of its own, since time is all that will differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        // Writing three bytes over three in the open file keeps both inode and size. The settled
        // flag must not outweigh the changed times.
        const int fd = ::open((vault / "settled.md").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "uno", 3, 0), 3);
        ::close(fd);
    }
    // Uses the copy read from disk before the edit, which still holds the planted hash.
    scan = scan_vault_notes(vault.path(), &again).value();
    EXPECT_EQ(scan.notes.at("settled.md").hash, notes::content_hash("uno"));
}

// A scan that read a few notes again changes only their entries; entries of notes it no
// longer found go, and of two notes at one path the first counts, as the scan's own list has it.
TEST(SyncScanCache, RefreshKeepsReusedEntriesAndChangesOnlyTheOthers) {
    // All entries share one stamp, so in the checks below the hash alone tells which entry is
    // which.
    const auto entry = [](std::string hash) { return CachedNote{FileStamp{1, 2, 3, 4}, hash}; };
    ScanCache cache;
    // Cleared so that finding it set afterwards shows the refresh did it.
    cache.dirty = false;
    for (const char* rel : {"a.md", "b.md", "c.md", "d.md", "f.md"}) cache.notes[rel] = entry(rel);
    // The refresh is handed pointers into the map it is changing, so entries that are reused have
    // to stay where they are while others are removed or replaced around them.
    const CachedNote* kept_b = &cache.notes.at("b.md");
    const CachedNote* kept_f = &cache.notes.at("f.md");
    const std::string b = "b.md", c = "c.md", e = "e.md", f = "f.md";
    CachedNote fresh_c = entry("new c"), fresh_e = entry("new e"), second_e = entry("second e");
    // Each item gives a path and either the entry reused or a fresh one, with null for the other.
    // a.md and d.md are missing from the list and so must go; e.md is new and comes twice, and its
    // first entry wins.
    refresh_scan_cache(cache, 99,
                       {{&b, kept_b, nullptr},
                        {&c, nullptr, &fresh_c},
                        {&e, nullptr, &fresh_e},
                        {&e, nullptr, &second_e},
                        {&f, kept_f, nullptr}});
    EXPECT_EQ(cache.scanned_ns, 99);
    EXPECT_TRUE(cache.dirty);
    std::vector<std::pair<std::string, std::string>> held;
    for (const auto& [rel, note] : cache.notes) held.emplace_back(rel, note.hash);
    EXPECT_EQ(held, (std::vector<std::pair<std::string, std::string>>{
                        {"b.md", "b.md"}, {"c.md", "new c"}, {"e.md", "new e"}, {"f.md", "f.md"}}));
    // The same address as before: the entry was left in place and not copied, which is what makes
    // a refresh cheap when little has changed.
    EXPECT_EQ(&cache.notes.at("b.md"), kept_b);

    // An empty list means that the scan found no notes, not that there is nothing to do.
    refresh_scan_cache(cache, 100, {});
    EXPECT_TRUE(cache.notes.empty());
}

TEST(SyncScanCache, ADamagedCacheIsNoCache) {
    TempFolder vault;
    write_file(vault / "a.md", "one");
    fs::create_directories(vault / ".korvane");
    ScanCache cache;
    ASSERT_TRUE(scan_vault_notes(vault.path(), &cache));
    write_scan_cache(vault.path(), cache);
    const std::string whole = read_file(scan_cache_path(vault.path()));
    // One bit of the hash, before the last byte (the note's flags)
    std::string flipped = whole;
    flipped[whole.size() - 2] ^= 0x01;
    // One byte short, one byte long, another leading tag, a flipped bit, the older form, zeros of
    // the right length, JSON and an empty file. Each must read as an empty cache and never as an
    // error or a partial one, since an empty cache merely costs a full scan.
    for (const std::string& damaged :
         {whole.substr(0, whole.size() - 1), whole + "x", "KSC9" + whole.substr(4), flipped,
          // The first form, without a checksum
          "KSC1" + whole.substr(12), std::string(whole.size(), '\0'),
          std::string("{\"scannedNs\":1,\"notes\":{}}"), std::string()}) {
        korvane::testing::write_file(scan_cache_path(vault.path()), damaged);
        const ScanCache read = read_scan_cache(vault.path());
        EXPECT_TRUE(read.notes.empty()) << damaged.size();
        // The scan time goes with the notes; nothing from a refused file is kept.
        EXPECT_EQ(read.scanned_ns, 0);
    }
}

// As if each scan had run well after the notes' last change, so that every entry is taken when
// it matches; `whole` writes the whole file rather than the changes beside it.
void scan_and_write(const fs::path& vault, bool whole) {
    // Starts from what is on disk, so the scan can tell which entries differ from the whole file
    // and the write can be limited to those.
    ScanCache cache = read_scan_cache(vault);
    ASSERT_TRUE(scan_vault_notes(vault, &cache));
    cache.scanned_ns += 10'000'000'000;
    if (whole) {
        cache.whole_sum = 0;
        cache.dirty = true;
    }
    write_scan_cache(vault, cache);
}

// Spelled out here and not taken from the code under test, so changing the file's name shows up as
// a failure.
fs::path changes_file(const fs::path& vault) {
    return vault / ".korvane" / "sync-scan-cache.changes.bin";
}

// A pass that read a few notes again writes only their entries, beside the whole file, and
// the next read takes them in; changes made beside another whole file are left out.
TEST(SyncScanCache, AFewChangesAreWrittenBesideTheWholeFile) {
    TempFolder vault;
    // Each note's text is its own name, hence content_hash("b.md") for the untouched one below.
    for (const char* rel : {"a.md", "b.md", "c.md"}) write_file(vault / rel, rel);
    fs::create_directories(vault / ".korvane");
    scan_and_write(vault.path(), true);
    const std::string whole = read_file(scan_cache_path(vault.path()));
    // Separates the times of the edit from those in the cache just written.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One edit, one removal and one new note: the three kinds of change the smaller file has to
    // express.
    write_file(vault / "a.md", "edited");
    fs::remove(vault / "c.md");
    write_file(vault / "d.md", "new");
    scan_and_write(vault.path(), false);
    // The whole file is unchanged to the byte, so whatever the next read knows of the edit came
    // from the changes file.
    EXPECT_EQ(read_file(scan_cache_path(vault.path())), whole);
    ScanCache read = read_scan_cache(vault.path());
    std::vector<std::pair<std::string, std::string>> held;
    for (const auto& [rel, note] : read.notes) held.emplace_back(rel, note.hash);
    EXPECT_EQ(held, (std::vector<std::pair<std::string, std::string>>{
                        {"a.md", notes::content_hash("edited")},
                        {"b.md", notes::content_hash("b.md")},
                        {"d.md", notes::content_hash("new")}}));
    // c.md is listed although it has no entry any more: a removal has to be recorded too, or
    // reading the whole file would bring the note back.
    EXPECT_EQ(read.changed, (std::set<std::string>{"a.md", "c.md", "d.md"}));

    // The whole file written again, then the earlier changes put back beside it.
    const std::string changes = read_file(changes_file(vault.path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file(vault / "a.md", "again");
    scan_and_write(vault.path(), true);
    // Writing the whole file takes the old changes away, since they are already part of it.
    EXPECT_FALSE(fs::exists(changes_file(vault.path())));
    korvane::testing::write_file(changes_file(vault.path()), changes);
    read = read_scan_cache(vault.path());
    // The changes put back say "edited" for a.md. They were made beside the previous whole file,
    // so they are ignored and the newer hash stands.
    EXPECT_EQ(read.notes.at("a.md").hash, notes::content_hash("again"));
    EXPECT_TRUE(read.changed.empty());
}

// The cache is written unflushed, so a power cut may leave what was there before, or a file
// whose blocks come from both. Neither may hide an edit: an earlier cache does not match the
// edited note's stamp, and a file holding the new stamp beside the old hash is refused whole.
TEST(SyncScanCache, AnEarlierOrTornCacheNeverHidesAnEdit) {
    TempFolder vault;
    write_file(vault / "a.md", "one");
    write_file(vault / "b.md", "two");
    fs::create_directories(vault / ".korvane");
    scan_and_write(vault.path(), true);
    // The state before the edit, with the hash of "one" for a.md.
    const std::string earlier = read_file(scan_cache_path(vault.path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file(vault / "a.md", "uno");
    // The block that held a.md's new hash as the earlier file had it.
    const auto torn = [](std::string bytes) {
        const std::string old_hash = notes::content_hash("one");
        const std::size_t at = bytes.find(notes::content_hash("uno"));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) bytes.replace(at, old_hash.size(), old_hash);
        return bytes;
    };
    // What a power cut leaves on disk; without a value in `changes` there is no such file.
    struct Left {
        std::string whole;
        std::optional<std::string> changes;
    };
    scan_and_write(vault.path(), false);
    const std::string changes = read_file(changes_file(vault.path()));
    // First the edit's write is lost altogether, then the whole file is the earlier one and the
    // changes beside it are torn. The third case, added below, is a torn whole file.
    std::vector<Left> cases{{earlier, std::nullopt}, {earlier, torn(changes)}};
    scan_and_write(vault.path(), true);
    const std::string latest = read_file(scan_cache_path(vault.path()));
    // Confirms that the file is accepted before it is torn, so the later refusal is due to the
    // tear.
    ASSERT_EQ(read_scan_cache(vault.path()).notes.at("a.md").hash, notes::content_hash("uno"));
    cases.push_back({torn(latest), std::nullopt});
    for (const Left& left : cases) {
        SCOPED_TRACE(&left - cases.data());
        korvane::testing::write_file(scan_cache_path(vault.path()), left.whole);
        // Removed first, or the changes of one case would lie beside the whole file of the next.
        fs::remove(changes_file(vault.path()));
        if (left.changes) korvane::testing::write_file(changes_file(vault.path()), *left.changes);
        ScanCache cache = read_scan_cache(vault.path());
        const LocalScan scan = scan_vault_notes(vault.path(), &cache).value();
        EXPECT_EQ(scan.notes.at("a.md").hash, notes::content_hash("uno"));
        EXPECT_EQ(scan.notes.at("b.md").hash, notes::content_hash("two"));
    }
    // The loop only reads the cache, so the torn whole file of the last case is still on disk. It
    // yields nothing at all: b.md's intact entry is refused along with a.md's.
    EXPECT_TRUE(read_scan_cache(vault.path()).notes.empty());
}

TEST(SyncPathGate, RefusalsAndResolution) {
    TempFolder vault;
    struct Case {
        std::string_view path;
        bool folder;
        std::string_view error;  // empty: accepted
    };
    // Blanks around the path are trimmed, the extension counts in any case, and asking for a
    // folder lifts the ".md" rule. Backslashes separate segments as slashes do, so "a\..\b.md" is
    // refused like "a/../b.md". The messages quote the path as it was given.
    const Case cases[] = {
        {"  notes/a.md ", false, ""},
        {"X.MD", false, ""},
        {"x.txt", true, ""},
        {"   ", false, "Empty path"},
        {"C:/x.md", false, "Drive letter prefix not permitted: C:/x.md"},
        {"//srv/x.md", false, "Invalid path prefix: //srv/x.md"},
        {"\\\\?\\x.md", false, "Invalid path prefix: \\\\?\\x.md"},
        {"a/../b.md", false, "Parent directory segment '..' not permitted: a/../b.md"},
        {"a\\..\\b.md", false, "Parent directory segment '..' not permitted: a\\..\\b.md"},
        {"x.txt", false, "Note path must end in .md: x.txt"},
        {".git/x.md", false,
         "Invalid filename or directory name: Path component cannot start with a period for "
         ".git/x.md"},
        {"attachments/a.md", false, "Path is ignored or inside .korvane: attachments/a.md"},
    };
    for (const Case& c : cases) {
        auto r = check_sync_path(vault.path(), c.path, c.folder);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.path << ": " << r.error();
            // Even an accepted path is checked to lie within the vault.
            EXPECT_TRUE(path_within(*r, vault.path())) << c.path;
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    EXPECT_EQ(check_sync_path(vault.path(), " notes/a.md", false).value(), vault / "notes/a.md");
    // A link inside the vault to a folder outside it is refused.
    TempFolder outside;
    fs::create_directory_symlink(outside.path(), vault / "out");
    // Nothing in the text of "out/n.md" is wrong, so the refusal has to come from resolving the
    // link on disk.
    EXPECT_FALSE(check_sync_path(vault.path(), "out/n.md", false));
}

// Shorthand for the tables below: path, hash, revision counter, device and whether it is a
// tombstone. The deletion time is left at its default.
Resource res(std::string path, std::string hash, std::uint64_t c, std::string d = "a",
             bool deleted = false) {
    return Resource{"k",     "note", std::move(path), std::move(hash), Rev{c, std::move(d)},
                    deleted, {}};
}

TEST(SyncClassify, DecisionTable) {
    using A = SyncAction;
    const std::optional<Resource> none;
    struct Case {
        // The record here, the record at the sync location and the one both last agreed on.
        std::optional<Resource> l, r, b;
        // False on a first sync, when nothing has been agreed yet. A remote tombstone then deletes
        // nothing, even if the local note looks unchanged.
        bool has_base;
        SyncAction expected;
        const char* what;
    };
    // The agreed version has counter 2, so a device that saw it and then edited writes 3. A remote
    // h2 with counter 1 is therefore older than the agreement, a rollback, and the local edit is
    // uploaded over it.
    const Resource base = res("p.md", "h0", 2);
    // Used as both local and base: this device wrote h1 with counter 3 and believes it agreed. A
    // remote h2 that also has counter 3 cannot have been built on it, so both texts must survive.
    const Resource ours = res("p.md", "h1", 3);
    // Three rules run through the table: an edit beats a deletion, two edits that do not know of
    // each other end in a conflict copy, and a change on one side only is carried over. In the
    // rows with a move, path and hash are weighed separately, so one side may supply the place and
    // the other the text.
    const Case cases[] = {
        {none, res("p.md", "h", 1), none, true, A::Download, "remote only"},
        {none, res("p.md", "h", 1, "a", true), none, true, A::Keep, "remote tombstone only"},
        {res("p.md", "h", 1), none, none, true, A::Upload, "local only"},
        {res("p.md", "h", 1, "a", true), none, none, true, A::PushDelete, "local tombstone only"},
        {res("p.md", "h0", 3, "a", true), base, base, true, A::PushDelete,
         "deleted, remote unchanged"},
        {res("p.md", "h0", 3, "a", true), res("p.md", "h1", 3, "b"), base, true, A::Download,
         "edit wins over deletion"},
        {base, res("p.md", "h0", 3, "b", true), base, true, A::DeleteLocal, "remote delete"},
        {res("p.md", "h1", 3), res("p.md", "h0", 3, "b", true), base, true, A::Upload,
         "local edit wins over remote delete"},
        {base, res("p.md", "h0", 3, "b", true), base, false, A::Keep,
         "first sync ignores tombstone"},
        {res("p.md", "h1", 3), res("p.md", "h2", 3, "b"), base, true, A::ConflictCopy,
         "both edited"},
        {res("p.md", "h1", 3), res("p.md", "h2", 1, "b"), base, true, A::Upload, "rolled back"},
        {res("p.md", "h0", 1), res("p.md", "h0", 9), none, true, A::Keep, "same content"},
        {res("q.md", "h0", 3), base, base, true, A::Upload, "moved locally"},
        {base, res("q.md", "h0", 3, "b"), base, true, A::Download, "moved remotely"},
        {res("q.md", "h0", 3), res("r.md", "h0", 3), base, true, A::ConflictCopy, "both moved"},
        {res("p.md", "h1", 1), res("p.md", "h2", 1, "b"), none, true, A::ConflictCopy,
         "same id, no base"},
        {res("p.md", "h1", 3), base, base, true, A::Upload, "local edit only"},
        {base, res("p.md", "h1", 3, "b"), base, true, A::Download, "remote edit only"},
        // The location lost this device's version to a pass that ran at the same moment: the
        // other device's version carries the same counter, whichever way the devices sort.
        {ours, res("p.md", "h2", 3, "b"), ours, true, A::ConflictCopy, "lost write, later id"},
        {ours, res("p.md", "h2", 3, "0"), ours, true, A::ConflictCopy, "lost write, earlier id"},
        {res("p.md", "h3", 4), res("p.md", "h2", 3, "0"), ours, true, A::ConflictCopy,
         "lost write, edited again"},
        // A move on one side and an edit on the other are one note with both changes.
        {res("q.md", "h0", 3), res("p.md", "h1", 3, "b"), base, true, A::DownloadAtLocalPath,
         "moved here, edited there"},
        {res("p.md", "h1", 3), res("q.md", "h0", 3, "b"), base, true, A::UploadAtRemotePath,
         "edited here, moved there"},
        {res("q.md", "h0", 3), res("r.md", "h1", 4, "b"), base, true, A::Download,
         "moved on both, edited there, moved there later"},
        {res("q.md", "h1", 4), res("r.md", "h0", 3, "b"), base, true, A::Upload,
         "moved on both, edited here, moved here later"},
        {res("q.md", "h0", 3), res("q.md", "h1", 3, "b"), base, true, A::Download,
         "moved on both to one place, edited there"},
        {res("q.md", "h0", 3), res("p.md", "h2", 2, "b"), base, true, A::ConflictCopy,
         "moved here, edited there without seeing the agreed version"},
        {ours, res("p.md", "h1", 3, "0", true), ours, true, A::Upload,
         "a deletion that never saw this version"},
        {res("p.md", "h1", 4, "a", true), res("p.md", "h2", 3, "0"), ours, true, A::Download,
         "an edit that never saw this deletion"},
    };
    // A side without a record gets no map entry, which is how classify_note sees a note that is
    // absent there.
    for (const Case& c : cases) {
        Resources l, r, b;
        if (c.l) l["k"] = *c.l;
        if (c.r) r["k"] = *c.r;
        if (c.b) b["k"] = *c.b;
        EXPECT_EQ(classify_note("k", b, l, r, c.has_base), c.expected) << c.what;
    }
    // The counter decides first and the device name only breaks ties, compared as text: "a" comes
    // before "ab", yet "z" at 5 is still below "a" at 6.
    EXPECT_LT((Rev{5, "a"}), (Rev{5, "b"}));
    EXPECT_LT((Rev{5, "a"}), (Rev{5, "ab"}));
    EXPECT_LT((Rev{5, "z"}), (Rev{6, "a"}));
}

// Only a.md counts as a deletion, since c.md has a tombstone but was never in the base. b.md went
// from counter 5 back to 4 and is the one rollback; z.md has no base to fall behind. Both local
// records are tombstones, which leaves no live note.
TEST(SyncClassify, Counts) {
    Resources base{{"a", res("a.md", "h", 1)}, {"b", res("b.md", "h", 5)}};
    Resources local{{"a", res("a.md", "h", 2, "a", true)}, {"c", res("c.md", "h", 1, "a", true)}};
    Resources remote{{"b", res("b.md", "h", 4)}, {"z", res("z.md", "h", 1)}};
    EXPECT_EQ(count_local_deletions(local, base), 1u);
    EXPECT_EQ(count_local_deletions(local, {}), 0u);
    EXPECT_EQ(count_rollbacks(remote, base), 1u);
    EXPECT_EQ(count_live_notes(local), 0u);
    // "a" is in the first two sets and missing from the third, so it is gone. "b" is still there,
    // and "c" is not in the second set, so its absence from the third says nothing.
    EXPECT_EQ(folders_gone_remotely({"a", "b", "c"}, {"a", "b"}, {"b"}),
              std::vector<std::string>{"a"});
}

TEST(SyncConflictName, NamesNumbersAndCuts) {
    TempFolder vault;
    const std::string first = "Notes/Plan (conflict from device 01234567, 2024-05-01).md";
    // The device id is cut to its first eight characters, so "0123456789" appears as 01234567; a
    // shorter one such as "dev" below is used whole.
    EXPECT_EQ(conflict_copy_rel(vault.path(), "Notes/Plan.md", "0123456789", "2024-05-01"), first);
    write_file(vault / first, "x");
    EXPECT_EQ(conflict_copy_rel(vault.path(), "Notes/Plan.md", "0123456789", "2024-05-01"),
              "Notes/Plan (conflict from device 01234567, 2024-05-01) (2).md");
    // A third conflict of the same day must not land on the second copy.
    write_file(vault / "Notes/Plan (conflict from device 01234567, 2024-05-01) (2).md", "y");
    EXPECT_EQ(conflict_copy_rel(vault.path(), "Notes/Plan.md", "0123456789", "2024-05-01"),
              "Notes/Plan (conflict from device 01234567, 2024-05-01) (3).md");
    // The note extension in any case gives way to the copy's own ".md".
    EXPECT_EQ(conflict_copy_rel(vault.path(), "A.MD", "dev", "d"),
              "A (conflict from device dev, d).md");
    std::string stem;
    // Each "é" takes two bytes, which makes a stem of 300 bytes, too long once the suffix is
    // added.
    for (int i = 0; i < 150; ++i) stem += "é";
    const std::string cut = conflict_copy_rel(vault.path(), stem + ".md", "01234567", "2024-05-01");
    // Drops ".md". The conflict suffix is 44 bytes, which leaves 152 of 196 for the stem, or 76
    // whole letters. An odd position of the suffix would mean that the cut had split a letter in
    // two.
    const std::string name = cut.substr(0, cut.size() - 3);
    EXPECT_LE(name.size(), 196u);
    EXPECT_GE(name.size(), 195u);
    EXPECT_TRUE(name.starts_with("é") && name.find(" (conflict") % 2 == 0);
}

// More notes than one batch of stamps: every note, in every batch and the last short one,
// ends up with its own id, and the manifest's hash is that of the file as written.
TEST(SyncLocalManifest, EveryNoteOfALargeVaultIsStampedWithTheHashOfItsFile) {
    TempFolder vault;
    constexpr int kNotes = 1100;
    for (int i = 0; i < kNotes; ++i)
        write_file(vault / ("n" + std::to_string(i) + ".md"), "note " + std::to_string(i));
    // The scan sees the notes before they have ids. Building the manifest then writes the ids into
    // the files, so the hashes of this scan no longer apply and new ones are needed.
    const LocalScan scan = scan_vault_notes(vault.path()).value();
    const Manifest m = build_local_manifest(vault.path(), scan, {}, "dev", 1000).value().manifest;
    ASSERT_EQ(m.resources.size(), std::size_t{kNotes});
    // The map is keyed by id and each file starts with its own key, so 1100 entries also mean 1100
    // different ids.
    for (const auto& [id, r] : m.resources) {
        const std::string text = read_file(vault / r.path);
        EXPECT_TRUE(text.starts_with("---\nid: " + id + "\n")) << r.path;
        EXPECT_EQ(r.hash, notes::content_hash(text)) << r.path;
    }
}

TEST(SyncLocalManifest, IdentitiesRevisionsAndTombstones) {
    TempFolder vault;
    write_file(vault / "new.md", "hello");
    write_file(vault / "kept.md", "body");  // its id was removed by hand
    // Two notes claim one id, as after copying a file. The first path keeps it and the other gets
    // a new one.
    write_file(vault / "dup1.md", "---\nid: same\n---\n1");
    write_file(vault / "dup2.md", "---\nid: same\n---\n2");
    // Folders are recorded even when they hold no notes; hidden ones such as .trash are not.
    fs::create_directories(vault / "empty/inner");
    fs::create_directories(vault / ".trash/x");
    Manifest base;
    base.resources["kept"] = Resource{"kept", "note", "kept.md", "old", Rev{4, "other"}, false, {}};
    base.resources["gone"] = Resource{"gone", "note", "gone.md", "h", Rev{2, "other"}, false, {}};
    // Neither this record nor "unplaced" has a file in the vault, yet neither may become a
    // tombstone: one lies below a folder that could not be listed, the other is named in the
    // base's unplaced set. Treating them as deleted would spread a deletion nobody made.
    base.resources["shielded"] =
        Resource{"shielded", "note", "locked/s.md", "h", Rev{2, "o"}, false, {}};
    base.resources["unplaced"] = Resource{"unplaced", "note", "u.md", "h", Rev{2, "o"}, false, {}};
    base.unplaced = {"unplaced"};
    LocalScan scan = scan_vault_notes(vault.path()).value();
    // Planted by hand, as the vault has no such folder.
    scan.walk_errors.push_back("locked");
    const Manifest m = build_local_manifest(vault.path(), scan, base, "dev", 1000).value().manifest;

    const Resource& kept = m.resources.at("kept");
    // Stamping the id gives the file a hash other than "old", so the note counts as edited here:
    // counter 4 becomes 5, under this device's name.
    EXPECT_EQ(kept.rev, (Rev{5, "dev"}));
    EXPECT_TRUE(read_file(vault / "kept.md").starts_with("---\nid: kept\n"));
    EXPECT_EQ(kept.hash, notes::content_hash(read_file(vault / "kept.md")));
    EXPECT_EQ(m.resources.at("same").path, "dup1.md");
    const Resource& gone = m.resources.at("gone");
    EXPECT_TRUE(gone.deleted);
    // The time passed to the build, 1000, becomes the deletion time, and the counter goes from 2
    // to 3 so that the tombstone outranks the version it deletes.
    EXPECT_EQ(gone.deleted_at, 1000);
    EXPECT_EQ(gone.rev, (Rev{3, "dev"}));
    EXPECT_FALSE(m.resources.at("shielded").deleted);
    EXPECT_FALSE(m.resources.at("unplaced").deleted);
    EXPECT_EQ(m.folders, (std::set<std::string>{"empty", "empty/inner"}));

    // Counts the new notes by path, since their ids are generated and cannot be named in advance.
    int fresh = 0;
    for (const auto& [id, r] : m.resources) {
        if (r.path == "new.md" || r.path == "dup2.md") {
            ++fresh;
            EXPECT_EQ(id.size(), 36u);
            EXPECT_EQ(r.rev, (Rev{1, "dev"}));
            EXPECT_EQ(front_matter_value(
                          *split_front_matter(read_file(vault / r.path)).front_matter, "id"),
                      id);
        }
    }
    EXPECT_EQ(fresh, 2);

    // The next pass reads the ids back and changes nothing.
    LocalScan again = scan_vault_notes(vault.path()).value();
    // A fresh scan does not know the planted error, and without it the shielded record would now
    // be deleted.
    again.walk_errors.push_back("locked");
    Manifest next = m;
    next.unplaced = {"unplaced"};
    // The time is 2000 now, but all records must be equal, so the tombstone keeps its 1000 and no
    // counter rises. Otherwise each pass would look like a new change to the other devices.
    EXPECT_EQ(
        build_local_manifest(vault.path(), again, next, "dev", 2000).value().manifest.resources,
        next.resources);
}

// A note without an id takes the id of the base's live record at its path that no other note
// took: of two records at one path, the second when a note elsewhere declares the first; a
// deleted record at the path is never taken.
TEST(SyncLocalManifest, ANoteWithoutAnIdTakesTheRecordAtItsPathThatNoNoteClaimed) {
    TempFolder vault;
    write_file(vault / "a-moved.md", "---\nid: twin-a\n---\nmoved here");
    write_file(vault / "twin.md", "twin text");
    write_file(vault / "was-deleted.md", "back again");
    Manifest base;
    // Two records share twin.md. a-moved.md declares twin-a, which leaves twin-b as the only one
    // that twin.md can take.
    base.resources["twin-a"] = Resource{"twin-a", "note", "twin.md", "h", Rev{1, "o"}, false, {}};
    base.resources["twin-b"] = Resource{"twin-b", "note", "twin.md", "h", Rev{1, "o"}, false, {}};
    base.resources["dead"] = Resource{"dead", "note", "was-deleted.md", "h", Rev{1, "o"}, true, {}};
    const LocalScan scan = scan_vault_notes(vault.path()).value();
    const Manifest m = build_local_manifest(vault.path(), scan, base, "dev", 1000).value().manifest;
    EXPECT_EQ(m.resources.at("twin-a").path, "a-moved.md");
    EXPECT_EQ(m.resources.at("twin-b").path, "twin.md");
    EXPECT_TRUE(read_file(vault / "twin.md").starts_with("---\nid: twin-b\n"));
    // The note at this path gets an id of its own and the tombstone stays, so reusing a path does
    // not revive a deleted note.
    EXPECT_TRUE(m.resources.at("dead").deleted);
    EXPECT_FALSE(read_file(vault / "was-deleted.md").starts_with("---\nid: dead\n"));
}

TEST(SyncLocalManifest, ANoteThatCannotTakeAnIdIsSkippedNotFatal) {
    TempFolder vault;
    write_file(vault / "latin1.md", "caf\xe9");
    write_file(vault / "fine.md", "ok");
    const LocalScan scan = scan_vault_notes(vault.path()).value();
    // The scan accepts latin1.md and gives it a hash, but an id cannot be written into text that
    // is not UTF-8. The note is listed as skipped, gets no record and keeps its bytes, and the
    // other note is handled as usual.
    const LocalManifest lm = build_local_manifest(vault.path(), scan, Manifest{}, "dev", 0).value();
    EXPECT_EQ(lm.skipped, std::vector<std::string>{"latin1.md"});
    EXPECT_EQ(lm.manifest.resources.size(), 1u);
    EXPECT_EQ(read_file(vault / "latin1.md"), "caf\xe9");
}

TEST(SyncMerge, ChoosesRecordsAgesTombstonesAndReconcilesFolders) {
    const std::int64_t now = 100'000'000;
    Manifest l, r, b;
    // Sets the record's id to its key, since res() gives every record the id "k".
    auto put = [](Manifest& m, const std::string& id, Resource x) {
        x.id = id;
        m.resources[id] = x;
    };
    put(b, "remote-edit", res("p.md", "h0", 2));
    put(l, "remote-edit", res("p.md", "h0", 2));
    put(r, "remote-edit", res("p.md", "h1", 3, "b"));
    // The remote counter of 9 would win by far, but "held" is in the set passed to the merge, so
    // the local record stays.
    put(l, "held", res("p.md", "h0", 1));
    put(r, "held", res("p.md", "h9", 9));
    // The revisions are equal and only the paths differ, which shows that a tie goes to the local
    // record.
    put(l, "equal", res("l.md", "h0", 4, "x"));
    put(r, "equal", res("r.md", "h0", 4, "x"));
    // A tombstone exactly as old as the lifetime is kept and one a second older is dropped. One
    // dated ahead of `now`, as from a fast clock, is kept too.
    Resource keep = res("t.md", "h", 1, "a", true);
    keep.deleted_at = now - kTombstoneLifetimeSecs;
    put(l, "tomb-keep", keep);
    Resource drop = keep;
    drop.deleted_at = now - kTombstoneLifetimeSecs - 1;
    put(l, "tomb-drop", drop);
    Resource future = keep;
    future.deleted_at = now + 10;
    put(l, "tomb-future", future);
    // Has no deletion time, so the merge gives it `now` and its lifetime starts from there.
    put(l, "tomb-stamp", res("t.md", "h", 1, "a", true));
    // "remote-only-old" was agreed on and is missing only here, so it was removed locally and
    // goes. "new-local" and "new-remote" are not in the base, so each is an addition and stays.
    b.folders = {"both", "remote-only-old"};
    l.folders = {"both", "new-local"};
    r.folders = {"both", "remote-only-old", "new-remote"};
    l.unplaced = {"x"};
    std::vector<std::string> ids;
    for (const auto& [id, x] : l.resources) ids.push_back(id);
    // This id is in the list already; naming it twice must change nothing.
    ids.push_back("remote-edit");
    const Manifest m = merge_manifests(l, r, b, ids, {"held"}, now);
    EXPECT_EQ(m.resources.at("remote-edit").hash, "h1");
    EXPECT_EQ(m.resources.at("held").hash, "h0");
    EXPECT_EQ(m.resources.at("equal").path, "l.md");
    EXPECT_TRUE(m.resources.contains("tomb-keep"));
    EXPECT_FALSE(m.resources.contains("tomb-drop"));
    EXPECT_TRUE(m.resources.contains("tomb-future"));
    EXPECT_EQ(m.resources.at("tomb-stamp").deleted_at, now);
    EXPECT_EQ(m.folders, (std::set<std::string>{"both", "new-local", "new-remote"}));
    // The local manifest had an unplaced id; the merged one starts without any.
    EXPECT_TRUE(m.unplaced.empty());
    EXPECT_EQ(m.version, 1u);
}

}  // namespace
}  // namespace korvane::sync
