// Orphan blobs removed from a real local-folder location, in two confirmed phases.
#include "sync/engine/cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "notes/read_write.hpp"
#include "support/faulty_provider.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/manifest.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::TempFolder;
using testing::FaultyProvider;

// A fixed clock in milliseconds, handed to the cleanup, makes each blob's age exact whenever the
// tests run.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kWeek = kOrphanMinAgeMs;

// A location on disk that the tests fill and inspect directly, apart from the provider under test,
// so this traffic does not show in that provider's call counts or use up its planned failures.
struct Location {
    TempFolder dir;

    // Stores the text under its content hash and then backdates the file. The time must be set
    // last, because the write itself leaves a current one.
    std::string blob(std::string_view text, std::int64_t modified_ms) {
        const std::string name = notes::content_hash(text);
        LocalFolderProvider p(dir.path());
        EXPECT_TRUE(p.put_blob(name, text).wait());
        const fs::path path = dir / "Korvane/blobs" / name.substr(0, 2) / name;
        // The access time is left alone. The milliseconds are split into seconds and nanoseconds:
        // kNow - 1 becomes 1'799'999'999 s and 999'000'000 ns.
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {modified_ms / 1000, (modified_ms % 1000) * 1'000'000}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return name;
    }
    bool has(const std::string& name) {
        return fs::exists(dir / "Korvane/blobs" / name.substr(0, 2) / name);
    }
    // Writes a manifest with one note for each pair of blob hash and deleted flag, replacing the
    // one before.
    void manifest(const std::vector<std::pair<std::string, bool>>& hashes) {
        Manifest m;
        int n = 0;
        for (const auto& [hash, deleted] : hashes) {
            const std::string id = "id" + std::to_string(n++);
            m.resources[id] = Resource{id, "note", id + ".md", hash, Rev{1, "d"}, deleted, {}};
        }
        // The provider is new, so it reads the manifest before writing: the write is checked
        // against what the provider last saw, and a test may call this again over an existing
        // manifest.
        LocalFolderProvider p(dir.path());
        (void)p.get_object(kManifestObject).wait();
        ASSERT_TRUE(p.put_manifest(serialize_manifest_pretty(m)).wait());
    }
};

TEST(SyncCleanup, DeletesOnlyOldUnreferencedBlobs) {
    Location loc;
    const std::string live = loc.blob("live", kNow - 30 * kWeek);
    // A deleted record still refers to its blob, so this one is kept despite its age.
    const std::string tomb = loc.blob("tombstone", kNow - 30 * kWeek);
    // The limit is inclusive: a blob of exactly the minimum age goes, and one a millisecond
    // younger stays.
    const std::string exactly_week = loc.blob("a week", kNow - kWeek);
    const std::string just_young = loc.blob("young", kNow - kWeek + 1);
    const std::string future = loc.blob("future", kNow + 1000);
    // Counted from zero this blob would be the oldest of all, yet a zero time is treated as no
    // proof of age.
    const std::string no_time = loc.blob("no time", 0);
    loc.manifest({{live, false}, {tomb, true}});

    FaultyProvider p(loc.dir.path());
    const CleanupResult r = clean_orphan_blobs(p, kNow).value();
    // One blob deleted, the 6 bytes of "a week" freed, and three unreferenced blobs passed over
    // for their times: `just_young`, `future` and `no_time`.
    EXPECT_EQ(r, (CleanupResult{1, 6, 3}));
    EXPECT_FALSE(loc.has(exactly_week));
    for (const std::string& kept : {live, tomb, just_young, future, no_time})
        EXPECT_TRUE(loc.has(kept));
}

// With no manifest, or one without records, every blob would look like an orphan, so the cleanup
// must not act on it. In the missing case it does not even list the blobs.
TEST(SyncCleanup, AnEmptyOrMissingManifestDeletesNothing) {
    Location loc;
    const std::string old = loc.blob("old", kNow - 9 * kWeek);
    FaultyProvider none(loc.dir.path());
    EXPECT_EQ(clean_orphan_blobs(none, kNow).value(), CleanupResult{});
    EXPECT_EQ(none.count("list_blobs") + none.count("delete_blob"), 0u);
    loc.manifest({});
    FaultyProvider empty(loc.dir.path());
    EXPECT_EQ(clean_orphan_blobs(empty, kNow).value(), CleanupResult{});
    EXPECT_TRUE(loc.has(old));
}

TEST(SyncCleanup, TheSecondPhaseSparesBlobsThatChangedMeanwhile) {
    Location loc;
    const std::string keep = loc.blob("keep", kNow - 30 * kWeek);
    const std::string newly_used = loc.blob("newly used", kNow - 30 * kWeek);
    const std::string rewritten = loc.blob("rewritten", kNow - 30 * kWeek);
    const std::string gone = loc.blob("gone", kNow - 30 * kWeek);
    const std::string orphan = loc.blob("orphan", kNow - 30 * kWeek);
    loc.manifest({{keep, false}});

    FaultyProvider p(loc.dir.path());
    int listings = 0;
    p.before("list", [&] {
        // The first listing sees four old orphans. The changes come just before the second, so
        // only a fresh look at the manifest and the blobs can spare them.
        if (++listings != 2) return;
        // Another device syncs between the phases.
        loc.manifest({{keep, false}, {newly_used, false}});
        (void)loc.blob("rewritten", kNow - 1);
        fs::remove(loc.dir / "Korvane/blobs" / gone.substr(0, 2) / gone);
    });
    // Only `orphan` is deleted, which frees its 6 bytes; the last 1 is `rewritten`, now a
    // millisecond old.
    EXPECT_EQ(clean_orphan_blobs(p, kNow).value(), (CleanupResult{1, 6, 1}));
    EXPECT_TRUE(loc.has(newly_used));
    EXPECT_TRUE(loc.has(rewritten));
    EXPECT_FALSE(loc.has(orphan));
}

TEST(SyncCleanup, DeleteFailuresStopOrContinueByKind) {
    Location loc;
    const std::string keep = loc.blob("keep", kNow - 30 * kWeek);
    for (const char* t : {"one", "two", "three"}) (void)loc.blob(t, kNow - 30 * kWeek);
    loc.manifest({{keep, false}});
    RetryEnv quick;
    quick.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };

    // A failure that is not about the location goes on to the next blob; a lost race stops
    // quietly with what was done.
    FaultyProvider p(loc.dir.path());
    // Planned failures are used up in order, one for each delete call.
    p.fail_next("delete_blob", CoreError{ErrorKind::Io, "Permission denied", 0});
    p.fail_next("delete_blob", CoreError{ErrorKind::PreconditionFailed, "raced", 0});
    EXPECT_EQ(clean_orphan_blobs(p, kNow, quick).value(), CleanupResult{});
    // Two calls for three orphans: the lost race ended the run before the last one was tried.
    EXPECT_EQ(p.count("delete_blob"), 2u);

    FaultyProvider auth(loc.dir.path());
    auth.fail_next("delete_blob", CoreError{ErrorKind::AuthRequired, "sign in", 0});
    EXPECT_EQ(clean_orphan_blobs(auth, kNow, quick).error().kind, ErrorKind::AuthRequired);

    FaultyProvider ok(loc.dir.path());
    // All three orphans are still there to delete, so neither failed run removed any.
    EXPECT_EQ(clean_orphan_blobs(ok, kNow, quick).value().deleted, 3u);
}

}  // namespace
}  // namespace korvane::sync
