/*
 * Checks the files that keep a sync's base manifest and its device id, on a real temporary folder
 * made for each test that needs one. The tests put chosen bytes on disk, load them through the
 * store's functions, and compare the value or error and the `.bak` copy beside the file. Together
 * they separate a file that is merely absent from one that is present but unusable.
 */
#include "sync/engine/base_store.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::read_file;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

TEST(BaseStore, ManifestFileRoundTripsAndMissingIsNone) {
    TempFolder dir;
    // Neither `deep` nor `er` exists yet: reading there gives no manifest rather than an error,
    // and writing has to make both folders.
    const fs::path path = dir / "deep/er/manifest.t1.json";
    EXPECT_FALSE(read_manifest_file(path).value().has_value());
    Manifest m;
    m.folders = {"a"};
    m.resources["x"] = Resource{"x", "note", "a/x.md", "00", Rev{1, "d"}, false, {}};
    ASSERT_TRUE(write_manifest_file(m, path));
    EXPECT_EQ(read_file(path), serialize_manifest_pretty(m));
    EXPECT_EQ(read_manifest_file(path).value(), m);
    // A bare file name has an empty parent path, which is refused instead of being written to the
    // working directory.
    EXPECT_EQ(write_manifest_file(m, "manifest.json").error(),
              (CoreError{ErrorKind::Io, "Invalid parent directory", 0}));

    // The counters of versions the records do not show come back with the base, and a reader
    // that knows nothing of them (an older build) reads the same base without them.
    m.made["x"] = 7;
    ASSERT_TRUE(write_manifest_file(m, path));
    EXPECT_EQ(read_manifest_file(path).value(), m);
    // `deserialize_manifest` plays the older reader here: given the same bytes, it returns
    // everything except `made`.
    Manifest without = m;
    without.made.clear();
    EXPECT_EQ(deserialize_manifest(read_file(path)).value(), without);
}

TEST(BaseStore, UnusableManifestFilesGiveDistinctErrors) {
    TempFolder dir;
    const fs::path path = dir / "manifest.abc.json";
    write_file(path, "{");
    auto corrupt = read_manifest_file(path);
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(corrupt.error().detail.starts_with("Sync manifest is corrupt: "))
        << corrupt.error().detail;
    // The backup is a copy, so the corrupt file also stays where it was. The next corrupt content,
    // `[`, replaces the earlier backup.
    EXPECT_EQ(read_file(dir / "manifest.abc.json.bak"), "{");
    EXPECT_EQ(read_file(path), "{");
    write_file(path, "[");
    ASSERT_FALSE(read_manifest_file(path));
    EXPECT_EQ(read_file(dir / "manifest.abc.json.bak"), "[");

    const fs::path v2 = dir / "manifest.v2.json";
    // This is well-formed JSON, so a version that is too new gets its own message and no backup.
    write_file(v2, R"({"version": 2, "resources": {}, "folders": []})");
    EXPECT_EQ(read_manifest_file(v2).error().detail,
              "Unsupported manifest version 2 (this app supports 1)");
    EXPECT_FALSE(fs::exists(dir / "manifest.v2.json.bak"));

    const fs::path binary = dir / "manifest.bin.json";
    // The byte 0xff never occurs in UTF-8. Such a file fails with a third kind of message, and no
    // backup is made.
    write_file(binary, "{\xff}");
    auto bad = read_manifest_file(binary);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::Sync);
    EXPECT_FALSE(bad.error().detail.contains("corrupt"));
    EXPECT_FALSE(fs::exists(dir / "manifest.bin.json.bak"));
}

TEST(BaseStore, HasBaseManifestCountsPerTargetAndLegacyFilesOnly) {
    TempFolder vault;
    fs::create_directories(vault / ".korvane");
    // A pending manifest alone does not count as a base.
    write_file(pending_manifest_path(vault.path(), "t"), "{}");
    EXPECT_FALSE(has_base_manifest(vault.path(), "t"));
    write_file(vault / ".korvane/manifest.t.json", "{}");
    EXPECT_TRUE(has_base_manifest(vault.path(), "t"));
    EXPECT_FALSE(has_base_manifest(vault.path(), "u"));
    // The file without a target in its name counts for a target that has none of its own, here
    // `u`.
    write_file(vault / ".korvane/manifest.json", "{}");
    EXPECT_TRUE(has_base_manifest(vault.path(), "u"));
}

TEST(BaseStore, SyncStateIsCreatedOnceAndUnusableFilesAreReplaced) {
    TempFolder dir;
    const fs::path korvane = dir / ".korvane";
    const std::string id = load_or_create_sync_state(korvane).value();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(read_file(korvane / "sync-state.json"), "{\n  \"deviceId\": \"" + id + "\"\n}");
    EXPECT_EQ(load_or_create_sync_state(korvane).value(), id);

    // A blank id, a missing id and text that is not JSON each lead to a new id, with the old bytes
    // kept in the backup.
    for (std::string_view unusable : {R"({"deviceId": "   "})", R"({"other": 1})", "not json"}) {
        write_file(korvane / "sync-state.json", unusable);
        const std::string fresh = load_or_create_sync_state(korvane).value();
        EXPECT_EQ(fresh.size(), 36u);
        EXPECT_EQ(read_file(korvane / "sync-state.json.bak"), unusable);
    }
    // An id with any visible text is returned with its spaces, and the file is not rewritten, so
    // the unknown key `x` survives.
    const std::string kept = R"({"x": true, "deviceId": " dev 1 "})";
    write_file(korvane / "sync-state.json", kept);
    EXPECT_EQ(load_or_create_sync_state(korvane).value(), " dev 1 ");
    EXPECT_EQ(read_file(korvane / "sync-state.json"), kept);
}

TEST(BaseStore, ShortLogHash) {
    // The result is the first eight hex digits of the SHA-256: that of "abc" begins with ba7816bf.
    EXPECT_EQ(short_log_hash(""), "e3b0c442");
    EXPECT_EQ(short_log_hash("abc"), "ba7816bf");
}

}  // namespace
}  // namespace korvane::sync
