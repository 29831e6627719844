/*
 * Runs LocalFolderProvider against real temporary folders and checks both what its calls answer
 * and what lies on the disk afterwards. A manifest goes to Korvane/manifest.json, and a blob to
 * Korvane/blobs, in a shard folder named after the first two characters of its hash. Calls give a
 * result through wait(), holding either a value or a CoreError. A provider object also carries the
 * manifest state it last read or wrote, so where one location has several objects, the order of
 * their reads and writes decides which write is accepted.
 */
#include "sync/providers/local/local_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "notes/read_write.hpp"
#include "support/temp_folder.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::read_file;
using korvane::testing::TempFolder;

namespace fs = std::filesystem;
// Blobs are stored under the hash of their text, so "note text" put under this name is a blob
// whose content and name agree.
const std::string kHash = notes::content_hash("note text");

// A folder that is not there (a drive not mounted, a folder removed) is never made by the
// provider: every call says so and nothing appears on the disk beneath.
TEST(LocalFolderProvider, AMissingFolderIsAnErrorAndNothingIsWritten) {
    TempFolder dir;
    LocalFolderProvider p(dir / "missing");
    // Only the end of the path is matched, since the temporary folder's own name differs from run
    // to run.
    const std::string said = p.put_manifest("{m1}").wait().error().detail;
    EXPECT_NE(said.find("missing is not there"), std::string::npos) << said;
    EXPECT_NE(said.find("connect the drive"), std::string::npos) << said;
    // These test the result itself, not a value in it: a has_manifest() that succeeded with the
    // answer false would fail here.
    EXPECT_FALSE(p.put_blob(kHash, "note text").wait());
    EXPECT_FALSE(p.has_manifest().wait());
    EXPECT_FALSE(p.get_object("manifest").wait());
    EXPECT_FALSE(p.list_objects({}).wait());
    EXPECT_FALSE(p.list_blobs().wait());
    EXPECT_FALSE(p.test_connection().wait());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A folder that exists but is empty is a valid location: the queries succeed with nothing in them,
// and the first write makes the Korvane folder.
TEST(LocalFolderProvider, EmptyLocationThenFirstManifestWrite) {
    TempFolder dir;
    fs::create_directories(dir / "missing");
    LocalFolderProvider p(dir / "missing");
    EXPECT_TRUE(p.list_objects({}).wait()->empty());
    EXPECT_TRUE(p.list_blobs().wait()->empty());
    EXPECT_FALSE(p.has_manifest().wait().value());
    EXPECT_TRUE(p.test_connection().wait());
    EXPECT_EQ(p.get_object("manifest").wait().error(),
              (CoreError{ErrorKind::NotFound, "Blob not found: manifest", 0}));
    ASSERT_TRUE(p.put_manifest("{m1}").wait());
    EXPECT_EQ(read_file(dir / "missing/Korvane/manifest.json"), "{m1}");
    EXPECT_TRUE(p.has_manifest().wait().value());
    // No read is needed between the two writes, because the first one updates what this object
    // expects to find.
    EXPECT_TRUE(p.put_manifest("{m2}").wait());
}

TEST(LocalFolderProvider, OnlyAManifestFileIsAManifest) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    // Shards without a manifest still count as a plain "no", not as an error.
    fs::create_directories(dir / "Korvane/blobs/ab");
    EXPECT_FALSE(p.has_manifest().wait().value());
    // Anything else under the manifest's name is reported rather than read as no manifest,
    // which would make every note look deleted at the location.
    fs::create_directory(dir / "Korvane/manifest.json");
    EXPECT_EQ(p.has_manifest().wait().error().kind, ErrorKind::Sync);
    fs::remove(dir / "Korvane/manifest.json");
    // The link's target is a regular file with content by the time has_manifest runs, so a check
    // that followed the link would accept it. The link itself is what gets judged.
    fs::create_symlink(dir / "elsewhere.json", dir / "Korvane/manifest.json");
    std::ofstream(dir / "elsewhere.json") << "{m}";
    EXPECT_EQ(p.has_manifest().wait().error().kind, ErrorKind::Sync);
    // The listing passes over the link instead of failing, and the empty shard adds nothing.
    EXPECT_EQ(p.list_objects({}).wait().value(), std::vector<RemoteEntry>{});
}

TEST(LocalFolderProvider, TwoObjectsRaceOnPutManifest) {
    TempFolder dir;
    LocalFolderProvider seed(dir.path());
    ASSERT_TRUE(seed.put_manifest("v0").wait());
    // A new object has seen no manifest and expects none. Reading "v0" first is what entitles a
    // and b to replace it.
    LocalFolderProvider a(dir.path()), b(dir.path());
    ASSERT_TRUE(a.get_object("manifest").wait());
    ASSERT_TRUE(b.get_object("manifest").wait());
    EXPECT_TRUE(a.put_manifest("from a").wait());
    // b still expects "v0" but finds "from a", so its write is refused and the winner's text
    // stays.
    EXPECT_EQ(b.put_manifest("from b").wait().error(),
              (CoreError{ErrorKind::PreconditionFailed,
                         "Remote manifest was modified concurrently by another process", 0}));
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "from a");
    // This object never read the location, so an existing manifest contradicts its expectation of
    // an absent one.
    LocalFolderProvider blind(dir.path());
    EXPECT_EQ(blind.put_manifest("x").wait().error().detail,
              "Remote manifest appeared concurrently while expected absent");
    // The opposite case: a expects its own "from a" and finds no file, which is a conflict too and
    // not a fresh start.
    fs::remove(dir / "Korvane/manifest.json");
    EXPECT_EQ(a.put_manifest("x").wait().error().detail,
              "Remote manifest disappeared concurrently");
}

// A manifest of several read pieces changed only near its end is seen changed, both when a
// write compares it under the lock and when a pass asks whether the location holds its text.
TEST(LocalFolderProvider, AChangeAnywhereInALargeManifestIsSeen) {
    TempFolder dir;
    const std::string big(300'000, 'm');
    std::string changed = big;
    // Index 299'998 of 300'000 is changed and the length stays the same, so neither the size nor
    // the first pieces give the change away.
    changed[big.size() - 2] = 'x';
    LocalFolderProvider a(dir.path()), b(dir.path());
    ASSERT_TRUE(a.put_manifest(big).wait());
    EXPECT_TRUE(a.holds_manifest(big).wait().value());
    ASSERT_TRUE(b.get_object("manifest").wait());
    ASSERT_TRUE(b.put_manifest(changed).wait());
    // One text has equal length and a different byte, one is a byte shorter, one a byte longer and
    // one empty.
    for (const std::string& other : {big, big.substr(0, 299'999), big + "m", std::string()})
        EXPECT_FALSE(a.holds_manifest(other).wait().value()) << other.size();
    EXPECT_TRUE(a.holds_manifest(changed).wait().value());
    // The holds_manifest call that just answered true has not moved what a expects: that is still
    // its own earlier text, so the write is refused.
    EXPECT_EQ(a.put_manifest("from a").wait().error().kind, ErrorKind::PreconditionFailed);
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), changed);
    fs::remove(dir / "Korvane/manifest.json");
    // A missing manifest does not hold even the empty text, while a folder in its place is an
    // error and not a "no".
    EXPECT_FALSE(a.holds_manifest("").wait().value());
    fs::create_directory(dir / "Korvane/manifest.json");
    EXPECT_EQ(a.holds_manifest("").wait().error().kind, ErrorKind::Sync);
}

// The caller's own write runs beside the provider's, and the manifest is replaced only after it
// succeeded: a failure leaves the old manifest and no file of the attempt behind.
TEST(LocalFolderProvider, TheManifestIsReplacedOnlyOnceTheCallersWriteSucceeded) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    ASSERT_TRUE(p.put_manifest("v0").wait());
    int calls = 0;
    // The callback captures this by reference, so the same callable fails on the first attempt and
    // succeeds once the value is reset.
    Status answer = fail(ErrorKind::Io, "the pending base was not written");
    const std::function<Status()> ready = [&] {
        ++calls;
        // This holds on both attempts: the first left "v0" in place, and the second has not
        // replaced it yet when the callback runs.
        EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "v0");
        return answer;
    };
    EXPECT_EQ(p.put_manifest_after("v1", ready).wait().error().detail,
              "the pending base was not written");
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "v0");
    std::vector<std::string> names;
    // A temporary file left next to the manifest would appear as a second name.
    for (const auto& e : fs::directory_iterator(dir / "Korvane"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"manifest.json"});
    answer = {};
    ASSERT_TRUE(p.put_manifest_after("v1", ready).wait());
    EXPECT_EQ(read_file(dir / "Korvane/manifest.json"), "v1");
    // One call for each attempt: the callback is neither repeated nor skipped.
    EXPECT_EQ(calls, 2);
}

TEST(LocalFolderProvider, BlobsAreShardedKeptWhenEqualAndListedStrictly) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    ASSERT_TRUE(p.put_blob(kHash, "note text").wait());
    const fs::path blob = dir / "Korvane/blobs" / kHash.substr(0, 2) / kHash;
    EXPECT_EQ(read_file(blob), "note text");
    // A stored copy whose hash matches the name (here with a byte-order mark) is kept.
    korvane::testing::write_file(blob, "\xEF\xBB\xBFnote text");
    ASSERT_TRUE(p.put_blob(kHash, "note text").wait());
    EXPECT_EQ(read_file(blob), "\xEF\xBB\xBFnote text");
    // A stored copy that is neither is replaced, and no temporary file stays behind.
    korvane::testing::write_file(blob, "damaged");
    ASSERT_TRUE(p.put_blob(kHash, "note text").wait());
    EXPECT_EQ(read_file(blob), "note text");
    EXPECT_EQ(std::distance(fs::directory_iterator(blob.parent_path()), fs::directory_iterator()),
              1);

    // A name too short to give a two-character shard goes to the shard "xx".
    ASSERT_TRUE(p.put_blob("a", "x").wait());
    EXPECT_TRUE(fs::exists(dir / "Korvane/blobs/xx/a"));
    std::string upper = kHash;
    std::ranges::transform(upper, upper.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
    // The same hash in capitals, lying in a shard that does not match it, is still listed, with
    // its name in lower case. The file "a" beside it is no hash and is left out, hence two
    // entries, both called kHash.
    korvane::testing::write_file(dir / "Korvane/blobs/xx" / upper, "u");
    const auto blobs = p.list_blobs().wait().value();
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].name, kHash);
    EXPECT_EQ(blobs[1].name, kHash);
    // Reading goes by the shard path alone, so it finds the real blob and not the "u" in "xx".
    EXPECT_EQ(p.get_object(kHash).wait().value(), "note text");
    EXPECT_TRUE(p.delete_blob(kHash).wait());
    // Deleting a blob that is already gone succeeds, so a delete can be repeated.
    EXPECT_TRUE(p.delete_blob(kHash).wait());
    EXPECT_EQ(p.get_object(kHash).wait().error().kind, ErrorKind::NotFound);
}

TEST(LocalFolderProvider, RefusesNamesThatLeaveTheStore) {
    TempFolder dir;
    // The store sits one level down, so that the file beside it is outside the store but still
    // within the temporary folder.
    fs::create_directories(dir / "store");
    LocalFolderProvider p(dir / "store");
    korvane::testing::write_file(dir / "secret", "s");
    // Backslash and colon are refused although a Linux file name may contain them. The last name
    // begins like a real shard, so checking only the start would not catch it.
    for (std::string_view name :
         {"..", ".", "", "../secret", "a\\b", "c:d", "ab/../../../secret"}) {
        const CoreError refused{ErrorKind::Io, "Invalid blob path", 0};
        EXPECT_EQ(p.get_object(name).wait().error(), refused) << name;
        EXPECT_EQ(p.put_blob(name, "x").wait().error(), refused) << name;
        EXPECT_EQ(p.delete_blob(name).wait().error(), refused) << name;
    }
    EXPECT_EQ(read_file(dir / "secret"), "s");
}

TEST(LocalFolderProvider, LinksInsideBlobsAreNotFollowedAndSinceIsStrict) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    ASSERT_TRUE(p.put_blob(kHash, "note text").wait());
    // The link leads back to a folder above itself, so a walk that followed it would come round to
    // the same blob again.
    fs::create_directory_symlink(dir / "Korvane", dir / "Korvane/blobs/loop");
    const auto listed = p.list_objects({}).wait().value();
    EXPECT_EQ(listed.size(), 1u);
    const fs::path blob = dir / "Korvane/blobs" / kHash.substr(0, 2) / kHash;
    struct stat st {};
    ASSERT_EQ(::lstat(blob.c_str(), &st), 0);
    // Nanoseconds are cut down to whole milliseconds: 12 s and 345'678'901 ns give 12'345.
    const std::int64_t ms = std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    // A blob is listed only when its time is later than the query's. The time compared must be cut
    // to milliseconds too, or the 12'345.678 of such a blob would count as later than 12'345.
    EXPECT_TRUE(p.list_objects(ListQuery{ms}).wait()->empty());
    EXPECT_EQ(p.list_objects(ListQuery{ms - 1}).wait()->size(), 1u);
}

TEST(LocalFolderProvider, AFolderUnderABlobsNameIsNeitherReplacedNorMovedAside) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    const fs::path shard = dir / "Korvane/blobs" / kHash.substr(0, 2);
    // The empty folder is the harder case, because a plain remove succeeds on it and would clear
    // the way for the blob.
    for (const bool empty : {true, false}) {
        fs::remove_all(shard);
        fs::create_directories(shard / kHash);
        if (!empty) korvane::testing::write_file(shard / kHash / "inside", "inside");
        EXPECT_FALSE(p.put_blob(kHash, "note text").wait()) << empty;
        EXPECT_TRUE(fs::is_directory(shard / kHash)) << empty;
        if (!empty) EXPECT_EQ(read_file(shard / kHash / "inside"), "inside");
        // Nothing else was left in the shard: no temporary file, no folder moved aside.
        EXPECT_EQ(std::distance(fs::directory_iterator(shard), fs::directory_iterator()), 1)
            << empty;
    }
}

TEST(LocalFolderProvider, AShardThatIsALinkIsNeverWrittenThroughOrDeletedThrough) {
    TempFolder dir, outside;
    LocalFolderProvider p(dir.path());
    fs::create_directories(dir / "Korvane/blobs");
    fs::create_directory_symlink(outside.path(), dir / "Korvane/blobs" / kHash.substr(0, 2));
    // A file with the blob's own name waits behind the link, so a read or delete that went through
    // it would succeed and be noticed.
    korvane::testing::write_file(outside / kHash, "outside");
    const CoreError refused{ErrorKind::Io, "Invalid blob path", 0};
    EXPECT_EQ(p.put_blob(kHash, "note text").wait().error(), refused);
    EXPECT_EQ(p.get_object(kHash).wait().error(), refused);
    EXPECT_EQ(p.delete_blob(kHash).wait().error(), refused);
    EXPECT_EQ(read_file(outside / kHash), "outside");
    // Listing skips the linked shard, where the calls that name a blob in it report an error.
    EXPECT_TRUE(p.list_blobs().wait()->empty());
}

}  // namespace
}  // namespace korvane::sync
