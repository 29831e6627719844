/*
 * Checks how a vault gets its lasting id from .korvane/vault.json. ensure_vault_id keeps a usable
 * file, creates a missing one, and moves invalid contents aside before writing a new one.
 * read_vault_id only looks and gives nullopt where there is no usable id, whatever the cause. An
 * unreadable file or a linked metadata folder is an error and leaves everything in place, because
 * a replacement would change the vault's identity.
 */
#include "vault/identity.hpp"

#include <gmock/gmock.h>

#include "vault/open.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using ::testing::MatchesRegex;
using testing::TempFolder;

class IdentityTest : public TempFolder {
  protected:
    fs::path meta() const { return base / ".korvane"; }
    // Throws if the metadata folder does not exist, so a test has to create it before calling
    // this.
    std::vector<std::string> corrupt_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(meta()))
            if (e.path().filename().native().starts_with("vault.corrupt."))
                out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(IdentityTest, CreatesPrettyFileOnceAndKeepsIt) {
    auto id = ensure_vault_id(base);
    ASSERT_TRUE(id);
    // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b, which is the
    // form of a random UUID.
    EXPECT_THAT(
        *id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    const std::string text = read(meta() / "vault.json");
    // MatchesRegex covers the whole text, so this also pins the key order, the two-space indent
    // and the missing final newline.
    EXPECT_THAT(text, MatchesRegex("\\{\n  \"createdAt\": \"[0-9T:.-]+\\+00:00\",\n  \"id\": \"" +
                                   *id + "\"\n\\}"));
    EXPECT_EQ(ensure_vault_id(base), *id);
    EXPECT_EQ(read_vault_id(base), *id);
    EXPECT_EQ(read(meta() / "vault.json"), text);
}

// The id comes back exactly as written, with no change of case, braces or prefix, because the text
// itself is what identifies the vault. Unknown keys are tolerated too.
TEST_F(IdentityTest, AcceptsEveryUuidSpellingAsStored) {
    for (const std::string id :
         {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", "{6f9619ff-8b86-d011-b42d-00cf4fc964ff}",
          "6f9619ff8b86d011b42d00cf4fc964ff", "urn:uuid:6f9619ff-8b86-d011-b42d-00cf4fc964ff"}) {
        const std::string text = R"({"extra": [1, 2], "id": ")" + id + "\"}";
        write(meta() / "vault.json", text);
        EXPECT_EQ(ensure_vault_id(base), id);
        EXPECT_EQ(read(meta() / "vault.json"), text) << "a usable file is never rewritten";
    }
    EXPECT_TRUE(corrupt_files().empty());
}

TEST_F(IdentityTest, InvalidContentsAreMovedAsideAndReplaced) {
    // The fifth id is one digit short in its last group, and the last case holds a byte that is
    // not valid UTF-8.
    const std::vector<std::string> cases = {
        "not json",
        "[1]",
        R"({"createdAt": "x"})",
        R"({"id": 7})",
        R"({"id": "6f9619ff-8b86-d011-b42d-00cf4fc964f"})",
        "{\"id\": \"\xff\"}",
    };
    // Each round overwrites the good file left by the previous one. The growing count shows that
    // earlier set-aside files are never replaced, as each gets a name of its own.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        write(meta() / "vault.json", cases[i]);
        EXPECT_EQ(read_vault_id(base), std::nullopt) << cases[i];
        auto id = ensure_vault_id(base);
        ASSERT_TRUE(id) << cases[i];
        EXPECT_EQ(read_vault_id(base), *id) << cases[i];
        ASSERT_EQ(corrupt_files().size(), i + 1) << cases[i];
    }
    for (const std::string& name : corrupt_files())
        EXPECT_THAT(name, MatchesRegex("vault\\.corrupt\\.[0-9a-f-]{36}\\.json"));
}

TEST_F(IdentityTest, AFolderInThePlaceOfTheFileIsMovedAside) {
    fs::create_directories(meta() / "vault.json" / "inner");
    auto id = ensure_vault_id(base);
    ASSERT_TRUE(id);
    EXPECT_EQ(read_vault_id(base), *id);
    ASSERT_EQ(corrupt_files().size(), 1u);
    // The folder is moved with its contents, not emptied.
    EXPECT_TRUE(fs::is_directory(meta() / corrupt_files()[0] / "inner"));
}

TEST_F(IdentityTest, AFileThatCannotBeReadKeepsItsPlaceAndFails) {
    // A link that loops fails every open with ELOOP, as a file held by another program would.
    fs::create_directories(meta());
    fs::create_symlink("vault.json", meta() / "vault.json");
    auto id = ensure_vault_id(base);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind, ErrorKind::Io);
    EXPECT_TRUE(fs::is_symlink(meta() / "vault.json"));
    EXPECT_TRUE(corrupt_files().empty());
    EXPECT_EQ(read_vault_id(base), std::nullopt);
}

TEST_F(IdentityTest, AMetaFolderThatIsALinkIsNeitherReadNorWritten) {
    const fs::path outside = base / "outside";
    fs::create_directories(outside);
    // The id behind the link is well formed, so only the link itself can be the reason for
    // refusing it.
    write(outside / "vault.json", R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})");
    fs::create_directory_symlink(outside, meta());

    auto id = ensure_vault_id(base);
    ASSERT_FALSE(id);
    EXPECT_THAT(id.error().detail, ::testing::HasSubstr(".korvane is a link"));
    EXPECT_EQ(read_vault_id(base), std::nullopt);
    auto probe = probe_case_sensitivity(base);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().kind, ErrorKind::OutsideVault);
    // Listing the target shows that neither the id code nor the case probe left a file there.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"vault.json"});
}

}  // namespace
}  // namespace korvane::vault
