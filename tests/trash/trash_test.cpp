/*
 * Exercises deletion into a vault's `.trash` folder and everything done with its contents
 * afterwards: listing, restoring, purging and emptying. Pure helpers for names, previews and
 * lookup run on plain values, while the other tests work on real files in a temporary folder. The
 * state they share is on disk: payloads named id, underscore, name, beside an `index.json` that
 * describes them. Many tests put those two out of step on purpose, then check both the returned
 * result and what is left on disk. A manually advanced clock fixes the time in the fixture tests,
 * so timestamps and age limits can be compared exactly.
 */
#include "trash/trash.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::set_immutable;
using testing::TempFolder;
using testing::write_file;

// Written in lower case. The listing test pairs it with an id of the same digits in upper case, so
// the two differ by case alone.
constexpr std::string_view kUuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// Expected timestamps are spelled out as this same text, so changing the value here means changing
// those strings too.
const Timestamp kNow = *parse_rfc3339("2025-06-01T12:00:00+00:00");

// Passing the error code makes a folder that cannot be opened yield an empty list instead of an
// exception.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so sorting is what lets callers compare whole
    // lists.
    std::ranges::sort(names);
    return names;
}

// Builds an item with size 0, not a folder and without a preview. That matches neither the real
// payload size nor its text, which matters only where a test compares whole items.
TrashItem item_of(std::string id, std::string name, std::string rel, std::string deleted_at) {
    return TrashItem{std::move(id), std::move(name), std::move(rel), std::move(deleted_at), 0,
                     false,         std::nullopt};
}

// Members are initialised in declaration order, and each path is built from the one before it, so
// `dir`, `root` and `trash` must stay in this order.
struct TrashFixture : ::testing::Test {
    TempFolder dir;
    fs::path root = dir / "vault";
    fs::path trash = root / ".trash";
    ManualClock clock{kNow};

    // Creates the vault but not `.trash`, so tests can check that an operation leaves it absent or
    // creates it.
    void SetUp() override { fs::create_directories(root); }
    // An index and a payload file for each item.
    void seed(const std::vector<TrashItem>& items) {
        // Replaces the whole index but leaves payloads of earlier calls on disk. An empty list
        // still creates the folder and an index. A failing ASSERT here returns from this helper
        // only, and the calling test runs on.
        fs::create_directories(trash);
        for (const auto& item : items) write_file(trash_payload_path(trash, item), "payload");
        ASSERT_TRUE(write_trash_index(root, TrashIndex{items}));
    }
    // Parses the file directly instead of going through the listing, which adopts and drops items
    // and would hide what was really saved.
    std::vector<TrashItem> stored() const {
        return json::read_text<TrashIndex>(read_file(trash / "index.json")).value().items;
    }
    // Names of the index files that were moved out of the way because they could not be used.
    std::vector<std::string> set_aside() const {
        std::vector<std::string> out;
        for (const auto& name : names_in(trash))
            if (name.starts_with("index.corrupt.")) out.push_back(name);
        return out;
    }
};

TEST(TrashNames, RestoredNamesKeepTheExtension) {
    struct Case {
        std::string_view name;
        bool is_dir;
        std::uint32_t n;
        std::string_view expected;
    };
    // Only the last dot splits off an extension, so `archive.tar.gz` becomes `archive.tar` plus
    // `.gz`. A dot at the very start or end does not count, and a folder name is never split.
    for (const Case& c : {Case{"Plan.md", false, 1, "Plan (Restored 1).md"},
                          Case{"Plan.md", false, 2, "Plan (Restored 2).md"},
                          Case{"archive.tar.gz", false, 1, "archive.tar (Restored 1).gz"},
                          Case{".env", false, 1, ".env (Restored 1)"},
                          Case{"README", false, 1, "README (Restored 1)"},
                          Case{"notes.", false, 3, "notes. (Restored 3)"},
                          Case{"Projects", true, 1, "Projects (Restored 1)"},
                          Case{"Book.draft", true, 1, "Book.draft (Restored 1)"}}) {
        EXPECT_EQ(restored_name(c.name, c.is_dir, c.n), c.expected) << c.name;
    }
}

TEST(TrashNames, PreviewIsTrimmedAndCutAt140Characters) {
    const std::string ideo = "\xE6\x97\xA5";  // one character, three bytes
    std::string exact;
    // 140 characters but 420 bytes, so a limit counted in bytes would cut this text and fail the
    // next check.
    for (int i = 0; i < 140; ++i) exact += ideo;
    // Trimming comes before counting: the surrounding whitespace would push the text past 140
    // characters, yet it comes back uncut. The leading run includes a multi-byte space, so
    // trimming is not limited to ASCII.
    EXPECT_EQ(trash_preview("\xE3\x80\x80 \n" + exact + "\t"), exact);
    // With 141 characters, the first 140 are kept and the ellipsis is added on top of the limit.
    EXPECT_EQ(trash_preview(exact + "x"), exact + "…");
    EXPECT_EQ(trash_preview(" \n "), "");
    // A leading byte order mark is not treated as whitespace and stays in the preview.
    EXPECT_EQ(trash_preview("\xEF\xBB\xBFhi"), "\xEF\xBB\xBFhi");
}

TEST(TrashFind, IdFirstThenNewestDeletionFromThePath) {
    const std::vector<TrashItem> items = {
        item_of("a", "x.md", "notes/x.md", "2025-01-01T00:00:00+00:00"),
        item_of("b", "x.md", "notes/x.md", "2025-01-02T00:00:00+00:00"),
        item_of("c", "x.md", "notes/x.md", "2025-01-02T00:00:00+00:00"),
        item_of("d", "y.md", "a", "2025-01-03T00:00:00+00:00"),
    };
    struct Case {
        std::string_view query;
        std::optional<std::size_t> found;
    };
    // Outer spaces and slashes are ignored and inner backslashes match slashes, so both spellings
    // of `notes/x.md` reach item 2. A leading backslash is not stripped, so that query finds
    // nothing.
    for (const Case& c : {Case{"a", 3}, Case{" /notes/x.md/ ", 2}, Case{"notes\\x.md", 2},
                          Case{"\\notes\\x.md", std::nullopt}, Case{"nothing", std::nullopt}}) {
        // "a" is item 0's id and item 3's path: the id wins. Equal times: the later item wins.
        EXPECT_EQ(find_trash_item(items, c.query), c.query == "a" ? 0 : c.found) << c.query;
    }
}

TEST_F(TrashFixture, MoveWritesTheIndexInItsExactForm) {
    fs::create_directories(root / "notes");
    write_file(root / "notes" / "Plan.md", "  hello\n");
    // The backslash and the trailing slash are normalised away; the index below stores
    // `notes/Plan.md`.
    auto item = move_to_trash(root, "notes\\Plan.md/", clock);
    ASSERT_TRUE(item) << item.error().detail;
    EXPECT_FALSE(fs::exists(root / "notes" / "Plan.md"));
    EXPECT_EQ(read_file(trash / (item->id + "_Plan.md")), "  hello\n");
    // Pins the file format byte for byte: key order, two-space indent and no final newline. The
    // size is 8 because it counts the raw bytes, two spaces, five letters and a newline, while the
    // preview is trimmed to `hello`.
    EXPECT_EQ(read_file(trash / "index.json"), "{\n  \"items\": [\n    {\n      \"id\": \"" +
                                                   item->id +
                                                   "\",\n"
                                                   "      \"name\": \"Plan.md\",\n"
                                                   "      \"originalRel\": \"notes/Plan.md\",\n"
                                                   "      \"deletedAt\": "
                                                   "\"2025-06-01T12:00:00+00:00\",\n"
                                                   "      \"size\": 8,\n"
                                                   "      \"isDir\": false,\n"
                                                   "      \"preview\": \"hello\"\n"
                                                   "    }\n  ]\n}");
}

TEST_F(TrashFixture, MoveRefusesTheRootAndMissingEntries) {
    // Each of these spellings comes down to the vault root itself, which must never be moved into
    // its own trash.
    for (std::string_view rel : {" ", ".", "/", "\\"}) {
        auto refused = move_to_trash(root, rel, clock);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), (CoreError{ErrorKind::InvalidName, "Cannot delete vault root"}));
    }
    auto missing = move_to_trash(root, "gone.md", clock);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (CoreError{ErrorKind::NotFound, "Item not found: gone.md"}));
    auto outside = move_to_trash(root, "../x", clock);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, ErrorKind::OutsideVault);
    // Refusals happen before anything is written, so not even the trash folder has been created.
    EXPECT_FALSE(fs::exists(trash));
}

TEST_F(TrashFixture, PreviewsOnlyForReadableNotes) {
    // A folder whose name looks like a note. It shows that the entry's type is checked as well as
    // its extension.
    fs::create_directories(root / "Notes.md");
    write_file(root / "Caps.MD", "text");
    write_file(root / "Plan.markdown", "text");
    // Not valid UTF-8. The move must still succeed, just without a preview.
    write_file(root / "bad.md", "\xff");
    struct Case {
        std::string_view rel;
        std::optional<std::string> preview;
    };
    // The `.md` extension matches in any letter case, but `.markdown` does not count as a note.
    for (const Case& c : {Case{"Notes.md", std::nullopt}, Case{"Caps.MD", "text"},
                          Case{"Plan.markdown", std::nullopt}, Case{"bad.md", std::nullopt}}) {
        auto item = move_to_trash(root, c.rel, clock);
        ASSERT_TRUE(item) << c.rel;
        EXPECT_EQ(item->preview, c.preview) << c.rel;
        // A folder is recorded with size 0; its contents are not added up.
        if (c.rel == "Notes.md") EXPECT_TRUE(item->is_dir && item->size == 0);
    }
}

TEST_F(TrashFixture, RestoreFindsFreeNamesAndRecreatesFolders) {
    fs::create_directories(root / "p");
    // Three versions of one path are deleted a second apart, so v0, v1 and v2 have distinct times
    // and restoring by path has a definite order: v2, v1, v0.
    for (int i = 0; i < 3; ++i) {
        write_file(root / "p" / "Plan.md", "v" + std::to_string(i));
        ASSERT_TRUE(move_to_trash(root, "p/Plan.md", clock));
        clock.advance(1s);
    }
    // The last deletion comes back first, at its own place.
    EXPECT_EQ(restore_trash_item(root, "p/Plan.md", clock).value(), "p/Plan.md");
    EXPECT_EQ(read_file(root / "p" / "Plan.md"), "v2");
    // `Plan.md` is taken again, so v1 gets number 1. The next call finds both names in use and
    // moves on to number 2 for v0.
    EXPECT_EQ(restore_trash_item(root, "p/Plan.md", clock).value(), "p/Plan (Restored 1).md");
    EXPECT_EQ(restore_trash_item(root, "p/Plan.md", clock).value(), "p/Plan (Restored 2).md");
    EXPECT_EQ(read_file(root / "p" / "Plan (Restored 2).md"), "v0");

    fs::create_directories(root / "deep" / "er");
    write_file(root / "deep" / "er" / "n.md", "n");
    ASSERT_TRUE(move_to_trash(root, "deep", clock));
    // A deleted folder is a single item. Paths inside it are not items of their own and cannot be
    // restored separately.
    EXPECT_EQ(restore_trash_item(root, "deep/er", clock).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(restore_trash_item(root, "deep", clock).value(), "deep");
    EXPECT_EQ(read_file(root / "deep" / "er" / "n.md"), "n");
    EXPECT_TRUE(stored().empty());
}

TEST_F(TrashFixture, RestoreOfAMissingPayloadDropsTheItem) {
    fs::create_directories(root / "a");
    write_file(root / "a" / "x.md", "x");
    auto item = move_to_trash(root, "a/x.md", clock).value();
    // Removes the parent folder while its file is in the trash, so the restore has to create it
    // again.
    fs::remove_all(root / "a");
    // The former folder comes back with the entry.
    EXPECT_EQ(restore_trash_item(root, item.id, clock).value(), "a/x.md");

    item = move_to_trash(root, "a/x.md", clock).value();
    fs::remove(trash_payload_path(trash, item));
    // `seed` writes the payload back along with the index, which is why the payload has to be
    // removed once more below.
    seed({item});
    fs::remove(trash_payload_path(trash, item));
    auto missing = restore_trash_item(root, item.id, clock);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    // The failed restore still saved the index without the item, so a second attempt would not
    // find it listed.
    EXPECT_TRUE(stored().empty());
}

TEST_F(TrashFixture, ListingAdoptsStrayPayloadsAndDropsLostItems) {
    // Listing a vault that has no trash must not create one.
    EXPECT_TRUE(list_trash_locked(root, clock).empty());
    EXPECT_FALSE(fs::exists(trash));

    const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    // A folder with a note-like name; it is adopted but gets no preview.
    fs::create_directories(trash / (std::string(kUuid) + "_Folder.md"));
    write_file(trash / (upper + "_Note.MD"), " hi ");
    // Neither this name nor the next is adopted: here nothing follows the underscore, and the next
    // has a hyphen where the underscore belongs.
    write_file(trash / (std::string(kUuid) + "_"), "");
    write_file(trash / (std::string(kUuid) + "-name"), "");
    // The new index names only the lost item, which leaves the payloads above as strays. Removing
    // its payload afterwards gives the opposite mismatch, an item with no file.
    seed({item_of("f0e1d2c3-0000-4000-8000-000000000000", "lost.md", "lost.md",
                  "2025-01-01T00:00:00+00:00")});
    fs::remove(trash / "f0e1d2c3-0000-4000-8000-000000000000_lost.md");

    const auto items = list_trash_locked(root, clock);
    ASSERT_EQ(items.size(), 2u);
    // A payload's file name holds only the id and the name. The original path therefore falls back
    // to the bare name, and the deletion time to the current clock.
    for (const auto& item : items) {
        EXPECT_EQ(item.original_rel, item.name);
        EXPECT_EQ(item.deleted_at, "2025-06-01T12:00:00+00:00");
    }
    const auto note = std::ranges::find(items, "Note.MD", &TrashItem::name);
    ASSERT_NE(note, items.end());
    EXPECT_EQ(note->id, upper);
    EXPECT_EQ(note->preview, "hi");
    const auto folder = std::ranges::find(items, "Folder.md", &TrashItem::name);
    ASSERT_NE(folder, items.end());
    EXPECT_TRUE(folder->is_dir);
    EXPECT_EQ(folder->preview, std::nullopt);
    // The repaired list was also written to disk, not just returned.
    EXPECT_EQ(stored(), items);

    // An adopted payload goes back to the vault root.
    EXPECT_EQ(restore_trash_item(root, upper, clock).value(), "Note.MD");
}

TEST_F(TrashFixture, ListingSortsNewestFirstByText) {
    // The texts of a and b first differ where one has `+` and the other `.`. The dot has the
    // higher character code, so b sorts as newer, which agrees with its extra half second.
    seed({item_of("a", "a.md", "a.md", "2025-01-01T00:00:00+00:00"),
          item_of("b", "b.md", "b.md", "2025-01-01T00:00:00.500+00:00"),
          item_of("c", "c.md", "c.md", "2025-02-01T00:00:00+00:00")});
    std::vector<std::string> ids;
    for (const auto& item : list_trash_locked(root, clock)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(TrashFixture, BrokenIndexIsSetAsideBeforeItIsRewritten) {
    const std::string good = std::string(kUuid);
    // In turn: an empty file, a negative size, a fractional size, a missing `isDir`, and valid
    // JSON followed by a stray byte. One bad item makes the whole index unusable.
    for (std::string_view text :
         {std::string_view(""),
          std::string_view("{\"items\":[{\"id\":\"x\",\"name\":\"n\","
                           "\"originalRel\":\"n\",\"deletedAt\":\"t\","
                           "\"size\":-1,\"isDir\":false}]}"),
          std::string_view("{\"items\":[{\"id\":\"x\",\"name\":\"n\",\"originalRel\":\"n\","
                           "\"deletedAt\":\"t\",\"size\":1.5,\"isDir\":false}]}"),
          std::string_view("{\"items\":[{\"id\":\"x\",\"name\":\"n\",\"originalRel\":\"n\","
                           "\"deletedAt\":\"t\",\"size\":1}]}"),
          std::string_view("{\"items\":[]}\xff")}) {
        SCOPED_TRACE(text);
        // Starts each round from nothing; otherwise files set aside earlier would break the count
        // of one below.
        fs::remove_all(trash);
        fs::create_directories(trash);
        // Named with a full id, so the listing can adopt it and rebuild the index from the payload
        // alone.
        write_file(trash / (good + "_kept.md"), "k");
        write_file(trash / "index.json", text);
        const auto items = list_trash_locked(root, clock);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].name, "kept.md");
        const auto aside = set_aside();
        ASSERT_EQ(aside.size(), 1u);
        // The unusable index keeps its exact bytes under the new name, so nothing in it is lost by
        // the rewrite.
        EXPECT_EQ(read_file(trash / aside[0]), text);
        EXPECT_EQ(stored().size(), 1u);
    }
}

TEST_F(TrashFixture, ItemsThatCouldLeaveTheTrashAreSkipped) {
    fs::create_directories(trash);
    write_file(dir / "outside.md", "keep me");
    fs::create_directories(trash / "x_");
    // All three items are well-formed JSON and dated 2000, so neither a parse error nor their age
    // would keep the purge away from them. Only the check on id and name does.
    const std::string index =
        R"({"items":[)"
        R"({"id":"..","name":"outside.md","originalRel":"a.md","deletedAt":"2000-01-01T00:00:00+00:00","size":0,"isDir":false},)"
        R"({"id":"x","name":"../../outside.md","originalRel":"b.md","deletedAt":"2000-01-01T00:00:00+00:00","size":0,"isDir":false},)"
        R"({"id":"x","name":"..","originalRel":"c.md","deletedAt":"2000-01-01T00:00:00+00:00","size":0,"isDir":false}]})";
    write_file(trash / "index.json", index);
    EXPECT_TRUE(read_trash_index(root).value().items.empty());
    EXPECT_EQ(purge_trash(root, kTrashMaxAge, clock), 0u);
    for (std::string_view key : {"..", "x", "a.md", "c.md"}) {
        // Skipped items match no key. Deleting nothing counts as success, while restoring nothing
        // is an error.
        EXPECT_TRUE(delete_trash_item(root, key)) << key;
        EXPECT_FALSE(restore_trash_item(root, key, clock)) << key;
    }
    EXPECT_EQ(read_file(dir / "outside.md"), "keep me");
    EXPECT_TRUE(fs::exists(trash / "x_"));
}

TEST_F(TrashFixture, LinkPayloadsAreRemovedAsLinks) {
    fs::create_directories(dir / "elsewhere");
    write_file(dir / "elsewhere" / "keep.md", "keep");
    const TrashItem link = item_of("l", "link", "link", "2025-01-01T00:00:00+00:00");
    const TrashItem folder = item_of("f", "folder", "folder", "2025-01-01T00:00:00+00:00");
    // Only the folder and an empty index are wanted here, because `seed` would write ordinary
    // files where the links must go.
    seed({});
    fs::create_directory_symlink(dir / "elsewhere", trash_payload_path(trash, link));
    fs::create_directories(trash_payload_path(trash, folder));
    // Covers a link nested inside a payload folder too: recursive removal must delete the link
    // without descending into its target.
    fs::create_directory_symlink(dir / "elsewhere", trash_payload_path(trash, folder) / "inner");
    ASSERT_TRUE(write_trash_index(root, TrashIndex{{link, folder}}));

    ASSERT_TRUE(delete_trash_item(root, "l"));
    ASSERT_TRUE(delete_trash_item(root, "f"));
    EXPECT_EQ(names_in(trash), std::vector<std::string>{"index.json"});
    EXPECT_EQ(read_file(dir / "elsewhere" / "keep.md"), "keep");

    // A dangling link is still a payload.
    fs::create_symlink(dir / "nowhere", trash_payload_path(trash, link));
    ASSERT_TRUE(write_trash_index(root, TrashIndex{{link}}));
    EXPECT_EQ(list_trash_locked(root, clock).size(), 1u);
}

TEST_F(TrashFixture, PayloadThatCannotBeRemovedKeepsItsItem) {
    const TrashItem item =
        item_of(std::string(kUuid), "held.md", "held.md", "2025-01-01T00:00:00+00:00");
    seed({item});
    const fs::path payload = trash_payload_path(trash, item);
    // Immutable files cannot be unlinked, which forces a real removal failure. Setting the flag
    // depends on privileges and the file system, hence the way out below.
    if (!set_immutable(payload, true))
        KORVANE_SKIP_OR_FAIL_IN_CI("immutable flag unsupported here");
    // Results are collected first and the flag is cleared before any check, because a failing
    // ASSERT would return early and leave a file that the temporary folder cannot remove.
    auto deleted = delete_trash_item(root, item.id);
    const std::size_t purged = purge_trash(root, kTrashMaxAge, clock);
    const auto listed = stored();
    set_immutable(payload, false);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(error_code(deleted.error()), "io_error");
    EXPECT_EQ(purged, 0u);
    EXPECT_EQ(listed, std::vector<TrashItem>{item});
}

TEST_F(TrashFixture, DeleteByIdOrPathAndNoMatchIsSuccess) {
    seed({item_of("a", "x.md", "x.md", "2025-01-01T00:00:00+00:00"),
          item_of("b", "x.md", "x.md", "2025-01-02T00:00:00+00:00")});
    const std::string before = read_file(trash / "index.json");
    ASSERT_TRUE(delete_trash_item(root, "nope"));
    // When nothing matches, the index keeps its exact content.
    EXPECT_EQ(read_file(trash / "index.json"), before);
    // Both items share this path, and the newer deletion, b, is the one removed.
    ASSERT_TRUE(delete_trash_item(root, "x.md"));
    EXPECT_EQ(stored(),
              (std::vector<TrashItem>{item_of("a", "x.md", "x.md", "2025-01-01T00:00:00+00:00")}));
    EXPECT_FALSE(fs::exists(trash / "b_x.md"));
}

TEST_F(TrashFixture, EmptyLeavesOnlyAnEmptyIndex) {
    // There is no trash folder yet; emptying creates it along with an empty index.
    ASSERT_TRUE(empty_trash(root));
    EXPECT_EQ(read_file(trash / "index.json"), "{\n  \"items\": []\n}");
    seed({item_of("a", "x.md", "x.md", "2025-01-01T00:00:00+00:00")});
    // Indexes that were set aside earlier are cleared out as well.
    write_file(trash / "index.corrupt.old.json", "");
    ASSERT_TRUE(empty_trash(root));
    EXPECT_EQ(names_in(trash), std::vector<std::string>{"index.json"});
    EXPECT_TRUE(list_trash_locked(root, clock).empty());
}

TEST_F(TrashFixture, PurgeRemovesOnlyItemsOlderThanTheCutoff) {
    const auto ago = [&](std::chrono::nanoseconds age) { return format_rfc3339(kNow - age); };
    const TrashItem old = item_of("old", "o.md", "o.md", ago(31 * 24h));
    const TrashItem recent = item_of("recent", "r.md", "r.md", ago(29 * 24h));
    // Exactly at the age limit, so it is kept. The next item is one nanosecond older and goes,
    // which also requires the formatted time to keep nanoseconds.
    const TrashItem edge = item_of("edge", "e.md", "e.md", ago(kTrashMaxAge));
    const TrashItem past_edge = item_of("past", "p.md", "p.md", ago(kTrashMaxAge + 1ns));
    // A date that cannot be parsed has no known age, so the item is kept.
    const TrashItem odd = item_of("odd", "d.md", "d.md", "last month");
    const TrashItem ancient = item_of("ancient", "a.md", "a.md", "0001-01-01T00:00:00+00:00");
    TrashItem gone = item_of("gone", "g.md", "g.md", ago(40 * 24h));
    seed({old, recent, edge, past_edge, odd, ancient, gone});
    fs::remove(trash_payload_path(trash, gone));

    // The four are `old`, `past_edge`, `ancient` and `gone`. An expired item whose payload is
    // already missing still counts and leaves the index.
    EXPECT_EQ(purge_trash(root, kTrashMaxAge, clock), 4u);
    EXPECT_EQ(stored(), (std::vector<TrashItem>{recent, edge, odd}));
    EXPECT_FALSE(fs::exists(trash_payload_path(trash, old)));
    EXPECT_TRUE(fs::exists(trash_payload_path(trash, recent)));
}

TEST_F(TrashFixture, ItemsFarInTheFutureStopThePurge) {
    const TrashItem old = item_of("old", "o.md", "o.md", format_rfc3339(kNow - 31 * 24h));
    struct Case {
        std::string deleted_at;
        std::size_t purged;
    };
    // One item too far ahead of the clock blocks the whole purge, even for the 31-day-old item.
    // The last case has an offset of -23:59, so it means 11:59 UTC on the next day, 23 hours 59
    // minutes ahead, and is still tolerated.
    for (const Case& c :
         {Case{format_rfc3339(kNow + 1h), 1}, Case{format_rfc3339(kNow + 48h), 0},
          Case{"9999-12-31T23:59:59+00:00", 0}, Case{"2025-06-01T12:00:00-23:59", 1}}) {
        SCOPED_TRACE(c.deleted_at);
        // Puts back the old item and its payload, which the previous round may have purged.
        seed({old, item_of("future", "f.md", "f.md", c.deleted_at)});
        EXPECT_EQ(purge_trash(root, kTrashMaxAge, clock), c.purged);
        EXPECT_EQ(stored().size(), 2 - c.purged);
    }
}

// A `.trash` that is a link out of the vault: no operation reads, moves or deletes anything
// there, and each one that can fail says why.
TEST_F(TrashFixture, TrashThatIsALinkIsNeverUsed) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const TrashItem item =
        item_of(std::string(kUuid), "secret.md", "secret.md", "2025-01-01T00:00:00+00:00");
    // The link's target is a complete trash with a matching payload and index. Following the link
    // would therefore succeed, so the refusals below can only come from the link check.
    write_file(trash_payload_path(outside, item), "outside file");
    write_file(outside / "index.json", json::to_indented(TrashIndex{{item}}));
    fs::create_directory_symlink(outside, trash);
    write_file(root / "a.md", "a");
    const std::vector<std::string> before = names_in(outside);

    auto refused = [](const CoreError& e) {
        EXPECT_EQ(e.kind, ErrorKind::OutsideVault);
        EXPECT_NE(e.detail.find(".trash is a link"), std::string::npos) << e.detail;
    };
    auto moved = move_to_trash(root, "a.md", clock);
    ASSERT_FALSE(moved);
    refused(moved.error());
    EXPECT_EQ(read_file(root / "a.md"), "a");

    // This function returns a plain list and cannot report an error, so it answers empty; the list
    // command below gives the reason.
    EXPECT_TRUE(list_trash_locked(root, clock).empty());
    TrashCommandContext ctx{[&] { return std::optional(root); }, nullptr, nullptr, &clock};
    refused(trash_list_command(ctx).error());
    refused(restore_trash_item(root, std::string(kUuid), clock).error());
    refused(delete_trash_item(root, std::string(kUuid)).error());
    refused(empty_trash(root).error());
    // With a maximum age of zero the item is old enough to purge, so a count of 0 shows that the
    // link stopped it.
    EXPECT_EQ(purge_trash(root, 0ns, clock), 0u);

    EXPECT_EQ(names_in(outside), before);
    EXPECT_EQ(read_file(trash_payload_path(outside, item)), "outside file");
    EXPECT_TRUE(fs::is_symlink(trash));
    EXPECT_FALSE(fs::exists(root / "secret.md"));
}

// An index that is a link is set aside as a link, never read through.
TEST_F(TrashFixture, IndexThatIsALinkIsNotReadThrough) {
    // The target is a valid index with one item, so an empty result proves that it was not read.
    const fs::path outside = dir / "elsewhere.json";
    write_file(outside, json::to_indented(TrashIndex{{item_of(std::string(kUuid), "x.md", "x.md",
                                                              "2025-01-01T00:00:00+00:00")}}));
    fs::create_directories(trash);
    fs::create_symlink(outside, trash / "index.json");
    EXPECT_TRUE(read_trash_index(root).value().items.empty());
    EXPECT_EQ(set_aside().size(), 1u);
    EXPECT_TRUE(fs::exists(outside));
}

TEST(TrashCommands, ListAnswersEmptyWithoutAVaultAndOthersNeedOne) {
    TempFolder dir;
    std::vector<fs::path> self_writes;
    // No clock is set, and the commands below still work without one. The callback records every
    // path that a command reports as its own write.
    TrashCommandContext ctx{[] { return std::nullopt; },
                            [&](const fs::path& p) { self_writes.push_back(p); }, nullptr, nullptr};
    EXPECT_EQ(trash_list_command(ctx).value(), "[]");
    EXPECT_EQ(trash_empty_command(ctx).error().kind, ErrorKind::NoVault);
    EXPECT_EQ(trash_restore_command(ctx, {"x"}).error().kind, ErrorKind::NoVault);

    // The root is looked up through this callback, so replacing it is enough to open a vault for
    // the same context.
    ctx.current_vault_root = [&] { return std::optional(dir.path()); };
    write_file(dir / "a.md", "a");
    ASSERT_TRUE(move_to_trash(dir.path(), "a.md", system_clock()));
    auto args = json::read_text<TrashIdArgs>(R"({"idOrRel":"a.md"})");
    ASSERT_TRUE(args);
    // Commands answer in JSON text, hence the quotes around the restored path.
    EXPECT_EQ(trash_restore_command(ctx, *args).value(), "\"a.md\"");
    // Only the restore reports a path, its destination. The direct move above does not go through
    // the context.
    EXPECT_EQ(self_writes, std::vector<fs::path>{dir / "a.md"});
    EXPECT_EQ(trash_list_command(ctx).value(), "[]");
}

}  // namespace
}  // namespace korvane
