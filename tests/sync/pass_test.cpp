// Two devices syncing real vault folders through one real local-folder location.
#include "sync/engine/pass.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/scan.hpp"
#include "sync/engine/scan_cache.hpp"
#include "sync/providers/local/local_folder.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using testing::Device;

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

std::string body_of(const fs::path& path) {
    const std::string text = read_file(path);
    std::string_view body = split_front_matter(text).body;
    while (body.starts_with('\n')) body.remove_prefix(1);
    return std::string(body);
}

class TwoDevices : public ::testing::Test {
  protected:
    Runtime rt;
    TempFolder location;
    Device a{{}, "aaaaaaaa-device", {}, {}};
    Device b{{}, "bbbbbbbb-device", {}, {}};
};

// The first pass gives every note its id; the scan cache it leaves holds the notes as they are
// after that, so the next pass does not read them all again.
TEST_F(TwoDevices, TheCacheAfterAFirstPassHoldsTheStampedNotes) {
    for (int i = 0; i < 20; ++i) put(a.vault / ("dir/n" + std::to_string(i) + ".md"), "note");
    ASSERT_TRUE(a.sync(rt, location.path()));
    const ScanCache cache = read_scan_cache(a.vault.path());
    ASSERT_EQ(cache.notes.size(), 20u);
    std::size_t settled = 0;
    for (const auto& [rel, note] : cache.notes) {
        SCOPED_TRACE(rel);
        const std::string text = read_file(a.vault / rel);
        ASSERT_TRUE(text.starts_with("---\nid: "));
        if (!note.settled) {
            // Not settled: it must not pass for the note as it is now.
            EXPECT_NE(note.stamp, file_stamp(a.vault / rel).value());
            continue;
        }
        ++settled;
        EXPECT_EQ(note.stamp, file_stamp(a.vault / rel).value());
        EXPECT_EQ(note.hash, notes::content_hash(text));
        EXPECT_EQ(note.id, split_front_matter(text).front_matter.has_value()
                               ? front_matter_value(*split_front_matter(text).front_matter, "id")
                               : std::nullopt);
    }
    if (settled == 0) GTEST_SKIP() << "this file system gave no write a later change time";
}

TEST_F(TwoDevices, NotesEditsAndDeletesTravel) {
    put(a.vault / "one.md", "first");
    put(a.vault / "dir/two.md", "second");
    fs::create_directories(a.vault / "empty");
    const SyncReport first = a.sync(rt, location.path()).value();
    EXPECT_EQ(first.uploaded, 2u);
    EXPECT_TRUE(fs::exists(a.vault / ".korvane/manifest.t1.json"));
    EXPECT_FALSE(fs::exists(a.vault / ".korvane/manifest.t1.pending.json"));

    const SyncReport got = b.sync(rt, location.path()).value();
    EXPECT_EQ(got.downloaded, 2u);
    EXPECT_EQ(body_of(b.vault / "one.md"), "first");
    EXPECT_EQ(body_of(b.vault / "dir/two.md"), "second");
    EXPECT_TRUE(fs::is_directory(b.vault / "empty"));

    // A no-change pass writes nothing to the location, nor the base again (a rewrite would
    // replace the file, so its inode would change).
    const std::string manifest = read_file(location / "Korvane/manifest.json");
    const auto inode_of = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t base_inode = inode_of(b.vault / ".korvane/manifest.t1.json");
    ASSERT_NE(base_inode, ino_t{0});
    const SyncReport idle = b.sync(rt, location.path()).value();
    EXPECT_EQ(idle.uploaded + idle.downloaded + idle.deleted, 0u);
    EXPECT_EQ(read_file(location / "Korvane/manifest.json"), manifest);
    EXPECT_EQ(inode_of(b.vault / ".korvane/manifest.t1.json"), base_inode);

    // An edit on B arrives on A; a delete on A moves B's copy to B's trash.
    const std::string one = read_file(b.vault / "one.md");
    put(b.vault / "one.md", one.substr(0, one.size() - 5) + "edited");
    ASSERT_TRUE(b.sync(rt, location.path()));
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(body_of(a.vault / "one.md"), "edited");
    fs::remove(a.vault / "dir/two.md");
    ASSERT_TRUE(a.sync(rt, location.path()));
    const SyncReport del = b.sync(rt, location.path()).value();
    EXPECT_EQ(del.deleted, 1u);
    EXPECT_EQ(b.trashed, std::vector<std::string>{"dir/two.md"});
    EXPECT_FALSE(fs::exists(b.vault / "dir/two.md"));
}

TEST_F(TwoDevices, ConcurrentEditsKeepBothVersions) {
    put(a.vault / "n.md", "base");
    ASSERT_TRUE(a.sync(rt, location.path()));
    ASSERT_TRUE(b.sync(rt, location.path()));
    const std::string head =
        read_file(a.vault / "n.md").substr(0, read_file(a.vault / "n.md").size() - 4);
    put(a.vault / "n.md", head + "from a");
    put(b.vault / "n.md", head + "from b");
    ASSERT_TRUE(a.sync(rt, location.path()));
    const SyncReport r = b.sync(rt, location.path()).value();
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].original_rel, "n.md");
    EXPECT_TRUE(r.conflicts[0].copy_rel.starts_with("n (conflict from device aaaaaaaa, "));
    EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), "from a");
    EXPECT_EQ(body_of(b.vault / "n.md"), "from b");
    // The copy is a note of its own: a fresh id, not the note's.
    const auto id_of = [](const fs::path& p) {
        return front_matter_value(*split_front_matter(read_file(p)).front_matter, "id");
    };
    ASSERT_TRUE(id_of(b.vault / r.conflicts[0].copy_rel));
    EXPECT_NE(id_of(b.vault / r.conflicts[0].copy_rel), id_of(b.vault / "n.md"));
    ASSERT_TRUE(b.sync(rt, location.path()));
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(body_of(a.vault / "n.md"), "from b");
    EXPECT_EQ(body_of(a.vault / r.conflicts[0].copy_rel), "from a");
}

TEST_F(TwoDevices, ANoteMadeMeanwhileAtTheDownloadPathIsNeverOverwritten) {
    put(a.vault / "same.md", "from a");
    ASSERT_TRUE(a.sync(rt, location.path()));
    // B's own note at the same path carries its own id, so the download of A's note must not
    // replace it.
    put(b.vault / "same.md", "---\nid: b-own\n---\nfrom b");
    const SyncReport r = b.sync(rt, location.path()).value();
    // B's note, which the location never had, makes way under the name of a copy of B's
    // version; A's note, which every other device already holds there, keeps its place.
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].original_rel, "same.md");
    EXPECT_TRUE(r.conflicts[0].copy_rel.starts_with("same (conflict from device bbbbbbbb"))
        << r.conflicts[0].copy_rel;
    EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), "from b");
    EXPECT_EQ(body_of(b.vault / "same.md"), "from a");
    EXPECT_TRUE(r.skipped.empty());
    const SyncReport at_a = a.sync(rt, location.path()).value();
    EXPECT_TRUE(at_a.renames.empty());
    EXPECT_EQ(body_of(a.vault / "same.md"), "from a");
    EXPECT_EQ(body_of(a.vault / r.conflicts[0].copy_rel), "from b");
}

TEST_F(TwoDevices, HostileRemoteEntriesAreSkipped) {
    put(a.vault / "ok.md", "ok");
    ASSERT_TRUE(a.sync(rt, location.path()));
    std::string m = read_file(location / "Korvane/manifest.json");
    Manifest manifest = deserialize_manifest(m).value();
    const std::string good = manifest.resources.begin()->second.hash;
    manifest.resources["evil1"] =
        Resource{"evil1", "note", "../escape.md", good, Rev{1, "x"}, false, {}};
    manifest.resources["evil2"] =
        Resource{"evil2", "note", "blob.md", "../../etc/passwd", Rev{1, "x"}, false, {}};
    put(location / "Korvane/manifest.json", serialize_manifest_pretty(manifest));
    const SyncReport r = b.sync(rt, location.path()).value();
    EXPECT_EQ(r.downloaded, 1u);
    EXPECT_FALSE(fs::exists(b.vault.path().parent_path() / "escape.md"));
    EXPECT_FALSE(fs::exists(b.vault / "blob.md"));
    EXPECT_EQ(r.skipped, (std::vector<std::string>{"../escape.md", "blob.md"}));
}

TEST_F(TwoDevices, AWriterThatLostTheRaceLeavesItsBaseAndAPendingFile) {
    put(a.vault / "n.md", "x");
    LocalFolderProvider provider(location.path());
    // Another device writes the manifest after this provider object read it.
    SyncPassOptions o;
    o.vault_root = a.vault.path();
    o.device_id = a.id;
    o.target_key = "t1";
    struct Racing final : SyncProvider {
        LocalFolderProvider inner;
        fs::path loc;
        explicit Racing(fs::path p) : inner(p), loc(p) {}
        ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& q) const override {
            return inner.list_objects(q);
        }
        ProviderTask<std::string> get_object(std::string_view n) const override {
            return inner.get_object(n);
        }
        ProviderTask<void> put_blob(std::string_view n, std::string_view d) const override {
            return inner.put_blob(n, d);
        }
        ProviderTask<void> put_manifest(std::string_view d) const override {
            LocalFolderProvider other(loc);
            (void)other.put_manifest("{\"version\": 1, \"resources\": {}, \"folders\": []}").wait();
            return inner.put_manifest(d);
        }
    } racing(location.path());
    o.provider = &racing;
    auto r = run_sync_pass(rt, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_FALSE(fs::exists(a.vault / ".korvane/manifest.t1.json"));
    EXPECT_TRUE(fs::exists(a.vault / ".korvane/manifest.t1.pending.json"));
}

// The same note made on several devices (every new vault's welcome note) joins as one note.
TEST(SyncJoin, IdenticalNotesAtOnePathAreOneNote) {
    Runtime rt;
    TempFolder location;
    std::vector<std::unique_ptr<Device>> devices;
    for (const char* id : {"aaaaaaaa-device", "bbbbbbbb-device", "cccccccc-device"}) {
        devices.emplace_back(new Device{{}, id, {}, {}});
        put(devices.back()->vault / "Welcome.md", "# Welcome\n\nThe same on every device.\n");
    }
    put(devices[1]->vault / "Own.md", "only on b");
    for (int round = 0; round < 2; ++round)
        for (auto& d : devices) {
            auto r = d->sync(rt, location.path());
            ASSERT_TRUE(r) << r.error().detail;
            EXPECT_TRUE(r->conflicts.empty()) << d->id;
        }
    for (auto& d : devices) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d->vault.path()))
            if (e.path().extension() == ".md") names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"Own.md", "Welcome.md"})) << d->id;
    }
}

// A note pushed past the size bound by the id the pass writes into it is not sent, and the
// report names it; the other device gets nothing it would skip for ever.
TEST_F(TwoDevices, ANoteAtTheBoundIsNamedNotSent) {
    put(a.vault / "Big.md", std::string(kMaxSyncNoteBytes, 'x'));
    put(a.vault / "Small.md", "small");
    auto r = a.sync(rt, location.path());
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(r->uploaded, 1u);
    EXPECT_NE(std::ranges::find(r->skipped, "Big.md"), r->skipped.end());
    ASSERT_EQ(r->notices.size(), 1u);
    EXPECT_TRUE(r->notices[0].starts_with("Big.md was not synced")) << r->notices[0];
    auto got = b.sync(rt, location.path());
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_TRUE(got->skipped.empty());
    EXPECT_TRUE(fs::exists(b.vault / "Small.md"));
    EXPECT_FALSE(fs::exists(b.vault / "Big.md"));
}

}  // namespace
}  // namespace korvane::sync
