// Devices whose passes crossed, notes that met at one path, and a location that holds what no
// device expected: after a few passes every text is on every device and nothing moves again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "notes/read_write.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/scan.hpp"
#include "sync/providers/local/local_folder.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using korvane::testing::write_file;
using testing::body_of;
using testing::Device;
using testing::notes_of;

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_file(path, text);
}

std::multiset<std::string> texts_of(const fs::path& root) {
    std::multiset<std::string> out;
    for (const auto& [rel, text] : notes_of(root)) out.insert(text);
    return out;
}

Manifest location_manifest(const fs::path& location) {
    return deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
}

// A location that stores every manifest it is given, whatever changed there meanwhile, as some
// WebDAV servers do with a conditional write; `after_put` runs once after the next write.
class UnconditionalLocation final : public SyncProvider {
  public:
    explicit UnconditionalLocation(fs::path root) : root_(root), inner_(std::move(root)) {}
    mutable std::function<void()> after_put;

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& q) const override {
        return inner_.list_objects(q);
    }
    ProviderTask<bool> has_manifest() const override { return inner_.has_manifest(); }
    ProviderTask<std::string> get_object(std::string_view name) const override {
        return inner_.get_object(name);
    }
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override {
        return inner_.put_blob(name, data);
    }
    ProviderTask<void> put_manifest(std::string_view data) const override {
        return ProviderTask<void>([this, data]() -> Status {
            write_file(root_ / "Korvane/manifest.json", data);
            if (auto hook = std::exchange(after_put, nullptr)) hook();
            return {};
        });
    }

  private:
    fs::path root_;
    LocalFolderProvider inner_;
};

// Replaces `from` in the note's text (its front matter stays as the pass wrote it).
void edit(const fs::path& note, std::string_view from, std::string_view to) {
    std::string text = read_file(note);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << note;
    put(note, text.replace(at, from.size(), to));
}

class Devices : public ::testing::Test {
  protected:
    Runtime rt;
    TempFolder location;
    std::vector<std::unique_ptr<Device>> devices;

    Device& add(std::string id) {
        devices.push_back(std::make_unique<Device>());
        devices.back()->id = std::move(id);
        return *devices.back();
    }
    SyncReport sync(Device& d) { return d.sync(rt, location.path()).value(); }
    // Passes on every device in turn until a whole round changes nothing; gives the rounds.
    int settle(int most = 8) {
        for (int round = 1; round <= most; ++round) {
            bool quiet = true;
            for (auto& d : devices) {
                const SyncReport r = sync(*d);
                if (std::getenv("SETTLE_DEBUG"))
                    fprintf(stderr, "round %d %s: up %lu down %lu del %lu conf %zu skip %zu\n",
                            round, d->id.c_str(), (unsigned long)r.uploaded,
                            (unsigned long)r.downloaded, (unsigned long)r.deleted,
                            r.conflicts.size(), r.skipped.size());
                quiet = quiet && r.uploaded + r.downloaded + r.deleted == 0 && r.skipped.empty() &&
                        r.conflicts.empty();
            }
            if (quiet) return round;
        }
        return most + 1;
    }
    void expect_all_hold(const std::multiset<std::string>& texts) {
        for (auto& d : devices) {
            const std::multiset<std::string> got = texts_of(d->vault.path());
            for (const std::string& t : texts) EXPECT_TRUE(got.contains(t)) << d->id << ": " << t;
            EXPECT_EQ(got.size(), texts.size()) << d->id;
        }
    }
};

TEST_F(Devices, AnEditLostToACrossedPassComesBackAsAConflictCopy) {
    // Both device orders: the location's version is then newer, or older, than the lost one.
    for (const auto& [first, second] : {std::pair{"aaaa", "bbbb"}, std::pair{"bbbb", "aaaa"}}) {
        SCOPED_TRACE(first);
        devices.clear();
        fs::remove_all(location.path() / "Korvane");
        Device& a = add(first);
        Device& b = add(second);
        put(a.vault / "N.md", "v0");
        sync(a);
        sync(b);
        const std::string agreed = read_file(location / "Korvane/manifest.json");
        edit(b.vault / "N.md", "v0", "from b");
        sync(b);
        // B's manifest write is lost: the location goes back to what both agreed on.
        write_file(location / "Korvane/manifest.json", agreed);
        edit(a.vault / "N.md", "v0", "from a");
        sync(a);
        // The copy is written in one pass and sent in the next, so it takes a round more.
        EXPECT_LE(settle(), 4);
        expect_all_hold({"from a", "from b"});
    }
}

TEST_F(Devices, AWriteTheLocationDidNotKeepIsDecidedAgain) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    put(a.vault / "N.md", "v0");
    sync(a);
    sync(b);
    edit(a.vault / "N.md", "v0", "from a");
    edit(b.vault / "N.md", "v0", "from b");
    // B's pass read the manifest before A wrote and writes right after A, replacing A's.
    UnconditionalLocation at(location.path());
    LocalFolderProvider plain(location.path());
    std::string b_manifest;
    {
        TempFolder copy;
        fs::copy(location.path(), copy.path(), fs::copy_options::recursive);
        UnconditionalLocation early(copy.path());
        ASSERT_TRUE(b.sync(rt, early));
        // A second edit puts B's counter past A's: only the read-back can tell what was lost.
        edit(b.vault / "N.md", "from b", "from b, again");
        ASSERT_TRUE(b.sync(rt, early));
        b_manifest = read_file(copy / "Korvane/manifest.json");
        for (const auto& e : fs::directory_iterator(copy / "Korvane/blobs"))
            if (!fs::exists(location / "Korvane/blobs" / e.path().filename()))
                fs::copy(e.path(), location / "Korvane/blobs" / e.path().filename());
    }
    at.after_put = [&] { write_file(location / "Korvane/manifest.json", b_manifest); };
    ASSERT_TRUE(a.sync(rt, at));
    EXPECT_LE(settle(), 4);
    expect_all_hold({"from a", "from b, again"});
}

TEST_F(Devices, NotesThatMetAtOnePathSettleWithThreeAndFiveDevices) {
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        devices.clear();
        fs::remove_all(location.path() / "Korvane");
        std::multiset<std::string> texts;
        for (int i = 0; i < n; ++i) {
            Device& d = add(std::string(8, static_cast<char>('a' + i)) + "-device");
            if (i == n - 1) continue;  // the last one joins empty
            put(d.vault / "Welcome.md", "welcome " + std::to_string(i));
            put(d.vault / "Plan.md", "plan " + std::to_string(i));
            texts.insert({"welcome " + std::to_string(i), "plan " + std::to_string(i)});
        }
        EXPECT_LE(settle(), 4);
        expect_all_hold(texts);
        // The location lists one live note per path, and another round changes nothing.
        std::set<std::string> paths;
        for (const auto& [id, r] : location_manifest(location.path()).resources)
            if (is_live(r)) EXPECT_TRUE(paths.insert(r.path).second) << r.path;
        EXPECT_EQ(paths.size(), texts.size());
        EXPECT_EQ(settle(1), 1);
    }
}

// A device whose last agreed note at a path now holds another note there (its own id in its
// front matter, as a note placed beside another by sync has): the old note is gone from this
// device, whether or not another device deleted it meanwhile, and the passes settle.
TEST_F(Devices, ANoteReplacedAtItsPathByAnotherNoteCountsAsDeleted) {
    for (const bool deleted_elsewhere : {true, false}) {
        SCOPED_TRACE(deleted_elsewhere);
        devices.clear();
        fs::remove_all(location.path() / "Korvane");
        Device& a = add("aaaa");
        Device& b = add("bbbb");
        put(a.vault / "N.md", "old");
        put(a.vault / "Other.md", "other");
        sync(a);
        sync(b);
        if (deleted_elsewhere) {
            fs::remove(b.vault / "N.md");
            sync(b);
        }
        put(a.vault / "N.md", "---\nid: 0c0c0c0c-1111-4222-8333-444455556666\n---\nnew");
        EXPECT_LE(settle(), 3);
        expect_all_hold({"new", "other"});
        EXPECT_EQ(settle(1), 1);
    }
}

TEST_F(Devices, ACopyOfOneVersionIsMadeOnceHoweverManyDevicesMakeIt) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    Device& c = add("cccc");
    put(a.vault / "N.md", "v0");
    settle();
    edit(a.vault / "N.md", "v0", "from a");
    edit(b.vault / "N.md", "v0", "from b");
    edit(c.vault / "N.md", "v0", "from c");
    sync(a);
    // B and C each copy A's version; the two copies are one note.
    sync(b);
    sync(c);
    EXPECT_LE(settle(), 4);
    expect_all_hold({"from a", "from b", "from c"});
}

TEST_F(Devices, APathOneDeviceCannotPlaceStaysAtTheLocation) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    Device& c = add("cccc");
    TempFolder outside;
    fs::create_symlink(outside.path(), b.vault / "x");
    put(a.vault / "x/n.md", "kept");
    put(a.vault / "gone.md", "bye");
    sync(a);
    sync(b);
    fs::remove(a.vault / "gone.md");
    sync(a);
    const SyncReport on_b = sync(b);
    EXPECT_EQ(on_b.skipped, std::vector<std::string>{"x/n.md"});
    EXPECT_TRUE(fs::is_empty(outside.path()));
    std::set<std::string> listed;
    for (const auto& [id, r] : location_manifest(location.path()).resources)
        listed.insert(r.path + (r.deleted ? " (deleted)" : ""));
    EXPECT_EQ(listed, (std::set<std::string>{"x/n.md", "gone.md (deleted)"}));
    sync(c);
    EXPECT_EQ(notes_of(c.vault.path()), (std::map<std::string, std::string>{{"x/n.md", "kept"}}));
}

TEST_F(Devices, APathWithBackslashesArrivesOnceWithForwardSlashes) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    put(a.vault / "dir/n.md", "nested");
    sync(a);
    Manifest m = location_manifest(location.path());
    m.resources.begin()->second.path = "dir\\n.md";
    write_file(location / "Korvane/manifest.json", serialize_manifest_pretty(m));
    sync(b);
    EXPECT_LE(settle(), 2);
    expect_all_hold({"nested"});
    EXPECT_EQ(location_manifest(location.path()).resources.begin()->second.path, "dir/n.md");
}

TEST_F(Devices, ADamagedBlobIsSentAgainByTheDeviceThatHoldsTheNote) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    put(a.vault / "N.md", "a note worth keeping");
    sync(a);
    const std::string hash = location_manifest(location.path()).resources.begin()->second.hash;
    for (const auto& e : fs::recursive_directory_iterator(location / "Korvane/blobs"))
        if (e.path().filename() == hash) write_file(e.path(), "0123456789");
    EXPECT_EQ(sync(b).skipped, std::vector<std::string>{"N.md"});
    EXPECT_FALSE(sync(a).repaired.value_or(0) == 0);
    sync(b);
    expect_all_hold({"a note worth keeping"});
    EXPECT_FALSE(read_file(location / "Korvane/manifest.json").contains("damaged"));
}

TEST_F(Devices, WhatTheLocationBringsStaysWithinTheLimits) {
    Device& a = add("aaaa");
    Device& b = add("bbbb");
    put(a.vault / "small.md", "small");
    put(a.vault / "big.md", "x");
    sync(a);
    // A version larger than a note may be is left at the location; the rest arrives.
    const std::string big(kMaxSyncNoteBytes + 1, 'x');
    Manifest m = location_manifest(location.path());
    for (auto& [id, r] : m.resources)
        if (r.path == "big.md") {
            r.hash = notes::content_hash(big);
            r.rev.c += 1;
            write_file(location / "Korvane/blobs" / r.hash, big);
        }
    write_file(location / "Korvane/manifest.json", serialize_manifest_pretty(m));
    const SyncReport got = sync(b);
    EXPECT_EQ(got.skipped, std::vector<std::string>{"big.md"});
    EXPECT_EQ(notes_of(b.vault.path()).count("small.md"), 1u);
    EXPECT_EQ(notes_of(b.vault.path()).count("big.md"), 0u);

    // More notes than a vault can sync are refused before anything is downloaded.
    Device& c = add("cccc");
    const Resource one = m.resources.begin()->second;
    for (std::size_t i = 0; i <= kMaxSyncNotes; ++i) {
        Resource r = one;
        r.id = "n" + std::to_string(i);
        r.path = "many/" + std::to_string(i) + ".md";
        m.resources[r.id] = r;
    }
    write_file(location / "Korvane/manifest.json", serialize_manifest_pretty(m));
    auto refused = c.sync(rt, location.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge);
    EXPECT_FALSE(fs::exists(c.vault / "many"));
}

TEST_F(Devices, AVaultWhoseNotesAreAllTooLargeIsNotTakenForAnUnmountedOne) {
    Device& a = add("aaaa");
    put(a.vault / "only.md", "small");
    sync(a);
    put(a.vault / "only.md", std::string(kMaxSyncNoteBytes + 1, 'y'));
    EXPECT_EQ(sync(a).skipped, std::vector<std::string>{"only.md"});
    EXPECT_EQ(location_manifest(location.path()).resources.size(), 1u);
    // A note that is not UTF-8 is named once, however many steps passed it over.
    put(a.vault / "bad.md", "\xff\xfe not text");
    std::vector<std::string> skipped = sync(a).skipped;
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"bad.md", "only.md"}));
}

}  // namespace
}  // namespace korvane::sync
