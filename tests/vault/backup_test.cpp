/*
 * Runs vault backups on a small tree and reads the resulting archives back, both through minizip
 * and as raw bytes. The fixture mixes entries that belong in an archive with hidden files, a trash
 * folder and a link that do not, so the expected names and the count of 28 files follow from its
 * SetUp. Progress events travel from the backup through the recording host into the recorder.
 * Further tests cover links, pipes, destinations in awkward places and the command that picks a
 * default folder.
 */
#include "vault/backup.hpp"

#include <gmock/gmock.h>
#include <minizip/unzip.h>

#include "vault/open.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using ::testing::ElementsAre;
using testing::Event;
using ::testing::MatchesRegex;
using testing::TempFolder;
using ::testing::UnorderedElementsAreArray;

// One archive member with its central-directory metadata and its decompressed contents.
struct ZipEntry {
    std::string name;
    unz_file_info64 info;
    std::string data;
};

// Lists the members in central-directory order, which the raw header check relies on. An archive
// that cannot be opened gives an empty list, so callers that only loop over the result would then
// check nothing.
std::vector<ZipEntry> read_zip(const fs::path& path) {
    std::vector<ZipEntry> out;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) return out;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        ZipEntry e;
        char name[1024];
        unzGetCurrentFileInfo64(zip, &e.info, name, sizeof name, nullptr, 0, nullptr, 0);
        e.name = name;
        unzOpenCurrentFile(zip);
        char buf[4096];
        // A count of zero ends the member and a negative one reports an error; either stops the
        // loop.
        for (int n; (n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0;) e.data.append(buf, n);
        unzCloseCurrentFile(zip);
        out.push_back(std::move(e));
    }
    unzClose(zip);
    return out;
}

class BackupTest : public TempFolder {
  protected:
    // Four files outside Many are archived (vault.json, .x, sub/kept and a.md), and the 24 notes
    // bring the total to 28. Folders get entries but are not counted. The hidden sub/.y, .trash
    // and .draft.md stay out, although .x directly inside .korvane is kept. Changing this tree
    // means changing the counts and names in the tests.
    void SetUp() override {
        TempFolder::SetUp();
        root = base / "Notes";
        write(root / ".korvane/vault.json", "{}");
        write(root / ".korvane/.x");
        write(root / ".korvane/sub/.y");
        write(root / ".korvane/sub/kept");
        write(root / ".trash/z.md");
        write(root / ".draft.md");
        fs::create_directories(root / "Empty");
        fs::create_symlink("Empty", root / "link");
        // A long run of one letter compresses well, so the compressed and uncompressed sizes
        // differ and a mix-up between the two would show.
        write(root / "a.md", std::string(5000, 'a'));
        for (int i = 0; i < 24; ++i) write(root / "Many" / (std::to_string(i) + ".md"));
    }
    std::vector<std::string> progress() {
        std::vector<std::string> out;
        for (const Event& e : rec->snapshot())
            if (e.name == "backup-progress") out.push_back(e.payload);
        return out;
    }

    fs::path root;
    // Must stay declared before host, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<testing::Recorder> rec = std::make_shared<testing::Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
};

TEST_F(BackupTest, ArchivesVisibleEntriesAndMetadataInZip64Form) {
    auto result = run_vault_backup(*host, root, base / "out");
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_THAT(result->path, MatchesRegex(".*/out/Notes-backup-[0-9]{8}-[0-9]{6}-[0-9]{3}\\.zip"));
    EXPECT_EQ(result->file_count, 28u);
    // The reported bytes are the size of the finished archive, not the sum of the source files.
    EXPECT_EQ(result->bytes, fs::file_size(result->path));
    EXPECT_THAT(result->created_at, MatchesRegex("[0-9T:.-]+[+-][0-9]{2}:[0-9]{2}"));
    // The distance between a directory iterator and the end iterator is the number of entries, so
    // the archive must be alone in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "out"), fs::directory_iterator()), 1)
        << "no .part file is left";
    // Progress comes after every tenth file and once more at the end, so 28 files give 10, 20 and
    // 28.
    EXPECT_THAT(progress(), ElementsAre(R"({"done":10,"total":28})", R"({"done":20,"total":28})",
                                        R"({"done":28,"total":28})"));

    std::vector<std::string> expected = {".korvane/",
                                         ".korvane/vault.json",
                                         ".korvane/.x",
                                         ".korvane/sub/",
                                         ".korvane/sub/kept",
                                         "Empty/",
                                         "a.md",
                                         "Many/"};
    for (int i = 0; i < 24; ++i) expected.push_back("Many/" + std::to_string(i) + ".md");
    const auto entries = read_zip(result->path);
    std::vector<std::string> names;
    for (const ZipEntry& e : entries) {
        names.push_back(e.name);
        const bool folder = e.name.ends_with('/');
        // Each entry carries the same fixed date, 1 January 1980, whatever the file's own time;
        // tm_mon counts months from zero.
        EXPECT_EQ(e.info.tmu_date.tm_year, 1980u) << e.name;
        EXPECT_EQ(e.info.tmu_date.tm_mon, 0u) << e.name;
        EXPECT_EQ(e.info.tmu_date.tm_mday, 1u) << e.name;
        // The upper 16 bits of the external attributes hold the Unix mode, and the mask leaves the
        // permission bits.
        EXPECT_EQ((e.info.external_fa >> 16) & 0777, 0755u) << e.name;
        EXPECT_EQ(e.info.compression_method, folder ? 0u : static_cast<unsigned>(Z_DEFLATED));
        if (e.name == "a.md") EXPECT_EQ(e.data, std::string(5000, 'a'));
    }
    EXPECT_THAT(names, UnorderedElementsAreArray(expected));
    // A folder comes before what it holds.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].starts_with("Many/") && names[i] != "Many/")
            EXPECT_LT(std::ranges::find(names, "Many/") - names.begin(), static_cast<long>(i));

    // Every local header and every central-directory record has version 4.5 needed and the
    // ZIP64 extended-information field (id 0x0001, both sizes); in the central directory it
    // holds the entry's sizes.
    const std::string raw = read(result->path);
    // Reads a little-endian number by starting at its highest byte and shifting down to the
    // lowest: the bytes 2D 00 with width 2 give 0x002D, which is 45.
    const auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(raw[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // Describes where the same fields sit in the two header kinds. The central record has two more
    // bytes ahead of the needed version, so its offsets are shifted by two, and its fixed part is
    // 46 bytes instead of 30. In both, the length of the extra field follows the length of the
    // name.
    struct Form {
        const char* signature;
        std::size_t version, name_len, fixed;
        bool sizes_in_field;
    };
    for (const Form form : {Form{"PK\3\4", 4, 26, 30, false}, Form{"PK\1\2", 6, 28, 46, true}}) {
        std::size_t records = 0;
        for (std::size_t at = raw.find(form.signature); at != std::string::npos;
             at = raw.find(form.signature, at + 4), ++records) {
            // Stops the test before an extra signature match could index past the list, since the
            // n-th header is paired with the n-th entry.
            ASSERT_LT(records, entries.size()) << form.signature;
            const ZipEntry& entry = entries[records];
            EXPECT_EQ(le(at + form.version, 2), 45u) << form.signature << " " << entry.name;
            // The extra field starts after the fixed part and the name. For the local header of
            // "a.md" that is 30 + 4 = 34 bytes past the signature.
            const std::size_t extra = at + form.fixed + le(at + form.name_len, 2);
            // Twenty bytes are a 2-byte id, a 2-byte length and two 8-byte sizes; the length field
            // counts only the 16 bytes of sizes.
            ASSERT_GE(le(at + form.name_len + 2, 2), 20u);
            EXPECT_EQ(le(extra, 2), 1u);
            EXPECT_EQ(le(extra + 2, 2), 16u);
            if (form.sizes_in_field) {
                EXPECT_EQ(le(extra + 4, 8), entry.info.uncompressed_size) << entry.name;
                EXPECT_EQ(le(extra + 12, 8), entry.info.compressed_size) << entry.name;
            }
        }
        EXPECT_EQ(records, entries.size()) << form.signature;
    }
    // An end record without a comment is 22 bytes long, so its signature has to start exactly
    // there.
    EXPECT_EQ(le(raw.size() - 22, 4), 0x06054b50u) << "the end record closes the file";
}

// Covers a linked folder, a linked file and a link below the top level. The file count must stay
// at 28, as if the links were not there.
TEST_F(BackupTest, LinksAreNeverFollowed) {
    write(base / "outside/secret.md", "outside text");
    fs::create_directory_symlink(base / "outside", root / "out-folder");
    fs::create_symlink(base / "outside/secret.md", root / "out-note.md");
    fs::create_directory_symlink(base / "outside", root / "Many/nested-out");
    auto result = run_vault_backup(*host, root, base / "out");
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->file_count, 28u);
    for (const ZipEntry& e : read_zip(result->path)) {
        EXPECT_EQ(e.name.find("out-"), std::string::npos) << e.name;
        EXPECT_EQ(e.name.find("nested-out"), std::string::npos) << e.name;
        EXPECT_NE(e.data, "outside text") << e.name;
    }
}

TEST_F(BackupTest, ADestinationInsideTheVaultIsLeftOut) {
    auto result = run_vault_backup(*host, root, root / "Backups");
    ASSERT_TRUE(result) << result.error().detail;
    for (const ZipEntry& e : read_zip(result->path))
        EXPECT_FALSE(e.name.starts_with("Backups")) << e.name;
    EXPECT_EQ(run_vault_backup(*host, root, root).error().detail,
              "Destination directory cannot be the vault root");
    // The alias has a different path from the vault but leads to the same folder, so comparing the
    // spelled paths would not catch it.
    fs::create_symlink(root, base / "alias");
    EXPECT_EQ(run_vault_backup(*host, root, base / "alias").error().kind, ErrorKind::InvalidName);
}

TEST_F(BackupTest, ADestinationThatIsAFileFailsAndPipesAreSkipped) {
    write(base / "file");
    EXPECT_EQ(run_vault_backup(*host, root, base / "file").error().kind, ErrorKind::Io);
    // Opening a pipe for reading blocks until a writer appears, so the backup has to recognise it
    // by type before opening it.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    auto result = run_vault_backup(*host, root, base / "out");
    ASSERT_TRUE(result) << "a pipe is skipped rather than read forever";
    for (const ZipEntry& e : read_zip(result->path)) EXPECT_NE(e.name, "pipe");
}

TEST_F(BackupTest, CommandUsesTheDefaultFolderAndNeedsAVault) {
    auto state = new_vault_state();
    EXPECT_EQ(vault_backup(*host, *state, "").error().kind, ErrorKind::NoVault);
    ASSERT_TRUE(vault_open(*host, *state, root.native()));
    auto result = vault_backup(*host, *state, "  ");
    // Opening the vault started a watcher. It is stopped before the assertion, because a failed
    // ASSERT returns at once and would skip this call.
    stop_vault_watcher(state->watcher);
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(fs::path(result->path).parent_path(), home / ".config/com.korvane.app/backups");
}

}  // namespace
}  // namespace korvane::vault
