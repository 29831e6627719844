// What a pass does when the vault or the location changes while it runs, and the bounds it keeps
// while it does: each case steps in at a chosen call of the pass through the provider.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "markdown/markdown_meta.hpp"
#include "support/faulty_provider.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"
#include "sync/engine/conflict_copy.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using testing::Device;
using testing::FaultyProvider;
using testing::notes_of;

// Ids that sort first and last, so that a pass meets the one before the other.
constexpr std::string_view kFirstId = "00000000-0000-4000-8000-000000000000";
constexpr std::string_view kLastId = "ffffffff-ffff-4fff-bfff-ffffffffffff";

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

std::string with_id(std::string_view id, std::string_view body) {
    return "---\nid: " + std::string(id) + "\n---\n" + std::string(body);
}

std::size_t count_text(const Device& d, std::string_view text) {
    std::size_t n = 0;
    for (const auto& [rel, t] : notes_of(d.vault.path())) n += t == text ? 1 : 0;
    return n;
}

Manifest location_manifest(const fs::path& location) {
    return deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
}

void store_manifest(const fs::path& location, const Manifest& m) {
    korvane::testing::write_file(location / "Korvane/manifest.json", serialize_manifest_pretty(m));
}

class PassTiming : public ::testing::Test {
  protected:
    Runtime rt;
    TempFolder location;
    Device a{{}, "aaaaaaaa-device", {}, {}};
    Device b{{}, "bbbbbbbb-device", {}, {}};
    Device c{{}, "cccccccc-device", {}, {}};
};

// A note the location deleted, edited here after the pass decided to delete it, stays.
TEST_F(PassTiming, ADeletionSparesANoteEditedDuringThePass) {
    put(a.vault / "N.md", with_id(kLastId, "agreed"));
    ASSERT_TRUE(a.sync(rt, location.path()));
    ASSERT_TRUE(b.sync(rt, location.path()));
    fs::remove(a.vault / "N.md");
    put(a.vault / "X.md", with_id(kFirstId, "arrives first"));
    ASSERT_TRUE(a.sync(rt, location.path()));

    FaultyProvider p(location.path());
    p.before("get_blob", [&] { testing::set_body(b.vault / "N.md", "typed during the pass"); });
    ASSERT_TRUE(b.sync(rt, p));
    EXPECT_TRUE(b.trashed.empty());
    EXPECT_EQ(testing::body_of(read_file(b.vault / "N.md")), "typed during the pass");
}

// An edit made against an older state wins over a deletion whose revision is several changes
// ahead of the edit's own.
TEST_F(PassTiming, AnEditWinsOverADeletionFarAhead) {
    put(a.vault / "N.md", "v0");
    put(a.vault / "other.md", "other");
    ASSERT_TRUE(a.sync(rt, location.path()));
    ASSERT_TRUE(b.sync(rt, location.path()));
    for (const char* v : {"v1", "v2", "v3"}) {
        testing::set_body(a.vault / "N.md", v);
        ASSERT_TRUE(a.sync(rt, location.path()));
    }
    fs::remove(a.vault / "N.md");
    ASSERT_TRUE(a.sync(rt, location.path()));
    testing::set_body(b.vault / "N.md", "edited on b");
    ASSERT_TRUE(b.sync(rt, location.path()));
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(count_text(a, "edited on b"), 1u);
    EXPECT_EQ(count_text(b, "edited on b"), 1u);
}

// A folder new on this device that went away while the pass ran is made again.
TEST_F(PassTiming, AFolderRemovedDuringThePassComesBack) {
    put(a.vault / "N.md", "n");
    ASSERT_TRUE(a.sync(rt, location.path()));
    ASSERT_TRUE(b.sync(rt, location.path()));
    put(b.vault / "X.md", "from b");
    ASSERT_TRUE(b.sync(rt, location.path()));

    fs::create_directories(a.vault / "Fresh");
    FaultyProvider p(location.path());
    p.before("get_blob", [&] { fs::remove(a.vault / "Fresh"); });
    ASSERT_TRUE(a.sync(rt, p));
    EXPECT_TRUE(fs::is_directory(a.vault / "Fresh"));
}

// A write the location lost is decided again from what both sides last agreed, which gives a
// plain upload and no copy.
TEST_F(PassTiming, ALostWriteIsSentAgainWithoutACopy) {
    put(a.vault / "N.md", "agreed");
    put(a.vault / "other.md", "other");
    ASSERT_TRUE(a.sync(rt, location.path()));
    const std::string before = read_file(location / "Korvane/manifest.json");
    testing::set_body(a.vault / "N.md", "edited on a");
    FaultyProvider p(location.path());
    std::atomic<int> reads{0};
    // The read after the write finds the manifest as it was before it.
    p.before("get_manifest", [&] {
        if (++reads == 2) korvane::testing::write_file(location / "Korvane/manifest.json", before);
    });
    ASSERT_TRUE(a.sync(rt, p));
    auto again = a.sync(rt, location.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->conflicts.empty());
    EXPECT_EQ(notes_of(a.vault.path()).size(), 2u);
    ASSERT_TRUE(b.sync(rt, location.path()));
    EXPECT_EQ(count_text(b, "edited on a"), 1u);
}

// A version that another device already copied beside its note is not copied here again: the
// copy arrives from the location instead.
TEST_F(PassTiming, AVersionCopiedElsewhereIsNotCopiedAgain) {
    // The copy's derived id sorts before the note's, so that its download comes first.
    put(a.vault / "N.md", with_id(kLastId, "agreed"));
    for (Device* d : {&a, &b, &c}) ASSERT_TRUE(d->sync(rt, location.path()));
    testing::set_body(b.vault / "N.md", "version of b");
    ASSERT_TRUE(b.sync(rt, location.path()));
    const Manifest with_b = location_manifest(location.path());

    testing::set_body(c.vault / "N.md", "version of c");
    ASSERT_TRUE(c.sync(rt, location.path()));
    ASSERT_TRUE(c.sync(rt, location.path()));
    ASSERT_EQ(count_text(c, "version of b"), 1u);
    // The location shows b's version of N again, with c's copy of it listed beside.
    Manifest m = location_manifest(location.path());
    const std::string id(kLastId);
    m.resources[id] = with_b.resources.at(id);
    ASSERT_TRUE(m.resources.contains(conflict_copy_id(id, with_b.resources.at(id))));
    store_manifest(location.path(), m);

    testing::set_body(a.vault / "N.md", "version of a");
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(count_text(a, "version of b"), 1u);
    EXPECT_EQ(count_text(a, "version of a"), 1u);
}

// The copy another device made is known from the location alone, before it arrives here: this
// device, whose entry for the note comes first, makes no copy of its own even though the copy
// has been moved since to a name this device would not pick.
TEST_F(PassTiming, ACopyMadeAndMovedElsewhereIsNotMadeAgain) {
    put(a.vault / "N.md", with_id(kFirstId, "agreed"));
    for (Device* d : {&a, &b, &c}) ASSERT_TRUE(d->sync(rt, location.path()));
    testing::set_body(b.vault / "N.md", "version of b");
    ASSERT_TRUE(b.sync(rt, location.path()));
    const Manifest with_b = location_manifest(location.path());

    testing::set_body(c.vault / "N.md", "version of c");
    const SyncReport r = c.sync(rt, location.path()).value();
    ASSERT_EQ(r.conflicts.size(), 1u);
    fs::rename(c.vault / r.conflicts[0].copy_rel, c.vault / "Kept.md");
    ASSERT_TRUE(c.sync(rt, location.path()));
    Manifest m = location_manifest(location.path());
    const std::string id(kFirstId);
    m.resources[id] = with_b.resources.at(id);
    store_manifest(location.path(), m);

    testing::set_body(a.vault / "N.md", "version of a");
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(count_text(a, "version of b"), 1u);
    EXPECT_EQ(testing::body_of(read_file(a.vault / "Kept.md")), "version of b");
}

// Blobs fetched ahead of their downloads stop at the byte bound, not at the window of notes.
TEST_F(PassTiming, FetchingAheadHoldsNoMoreThanItsByteBound) {
    constexpr int kNotes = 32;
    const std::string filler(4u << 20, 'x');
    for (int i = 0; i < kNotes; ++i)
        put(a.vault / ("big" + std::to_string(i) + ".md"), std::to_string(i) + filler);
    ASSERT_TRUE(a.sync(rt, location.path()));

    FaultyProvider p(location.path());
    std::atomic<int> fetched_before_first_write{0};
    p.before("get_blob", [&] {
        if (notes_of(b.vault.path()).empty()) ++fetched_before_first_write;
    });
    ASSERT_TRUE(b.sync(rt, p));
    // 16 blobs make the bound; each of the 8 fetchers may have one more under way.
    EXPECT_LE(fetched_before_first_write.load(), 16 + 7);
    EXPECT_EQ(notes_of(b.vault.path()).size(), static_cast<std::size_t>(kNotes));
}

// The id of a conflict copy follows from the note and the text copied, so that every device
// copying that text makes the same note, whichever revision brought it; two texts with one
// revision still get two ids.
TEST(ConflictCopyId, FollowsFromTheTextCopied) {
    Resource v{"n", "note", "N.md", std::string(64, 'a'), Rev{3, "dev-a"}, false, {}, {}};
    Resource other_device = v;
    other_device.rev.d = "dev-b";
    Resource other_counter = v;
    other_counter.rev.c = 4;
    Resource moved = v;
    moved.path = "Elsewhere/N.md";
    for (const Resource* r : {&v, &other_device, &other_counter, &moved})
        EXPECT_EQ(conflict_copy_id("n", v), conflict_copy_id("n", *r));
    Resource other_hash = v;
    other_hash.hash = std::string(64, 'b');
    EXPECT_NE(conflict_copy_id("n", v), conflict_copy_id("n", other_hash));
    EXPECT_NE(conflict_copy_id("n", v), conflict_copy_id("m", v));
}

}  // namespace
}  // namespace korvane::sync
