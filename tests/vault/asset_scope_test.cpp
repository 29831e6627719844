/*
 * Checks which files an asset request may reach once a vault has been added to the scope. A
 * request goes in as one percent-encoded path and comes back as a canonical path or an error kind.
 * The scope is shared by the whole process, so the fixture clears it before and after each test,
 * and a test has to call add_asset_scope before it can expect a file to be served.
 */
#include "vault/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane::vault {
namespace {

namespace fs = std::filesystem;

// Escapes each byte outside the unreserved set, slashes included, so a whole path becomes one
// token: "/a b" turns into "%2Fa%20b".
std::string encode(const fs::path& path) {
    std::string out;
    // The byte is unsigned because isalnum is undefined for negative values other than EOF, and a
    // sign-extended 0xC4 would print as more than two hex digits.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

class AssetScope : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_asset_scope_for_tests();
        // The process id and test name keep the folders of tests running in parallel apart.
        root = fs::temp_directory_path() /
               ("korvane-asset-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "vault" / "attachments");
        fs::create_directories(root / "outside");
        std::ofstream(root / "vault" / "attachments" / "a b.png") << "png";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
    }
    void TearDown() override {
        clear_asset_scope_for_tests();
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(AssetScope, RefusesEverythingBeforeAVaultOpens) {
    auto file = resolve_asset_request(encode(root / "vault" / "attachments" / "a b.png"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, ErrorKind::OutsideVault);
}

TEST_F(AssetScope, ServesFilesOfAnOpenedVaultOnly) {
    ASSERT_TRUE(add_asset_scope(root / "vault"));
    auto file = resolve_asset_request(encode(root / "vault" / "attachments" / "a b.png"));
    ASSERT_TRUE(file) << file.error().detail;
    EXPECT_EQ(*file, fs::canonical(root / "vault" / "attachments" / "a b.png"));

    // "vaultx" shares the vault's string prefix but not its folder, so a plain prefix comparison
    // would let it through. Malformed escapes count as OutsideVault, while NotFound is kept for
    // paths inside the vault that are missing or are not files.
    struct Case {
        std::string encoded;
        ErrorKind kind;
    } refused[] = {
        {encode(root / "outside" / "secret.txt"), ErrorKind::OutsideVault},
        {encode(root / "vault" / ".." / "outside" / "secret.txt"), ErrorKind::OutsideVault},
        {encode(root / "vault") + "%2F%2E%2E%2Foutside%2Fsecret.txt", ErrorKind::OutsideVault},
        {encode(root / "vaultx" / "a.png"), ErrorKind::OutsideVault},
        {"relative%2Fpath.png", ErrorKind::OutsideVault},
        {encode(root / "vault") + "%00", ErrorKind::OutsideVault},
        {encode(root / "vault") + "%zz", ErrorKind::OutsideVault},
        {encode(root / "vault" / "missing.png"), ErrorKind::NotFound},
        {encode(root / "vault" / "attachments"), ErrorKind::NotFound},
    };
    for (const auto& c : refused) {
        auto result = resolve_asset_request(c.encoded);
        ASSERT_FALSE(result) << c.encoded;
        EXPECT_EQ(result.error().kind, c.kind) << c.encoded;
    }
}

TEST_F(AssetScope, ALinkOutOfTheVaultIsRefused) {
    ASSERT_TRUE(add_asset_scope(root / "vault"));
    fs::create_symlink(root / "outside" / "secret.txt", root / "vault" / "link.txt");
    fs::create_directory_symlink(root / "outside", root / "vault" / "linked-dir");
    // The second path ends in a regular file; only a folder in its middle is a link, so checking
    // the last component alone would miss it.
    for (auto path : {root / "vault" / "link.txt", root / "vault" / "linked-dir" / "secret.txt"}) {
        auto result = resolve_asset_request(encode(path));
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind, ErrorKind::OutsideVault);
    }
    // A link that stays inside the vault is fine.
    fs::create_symlink(root / "vault" / "attachments" / "a b.png", root / "vault" / "inner.png");
    EXPECT_TRUE(resolve_asset_request(encode(root / "vault" / "inner.png")));
}

TEST_F(AssetScope, AVaultReachedThroughALinkAddsItsCanonicalForm) {
    fs::create_directory_symlink(root / "vault", root / "vault-link");
    ASSERT_TRUE(add_asset_scope(root / "vault-link"));
    EXPECT_TRUE(resolve_asset_request(encode(root / "vault-link" / "attachments" / "a b.png")));
    // Adding the vault by its link also has to admit requests that spell the real path.
    EXPECT_TRUE(resolve_asset_request(encode(root / "vault" / "attachments" / "a b.png")));
    EXPECT_FALSE(add_asset_scope("relative"));
}

TEST(PercentDecode, Escapes) {
    EXPECT_EQ(percent_decode("%2Fa%20b"), "/a b");
    EXPECT_EQ(percent_decode("plugin%3Awindow%7Cshow"), "plugin:window|show");
    // A cut-off escape and an encoded NUL both void the whole string instead of yielding a partial
    // result.
    EXPECT_EQ(percent_decode("%"), std::nullopt);
    EXPECT_EQ(percent_decode("%4"), std::nullopt);
    EXPECT_EQ(percent_decode("%00"), std::nullopt);
}

}  // namespace
}  // namespace korvane::vault
