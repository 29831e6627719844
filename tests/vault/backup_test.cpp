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

struct ZipEntry {
    std::string name;
    unz_file_info64 info;
    std::string data;
};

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
        for (int n; (n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0;) e.data.append(buf, n);
        unzCloseCurrentFile(zip);
        out.push_back(std::move(e));
    }
    unzClose(zip);
    return out;
}

class BackupTest : public TempFolder {
  protected:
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
    std::shared_ptr<testing::Recorder> rec = std::make_shared<testing::Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
};

TEST_F(BackupTest, ArchivesVisibleEntriesAndMetadataInZip64Form) {
    auto result = run_vault_backup(*host, root, base / "out");
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_THAT(result->path, MatchesRegex(".*/out/Notes-backup-[0-9]{8}-[0-9]{6}-[0-9]{3}\\.zip"));
    EXPECT_EQ(result->file_count, 28u);
    EXPECT_EQ(result->bytes, fs::file_size(result->path));
    EXPECT_THAT(result->created_at, MatchesRegex("[0-9T:.-]+[+-][0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "out"), fs::directory_iterator()), 1)
        << "no .part file is left";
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
        EXPECT_EQ(e.info.tmu_date.tm_year, 1980u) << e.name;
        EXPECT_EQ(e.info.tmu_date.tm_mon, 0u) << e.name;
        EXPECT_EQ(e.info.tmu_date.tm_mday, 1u) << e.name;
        EXPECT_EQ((e.info.external_fa >> 16) & 0777, 0755u) << e.name;
        EXPECT_EQ(e.info.compression_method, folder ? 0u : static_cast<unsigned>(Z_DEFLATED));
        if (e.name == "a.md") EXPECT_EQ(e.data, std::string(5000, 'a'));
    }
    EXPECT_THAT(names, UnorderedElementsAreArray(expected));
    // A folder comes before what it holds.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].starts_with("Many/") && names[i] != "Many/")
            EXPECT_LT(std::ranges::find(names, "Many/") - names.begin(), static_cast<long>(i));

    // Every local header carries the ZIP64 extended-information field (id 0x0001).
    const std::string raw = read(result->path);
    std::size_t headers = 0, zip64 = 0;
    for (std::size_t at = raw.find("PK\3\4"); at != std::string::npos;
         at = raw.find("PK\3\4", at + 4)) {
        ++headers;
        const auto u16 = [&](std::size_t o) {
            return static_cast<unsigned>(static_cast<unsigned char>(raw[at + o])) |
                   static_cast<unsigned>(static_cast<unsigned char>(raw[at + o + 1])) << 8;
        };
        if (u16(4) == 45 && u16(28) >= 4 && u16(30 + u16(26)) == 1) ++zip64;
    }
    EXPECT_EQ(headers, entries.size());
    EXPECT_EQ(zip64, entries.size());
}

TEST_F(BackupTest, ADestinationInsideTheVaultIsLeftOut) {
    auto result = run_vault_backup(*host, root, root / "Backups");
    ASSERT_TRUE(result) << result.error().detail;
    for (const ZipEntry& e : read_zip(result->path))
        EXPECT_FALSE(e.name.starts_with("Backups")) << e.name;
    EXPECT_EQ(run_vault_backup(*host, root, root).error().detail,
              "Destination directory cannot be the vault root");
    fs::create_symlink(root, base / "alias");
    EXPECT_EQ(run_vault_backup(*host, root, base / "alias").error().kind, ErrorKind::InvalidName);
}

TEST_F(BackupTest, ADestinationThatIsAFileFailsAndPipesAreSkipped) {
    write(base / "file");
    EXPECT_EQ(run_vault_backup(*host, root, base / "file").error().kind, ErrorKind::Io);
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
    stop_vault_watcher(state->watcher);
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(fs::path(result->path).parent_path(), home / ".config/com.korvane.app/backups");
}

}  // namespace
}  // namespace korvane::vault
