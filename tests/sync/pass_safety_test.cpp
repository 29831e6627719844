// What a pass refuses, how it moves and removes things, and what a failed or stopped pass
// leaves: real vault folders and a real local-folder location in temp folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "support/faulty_provider.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/pass.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using testing::Device;
using testing::FaultyProvider;
using testing::set_body;

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

// The note's text after its front matter.
std::string body_of(const fs::path& path) {
    const std::string text = read_file(path);
    const std::size_t end = text.find("\n---\n");
    std::string body = end == std::string::npos ? text : text.substr(end + 5);
    while (body.starts_with('\n')) body.erase(0, 1);
    return body;
}

// Every text of the vault's notes, conflict copies included.
std::set<std::string> texts_of(const Device& d) {
    std::set<std::string> out;
    for (const auto& [rel, text] : testing::notes_of(d.vault.path())) out.insert(text);
    return out;
}

class SyncSafety : public ::testing::Test {
  protected:
    Runtime rt;
    TempFolder location;
    Device a{{}, "aaaaaaaa-device", {}, {}};
    Device b{{}, "bbbbbbbb-device", {}, {}};

    void notes(Device& d, int count, std::string_view prefix = "n") {
        for (int i = 0; i < count; ++i)
            put(d.vault / (std::string(prefix) + std::to_string(i) + ".md"),
                "note " + std::to_string(i));
    }
    void both_synced() {
        ASSERT_TRUE(a.sync(rt, location.path()));
        ASSERT_TRUE(b.sync(rt, location.path()));
        ASSERT_TRUE(a.sync(rt, location.path()));
    }
};

TEST_F(SyncSafety, AnEmptyVaultAgainstABaseWithNotesNeverReachesTheLocation) {
    put(a.vault / "only.md", "x");
    ASSERT_TRUE(a.sync(rt, location.path()));
    fs::remove(a.vault / "only.md");
    FaultyProvider p(location.path());
    auto r = a.sync(rt, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Sync);
    EXPECT_TRUE(r.error().detail.starts_with("Refusing to sync: local vault scan is empty"));
    EXPECT_TRUE(p.calls().empty());
}

TEST_F(SyncSafety, AFirstSyncWithNotesOnBothSidesWaitsForAJoinChoice) {
    notes(a, 3, "a");
    ASSERT_TRUE(a.sync(rt, location.path()));
    notes(b, 2, "b");
    b.tweak = [](SyncPassOptions& o) { o.require_join_choice = true; };
    auto r = b.sync(rt, location.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::JoinChoiceRequired);
    EXPECT_EQ(r.error().detail, "2 notes here, 3 on the sync location");
    EXPECT_FALSE(has_base_manifest(b.vault.path(), "t1"));
    b.tweak = nullptr;
    EXPECT_EQ(b.sync(rt, location.path()).value().downloaded, 3u);
}

TEST_F(SyncSafety, MassDeletionsOnEitherSideNeedConfirmation) {
    struct Case {
        int notes;
        int removed;
        bool blocked;
    };
    for (const Case c : {Case{10, 9, false}, Case{50, 10, false}, Case{49, 10, true}}) {
        SCOPED_TRACE(c.notes);
        TempFolder loc;
        Device x{{}, "xxxxxxxx", {}, {}};
        notes(x, c.notes);
        ASSERT_TRUE(x.sync(rt, loc.path()));
        for (int i = 0; i < c.removed; ++i) fs::remove(x.vault / ("n" + std::to_string(i) + ".md"));
        auto r = x.sync(rt, loc.path());
        EXPECT_EQ(!r, c.blocked);
        if (c.blocked) {
            EXPECT_EQ(r.error().kind, ErrorKind::MassDeleteBlocked);
            EXPECT_EQ(r.error().detail, "10 of 49 notes would be deleted");
        }
    }

    // Deletions arriving from the location are counted against the notes here.
    notes(a, 40);
    both_synced();
    for (int i = 0; i < 12; ++i) fs::remove(a.vault / ("n" + std::to_string(i) + ".md"));
    a.tweak = [](SyncPassOptions& o) { o.allow_mass_delete = true; };
    ASSERT_TRUE(a.sync(rt, location.path()));
    auto r = b.sync(rt, location.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::RemoteMassDeleteBlocked);
    EXPECT_EQ(r.error().detail, "12 of 40 notes");
    EXPECT_TRUE(fs::exists(b.vault / "n0.md"));
    b.tweak = [](SyncPassOptions& o) { o.allow_mass_delete = true; };
    EXPECT_EQ(b.sync(rt, location.path()).value().deleted, 12u);
    EXPECT_EQ(b.trashed.size(), 12u);
    EXPECT_TRUE(fs::exists(b.vault / ".trash"));
}

TEST_F(SyncSafety, RenamesAtTheLocationMoveTheNoteAndNeverReplaceAnother) {
    put(a.vault / "Plan.md", "plan");
    put(a.vault / "Old/C.md", "c");
    put(a.vault / "D.md", "d");
    both_synced();
    for (bool case_insensitive : {false, true}) {
        SCOPED_TRACE(case_insensitive);
        const std::string from = case_insensitive ? "plan.md" : "Plan.md";
        const std::string to = case_insensitive ? "Plan.md" : "plan.md";
        fs::rename(a.vault / from, a.vault / to);
        ASSERT_TRUE(a.sync(rt, location.path()));
        b.tweak = [&](SyncPassOptions& o) { o.case_insensitive = case_insensitive; };
        const SyncReport r = b.sync(rt, location.path()).value();
        ASSERT_EQ(r.renames.size(), 1u);
        EXPECT_EQ(r.renames[0].from_rel, from);
        EXPECT_EQ(r.renames[0].to_rel, to);
        EXPECT_EQ(r.downloaded, 1u);
        EXPECT_EQ(korvane::testing::names_in(b.vault.path()),
                  (std::vector<std::string>{".korvane", "D.md", "Old", to}));
    }

    // Moved and edited: the move lands before the new text, which still goes through the check.
    fs::create_directories(a.vault / "New");
    fs::rename(a.vault / "Old/C.md", a.vault / "New/C.md");
    set_body(a.vault / "New/C.md", "c edited");
    // Moved onto a place where this device has a note of its own: nothing moves, the
    // location's version becomes a conflict copy.
    fs::rename(a.vault / "D.md", a.vault / "E.md");
    put(b.vault / "E.md", "---\nid: b-own\n---\nmine");
    ASSERT_TRUE(a.sync(rt, location.path()));
    b.tweak = nullptr;
    const SyncReport r = b.sync(rt, location.path()).value();
    EXPECT_EQ(body_of(b.vault / "New/C.md"), "c edited");
    EXPECT_FALSE(fs::exists(b.vault / "Old/C.md"));
    EXPECT_TRUE(r.downloaded_paths.empty());
    EXPECT_EQ(body_of(b.vault / "E.md"), "mine");
    EXPECT_EQ(body_of(b.vault / "D.md"), "d");
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].original_rel, "E.md");
    EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), "d");
}

TEST_F(SyncSafety, FoldersRemovedAtTheLocationGoWhenEmptyAndRemovedHereStayGone) {
    fs::create_directories(a.vault / "a/b/c");
    fs::create_directories(a.vault / "keep/sub");
    fs::create_directories(a.vault / "mine");
    both_synced();
    fs::remove_all(a.vault / "a");
    fs::remove_all(a.vault / "keep/sub");
    ASSERT_TRUE(a.sync(rt, location.path()));
    put(b.vault / "keep/sub/new.md", "not empty here");
    fs::remove(b.vault / "mine");
    ASSERT_TRUE(b.sync(rt, location.path()));
    EXPECT_FALSE(fs::exists(b.vault / "a"));
    EXPECT_TRUE(fs::exists(b.vault / "keep/sub/new.md"));
    EXPECT_FALSE(fs::exists(b.vault / "mine"));
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_FALSE(fs::exists(a.vault / "mine"));
}

TEST_F(SyncSafety, NothingIsWrittenThroughLinksOutOfTheVault) {
    TempFolder outside;
    put(a.vault / "linked/x.md", "through a link");
    put(a.vault / "target.md", "through a file link");
    ASSERT_TRUE(a.sync(rt, location.path()));
    fs::create_directory_symlink(outside.path(), b.vault / "linked");
    put(outside / "victim.md", "outside");
    fs::create_symlink(outside / "victim.md", b.vault / "target.md");
    const SyncReport r = b.sync(rt, location.path()).value();
    EXPECT_EQ(r.downloaded, 0u);
    EXPECT_EQ(korvane::testing::names_in(outside.path()), std::vector<std::string>{"victim.md"});
    EXPECT_EQ(read_file(outside / "victim.md"), "outside");
    EXPECT_TRUE(fs::is_symlink(b.vault / "target.md"));
    std::vector<std::string> skipped = r.skipped;
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"linked", "linked/x.md", "target.md"}));
}

TEST_F(SyncSafety, AFailedPassSaysSoAndTheNextOneLosesNothing) {
    notes(a, 3);
    FaultyProvider p(location.path());
    // The first upload to reach the location meets a reset (retried), the second a refusal:
    // nothing after it runs and no manifest is written. Uploads run several at once, so both
    // failures are queued up front, whichever upload and retry come first.
    p.fail_next("put_blob", CoreError{ErrorKind::Network, "reset", 0});
    p.fail_next("put_blob", CoreError{ErrorKind::AuthRequired, "sign in", 0});
    auto r = a.sync(rt, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::AuthRequired);
    EXPECT_FALSE(fs::exists(location / "Korvane/manifest.json"));
    EXPECT_FALSE(has_base_manifest(a.vault.path(), "t1"));

    // The manifest write fails after its retries: the base stays, the pending copy is left.
    FaultyProvider q(location.path());
    for (int i = 0; i < 4; ++i)
        q.fail_next("put_manifest", CoreError{ErrorKind::Network, "reset", 0});
    const auto unwritten = a.sync(rt, q);
    ASSERT_FALSE(unwritten);
    ASSERT_EQ(unwritten.error().kind, ErrorKind::Network);
    EXPECT_EQ(q.count("put_manifest"), 4u);
    EXPECT_FALSE(has_base_manifest(a.vault.path(), "t1"));
    EXPECT_TRUE(fs::exists(a.vault / ".korvane/manifest.t1.pending.json"));

    EXPECT_EQ(a.sync(rt, location.path()).value().uploaded, 3u);
    // A download cut off half-way keeps what arrived; the next pass brings the rest once.
    // Downloads run several at once: both failures are queued up front, so the second fetch to
    // reach the location is refused whichever blob it is and however the fetches interleave.
    FaultyProvider c(location.path());
    c.fail_next("get_blob", CoreError{ErrorKind::Network, "reset", 0});
    c.fail_next("get_blob", CoreError{ErrorKind::QuotaExceeded, "full", 0});
    const auto cut = b.sync(rt, c);
    ASSERT_FALSE(cut);
    ASSERT_EQ(cut.error().kind, ErrorKind::QuotaExceeded);
    const std::size_t arrived = korvane::testing::names_in(b.vault.path()).size() - 1;
    EXPECT_LT(arrived, 3u);
    const SyncReport rest = b.sync(rt, location.path()).value();
    EXPECT_EQ(rest.downloaded, 3u - arrived);
    EXPECT_TRUE(rest.conflicts.empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body_of(b.vault / ("n" + std::to_string(i) + ".md")),
                  "note " + std::to_string(i));
    EXPECT_EQ(korvane::testing::names_in(b.vault.path()).size(), 4u);
}

TEST_F(SyncSafety, AStoppedPassLeavesTheBaseAndLocationAsTheyWere) {
    notes(a, 3);
    ASSERT_TRUE(a.sync(rt, location.path()));
    const std::string base = read_file(a.vault / ".korvane/manifest.t1.json");
    const std::string manifest = read_file(location / "Korvane/manifest.json");
    set_body(a.vault / "n1.md", "changed");
    CancelToken stop;
    FaultyProvider p(location.path());
    p.before("put_blob", [&] { stop.cancel(); });
    a.tweak = [&](SyncPassOptions& o) { o.cancel = stop; };
    auto r = a.sync(rt, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "Sync was cancelled");
    EXPECT_EQ(read_file(a.vault / ".korvane/manifest.t1.json"), base);
    EXPECT_EQ(read_file(location / "Korvane/manifest.json"), manifest);
    a.tweak = nullptr;
    ASSERT_TRUE(a.sync(rt, location.path()));
    ASSERT_TRUE(b.sync(rt, location.path()));
    EXPECT_EQ(body_of(b.vault / "n1.md"), "changed");
}

TEST_F(SyncSafety, ADamagedBlobIsSkippedThenRepairedFromANoteThatHasIt) {
    put(b.vault / "w.md", "same bytes");
    ASSERT_TRUE(b.sync(rt, location.path()));
    Manifest m = deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
    const std::string hash = m.resources.begin()->second.hash;
    const fs::path blob = location / "Korvane/blobs" / hash.substr(0, 2) / hash;
    // Another device's note of the same content, whose blob reached the location damaged.
    m.resources["z"] = Resource{"z", "note", "z.md", hash, Rev{1, "a"}, false, {}};
    put(location / "Korvane/manifest.json", serialize_manifest_pretty(m));
    put(blob, "damaged");
    const SyncReport first = b.sync(rt, location.path()).value();
    EXPECT_EQ(first.skipped, std::vector<std::string>{"z.md"});
    EXPECT_FALSE(fs::exists(b.vault / "z.md"));
    EXPECT_EQ(notes::content_hash(read_file(blob)), hash);
    EXPECT_EQ(b.sync(rt, location.path()).value().downloaded_paths,
              std::vector<std::string>{"z.md"});
    EXPECT_EQ(read_file(b.vault / "z.md"), read_file(b.vault / "w.md"));
}

TEST_F(SyncSafety, AnEditWinsOverADeletionMadeElsewhereOnBothDevices) {
    put(a.vault / "x.md", "first");
    put(a.vault / "other.md", "other");
    both_synced();
    fs::remove(b.vault / "x.md");
    ASSERT_TRUE(b.sync(rt, location.path()));
    set_body(a.vault / "x.md", "edited after the deletion");
    ASSERT_EQ(a.sync(rt, location.path()).value().uploaded, 1u);
    EXPECT_EQ(b.sync(rt, location.path()).value().downloaded_paths,
              std::vector<std::string>{"x.md"});
    ASSERT_TRUE(a.sync(rt, location.path()));
    EXPECT_EQ(body_of(a.vault / "x.md"), "edited after the deletion");
    EXPECT_EQ(body_of(b.vault / "x.md"), "edited after the deletion");
}

TEST_F(SyncSafety, RemoteTextsThatWouldMisnameFilesAreDefused) {
    put(a.vault / "n.md", "base");
    put(a.vault / "ok.md", "ok");
    both_synced();
    set_body(a.vault / "n.md", "from a");
    set_body(b.vault / "n.md", "from b");
    ASSERT_TRUE(a.sync(rt, location.path()));
    Manifest m = deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
    for (auto& [id, r] : m.resources)
        if (r.path == "n.md") r.rev.d = "../evil/\x01";
    // A name no file system here takes: the entry is skipped and the pass goes on.
    const std::string ok_hash = std::ranges::find_if(m.resources, [](const auto& e) {
                                    return e.second.path == "ok.md";
                                })->second.hash;
    const std::string long_name = std::string(300, 'x') + ".md";
    m.resources["long"] = Resource{"long", "note", long_name, ok_hash, Rev{1, "a"}, false, {}};
    put(location / "Korvane/manifest.json", serialize_manifest_pretty(m));

    const SyncReport r = b.sync(rt, location.path()).value();
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_TRUE(r.conflicts[0].copy_rel.starts_with("n (conflict from device unknown, "));
    EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), "from a");
    EXPECT_EQ(body_of(b.vault / "n.md"), "from b");
    EXPECT_NE(std::ranges::find(r.skipped, long_name), r.skipped.end());
    EXPECT_EQ(korvane::testing::names_in(b.vault.path()).size(), 4u);
}

TEST_F(SyncSafety, APassThatLosesTheManifestRaceRunsAgainOnTheNewerManifest) {
    put(a.vault / "a.md", "from a");
    put(b.vault / "b.md", "from b");
    ASSERT_TRUE(b.sync(rt, location.path()));
    put(b.vault / "b2.md", "later from b");
    FaultyProvider p(location.path());
    bool raced = false;
    // B writes the manifest after A read it, once.
    p.before("put_manifest", [&] {
        if (std::exchange(raced, true)) return;
        ASSERT_TRUE(b.sync(rt, location.path()));
    });
    const SyncReport r = a.sync(rt, p).value();
    EXPECT_EQ(p.count("put_manifest"), 2u);
    // The rerun's report: b.md arrived in the lost pass already, b2.md in this one.
    EXPECT_EQ(r.downloaded_paths, std::vector<std::string>{"b2.md"});
    ASSERT_TRUE(b.sync(rt, location.path()));
    EXPECT_EQ(body_of(b.vault / "a.md"), "from a");
    EXPECT_EQ(body_of(a.vault / "b2.md"), "later from b");
}

// A note this device edits while a pass runs is never written over, moved onto or recorded
// under a hash it no longer has. The edit comes after the scan: when the pass reads the
// location's manifest, or when it fetches the blob it would write.
class SyncChangedDuringPass : public SyncSafety {
  protected:
    void SetUp() override {
        put(a.vault / "n.md", "agreed");
        put(a.vault / "other.md", "other");
        both_synced();
    }
    // Replaces the note's text once, when the pass reaches `op`.
    static void edit_during_pass(FaultyProvider& p, const std::string& op, const fs::path& note,
                                 const std::string& text) {
        p.before(op, [=, done = std::make_shared<bool>(false)] {
            if (!std::exchange(*done, true)) set_body(note, text);
        });
    }
    // After a few more passes on both devices, both texts are on both.
    void both_survive(const std::string& one, const std::string& other) {
        for (int i = 0; i < 2; ++i) both_synced();
        for (Device* d : {&a, &b}) {
            EXPECT_TRUE(texts_of(*d).contains(one)) << one << " lost on " << d->id;
            EXPECT_TRUE(texts_of(*d).contains(other)) << other << " lost on " << d->id;
        }
    }
};

TEST_F(SyncChangedDuringPass, ADownloadNeverWritesOverIt) {
    for (const std::string op : {"get_manifest", "get_blob"}) {
        SCOPED_TRACE(op);
        const std::string rel = op + ".md", from_a = "from a, " + op, from_b = "from b, " + op;
        put(a.vault / rel, "agreed");
        both_synced();
        set_body(a.vault / rel, from_a);
        ASSERT_TRUE(a.sync(rt, location.path()));
        FaultyProvider p(location.path());
        edit_during_pass(p, op, b.vault / rel, from_b);
        const SyncReport r = b.sync(rt, p).value();
        EXPECT_EQ(body_of(b.vault / rel), from_b);
        if (op == "get_manifest") {
            // Seen changed before its download starts: the location's text goes beside it.
            ASSERT_EQ(r.conflicts.size(), 1u);
            EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), from_a);
            EXPECT_TRUE(r.skipped.empty());
        } else {
            // Changed while its blob was fetched: left alone and decided at the next pass.
            EXPECT_TRUE(r.conflicts.empty());
            EXPECT_EQ(r.skipped, std::vector<std::string>{rel});
            EXPECT_EQ(r.downloaded, 0u);
        }
        both_survive(from_a, from_b);
    }
}

TEST_F(SyncChangedDuringPass, ARenameFromTheLocationNeverMovesItAndWritesOverIt) {
    for (const std::string op : {"get_manifest", "get_blob"}) {
        SCOPED_TRACE(op);
        const std::string before = op + "-before.md", after = op + "/after.md";
        const std::string from_a = "moved and edited on a, " + op, from_b = "from b, " + op;
        put(a.vault / before, "agreed");
        both_synced();
        fs::create_directories(a.vault / op);
        fs::rename(a.vault / before, a.vault / after);
        set_body(a.vault / after, from_a);
        ASSERT_TRUE(a.sync(rt, location.path()));
        FaultyProvider p(location.path());
        // Before the move the note is at its old place, while its blob is fetched at its new one.
        edit_during_pass(p, op, b.vault / (op == "get_manifest" ? before : after), from_b);
        const SyncReport r = b.sync(rt, p).value();
        if (op == "get_manifest") {
            // Changed before the move: it stays where it is, the location's version beside it.
            EXPECT_EQ(body_of(b.vault / before), from_b);
            ASSERT_EQ(r.conflicts.size(), 1u);
            EXPECT_EQ(body_of(b.vault / r.conflicts[0].copy_rel), from_a);
            EXPECT_TRUE(r.renames.empty());
        } else {
            // Changed after the move: moved, and its new text kept.
            EXPECT_EQ(body_of(b.vault / after), from_b);
            EXPECT_EQ(r.skipped, std::vector<std::string>{after});
        }
        both_survive(from_a, from_b);
    }
}

TEST_F(SyncChangedDuringPass, AnUploadRecordsTheHashOfWhatItSent) {
    set_body(b.vault / "n.md", "edited before the pass");
    FaultyProvider p(location.path());
    edit_during_pass(p, "get_manifest", b.vault / "n.md", "edited during the pass");
    ASSERT_EQ(b.sync(rt, p).value().uploaded, 1u);
    const std::string sent = read_file(b.vault / "n.md");
    const Manifest m = deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
    const auto n =
        std::ranges::find_if(m.resources, [](const auto& e) { return e.second.path == "n.md"; });
    ASSERT_NE(n, m.resources.end());
    EXPECT_EQ(n->second.hash, notes::content_hash(sent));
    EXPECT_EQ(read_file(location / "Korvane/blobs" / n->second.hash.substr(0, 2) / n->second.hash),
              sent);
    // The other device gets the text sent at its first pass; this one has nothing more to send.
    const SyncReport there = a.sync(rt, location.path()).value();
    EXPECT_TRUE(there.skipped.empty());
    EXPECT_EQ(body_of(a.vault / "n.md"), "edited during the pass");
    EXPECT_EQ(b.sync(rt, location.path()).value().uploaded, 0u);
}

// Notes given their first id are sent while the stamping goes on (as a WebDAV location has
// it). A note changed on disk after its new text went but before it was put in place keeps the
// change, and the location lists no text of it that the vault does not hold: the blob sent
// stays unnamed there until the next pass sends the note as it now is.
TEST_F(SyncSafety, ANoteChangedWhileItsStampedTextIsSentStaysOutOfTheManifest) {
    a.tweak = [](SyncPassOptions& o) { o.send_while_stamping = true; };
    // More than the stamping may hold unsent, so that it is still waiting to put the notes in
    // place when the first blob reaches the location.
    constexpr std::size_t kSize = 7u << 20;
    const std::size_t count = kStagedSendBytes / kSize + 2;
    for (std::size_t i = 0; i < count; ++i)
        put(a.vault / ("big" + std::to_string(i) + ".md"),
            "note " + std::to_string(i) + "\n" + std::string(kSize, 'x'));
    const fs::path changed = a.vault / "big0.md";
    const std::string edited = read_file(changed) + "\nchanged here\n";
    FaultyProvider p(location.path());
    p.before("put_blob", [&, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] { korvane::testing::write_file(changed, edited); });
    });

    const SyncReport report = a.sync(rt, p).value();
    EXPECT_EQ(report.uploaded, count - 1);
    EXPECT_NE(std::ranges::find(report.skipped, "big0.md"), report.skipped.end());
    EXPECT_EQ(read_file(changed), edited);
    const fs::path blobs = location / "Korvane/blobs";
    const auto listed = [&] {
        return deserialize_manifest(read_file(location / "Korvane/manifest.json")).value();
    };
    const auto holds_vault_texts = [&](const Manifest& m) {
        for (const auto& [id, r] : m.resources)
            EXPECT_EQ(read_file(blobs / r.hash.substr(0, 2) / r.hash), read_file(a.vault / r.path))
                << r.path;
    };
    Manifest m = listed();
    EXPECT_EQ(m.resources.size(), count - 1);
    for (const auto& [id, r] : m.resources) EXPECT_NE(r.path, "big0.md");
    holds_vault_texts(m);
    std::size_t stored = 0;
    for (const auto& e : fs::recursive_directory_iterator(blobs)) stored += e.is_regular_file();
    EXPECT_EQ(stored, count);

    ASSERT_EQ(a.sync(rt, p).value().uploaded, 1u);
    m = listed();
    EXPECT_EQ(m.resources.size(), count);
    holds_vault_texts(m);
    EXPECT_NE(read_file(changed).find("changed here"), std::string::npos);
}

// A location that refuses the blobs sent while the stamping runs refuses them to the plan's
// uploads too: the pass fails and lists nothing.
TEST_F(SyncSafety, BlobsRefusedWhileTheStampingRunsFailThePass) {
    a.tweak = [](SyncPassOptions& o) { o.send_while_stamping = true; };
    notes(a, 20);
    FaultyProvider p(location.path());
    for (int i = 0; i < 1000; ++i)
        p.fail_next("put_blob", CoreError{ErrorKind::QuotaExceeded, "full", 0});
    const auto failed = a.sync(rt, p);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::QuotaExceeded);
    EXPECT_FALSE(fs::exists(location / "Korvane/manifest.json"));
    EXPECT_EQ(a.sync(rt, location.path()).value().uploaded, 20u);
}

}  // namespace
}  // namespace korvane::sync
