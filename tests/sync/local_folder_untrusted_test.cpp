// What a folder location holds is anyone's to put there: links, pipes and oversized files in
// place of the manifest or of blobs give clear errors, never a hang or a huge allocation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/read_write.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/blobs.hpp"
#include "sync/providers/local/local_folder.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::read_file;
using korvane::testing::TempFolder;
namespace fs = std::filesystem;

const std::string kText = "note text";
// Built from kText, so it has to stay below it: constants in one file are initialised from top to
// bottom.
const std::string kHash = notes::content_hash(kText);

// Spells out the provider's layout by hand, so that a test can plant something at a blob's place
// before any provider exists.
fs::path blob_at(const TempFolder& dir) {
    return dir / "Korvane/blobs" / kHash.substr(0, 2) / kHash;
}

// Opening a pipe for reading normally blocks until a writer appears, and none ever does here. A
// provider that simply opened it would hang the test.
void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

// Growing an empty file with resize_file fills it with zeros without writing them, so files past
// the limits cost little time or disk space.
void make_sparse(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, "");
    fs::resize_file(path, size);
}

TEST(LocalFolderUntrusted, AManifestThatIsNoRegularFileStopsThePassWithAClearError) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& manifest);
    };
    // /dev/zero never reaches an end, the pipe never gets a writer, and the last file is one byte
    // over the limit: reading until the end would fail differently on each.
    const Case cases[] = {
        {"a link to /dev/zero", [](const fs::path& m) { fs::create_symlink("/dev/zero", m); }},
        {"a named pipe", [](const fs::path& m) { make_fifo(m); }},
        {"a file over the manifest limit",
         [](const fs::path& m) { make_sparse(m, kMaxManifestBytes + 1); }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        fs::create_directories(dir / "Korvane");
        const fs::path manifest = dir / "Korvane/manifest.json";
        c.plant(manifest);
        LocalFolderProvider p(dir.path());
        const auto got = p.get_object("manifest").wait();
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().kind, ErrorKind::Sync) << c.what;
        EXPECT_TRUE(got.error().detail.starts_with("The sync location's Korvane/manifest.json"))
            << got.error().detail;
        // Nor is it replaced by a writer that took the location for empty.
        const auto put = p.put_manifest("{}").wait();
        ASSERT_FALSE(put) << c.what;
        // A kind other than Io is required, so a disk call that merely failed does not pass for
        // the refusal.
        EXPECT_NE(put.error().kind, ErrorKind::Io) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(manifest.c_str(), &st), 0);
        // The refused text "{}" is two bytes long, so a regular file of size 2 would mean it was
        // written after all. lstat looks at a link itself, not at its target.
        EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size == 2) << c.what;
    }
}

TEST(LocalFolderUntrusted, ABlobThatIsNoUsableFileIsABadBlobAndIsWrittenAgain) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& blob);
        // Whether list_blobs still names the entry. The listing goes by file type and not by size,
        // so the oversized regular file is listed although it cannot be read.
        bool listed;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& b) { make_fifo(b); }, false},
        {"a link to /dev/zero",
         [](const fs::path& b) {
             fs::create_directories(b.parent_path());
             fs::create_symlink("/dev/zero", b);
         },
         false},
        {"a file over the note limit", [](const fs::path& b) { make_sparse(b, 8'388'609); }, true},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        c.plant(blob_at(dir));
        LocalFolderProvider p(dir.path());
        const auto got = p.get_object(kHash).wait();
        ASSERT_FALSE(got) << c.what;
        // The error must be one that the engine's own test recognises as a bad blob, and it must
        // name the blob.
        EXPECT_TRUE(is_bad_blob_error(got.error())) << c.what << ": " << got.error().detail;
        EXPECT_NE(got.error().detail.find(kHash), std::string::npos) << got.error().detail;
        EXPECT_EQ(p.list_blobs().wait().value().size(), c.listed ? 1u : 0u) << c.what;
        // Unlike a folder under a blob's name, these entries are replaced by an ordinary put, and
        // the blob reads back normally.
        ASSERT_TRUE(p.put_blob(kHash, kText).wait()) << c.what;
        EXPECT_EQ(p.get_object(kHash).wait().value(), kText) << c.what;
    }
    // A blob of exactly the note limit is still one.
    TempFolder dir;
    // 8'388'608 is 8 * 1024 * 1024, one byte less than the refused file above. Its zeros do not
    // match kHash, yet get_object returns them: it does not compare content with name.
    make_sparse(blob_at(dir), 8'388'608);
    EXPECT_EQ(LocalFolderProvider(dir.path()).get_object(kHash).wait().value().size(), 8'388'608u);
}

TEST(LocalFolderUntrusted, ListingsPassOverEntriesThatAreNoRegularFiles) {
    TempFolder dir;
    LocalFolderProvider p(dir.path());
    ASSERT_TRUE(p.put_manifest("{}").wait());
    ASSERT_TRUE(p.put_blob(kHash, kText).wait());
    // Sixty-four hex digits look like a real hash, so only the file type can keep these two
    // entries out of the listings.
    const std::string other(64, 'b');
    make_fifo(dir / "Korvane/blobs/bb" / other);
    fs::create_symlink("/dev/zero", dir / "Korvane/blobs/bb" / std::string(64, 'c'));
    const auto blobs = p.list_blobs().wait().value();
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].name, kHash);
    // The manifest and the one real blob.
    EXPECT_EQ(p.list_objects({}).wait().value().size(), 2u);
    EXPECT_TRUE(p.has_manifest().wait().value());
}

}  // namespace
}  // namespace korvane::sync
