/*
 * Checks how text given as a path becomes a place in a vault, or an error with an exact kind and
 * message. A table covers the rules on the text itself; a later test makes real links on disk and
 * checks where they lead. resolve_vault_path is the yardstick: a VaultPathResolver kept across
 * many paths must give equal results, while resolve_vault_entry differs for a link in the last
 * place. Case folding hangs on the process-wide vault_case_insensitive, which the resolving tests
 * set through CaseFlag.
 */
#include "notes/paths.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::TempFolder;

// Sets the process-wide flag for one scope. exchange() stores the new value and hands back the old
// one in a single step, and the destructor puts that back even when a failed ASSERT returns early.
struct CaseFlag {
    explicit CaseFlag(bool value) : old(vault_case_insensitive.exchange(value)) {}
    ~CaseFlag() { vault_case_insensitive = old; }
    bool old;
};

struct ResolveCase {
    std::string rel;
    // No value means the row expects a refusal, and kind and message are then compared. An empty
    // string is a success that names the root itself.
    std::optional<std::string> below_root;  // expected result relative to the root
    ErrorKind kind = ErrorKind::Io;
    std::string message;
};

TEST(ResolveVaultPath, LexicalRulesAndRefusalTexts) {
    TempFolder vault;
    CaseFlag flag(false);
    const std::string root = vault.path().native();
    // Some rows differ by little. Spaces around a name are trimmed, but a trailing tab is refused.
    // A drive prefix at the start is OutsideVault, while a colon further in is InvalidName. An
    // absolute path passes under the root, yet root + "ed" merely shares its first letters and
    // fails. The null-byte row gives its length, since a plain literal would end at the null.
    const std::vector<ResolveCase> cases = {
        {"", ""},
        {"/", ""},
        {"//", ""},
        {"   ", ""},
        {"notes/daily/a.md", "notes/daily/a.md"},
        {"notes\\daily\\a.md", "notes/daily/a.md"},
        {" a.md ", "a.md"},
        {"./a.md", "a.md"},
        {"x/./a.md", "x/a.md"},
        {"x//a.md", "x/a.md"},
        {"new/sub/a.md", "new/sub/a.md"},
        {root, ""},
        {root + "/", ""},
        {root + "/Notes/a.md", "Notes/a.md"},
        {root + "\\Notes\\a.md", "Notes/a.md"},
        {std::string("a\0b", 3), std::nullopt, ErrorKind::OutsideVault, "Null bytes not permitted"},
        {"a.md\t", std::nullopt, ErrorKind::InvalidName, "Path contains control characters"},
        {"a\x7f.md", std::nullopt, ErrorKind::InvalidName, "Path contains control characters"},
        {"C:notes.md", std::nullopt, ErrorKind::OutsideVault, "Drive prefix not permitted"},
        {"c:/vault/a.md", std::nullopt, ErrorKind::OutsideVault, "Drive prefix not permitted"},
        {"x/../a.md", std::nullopt, ErrorKind::OutsideVault,
         "Parent directory '..' segments not permitted"},
        {"/etc/passwd", std::nullopt, ErrorKind::OutsideVault, "Absolute path not permitted"},
        {"\\\\server\\share\\a.md", std::nullopt, ErrorKind::OutsideVault,
         "Absolute path not permitted"},
        {root + "ed/a.md", std::nullopt, ErrorKind::OutsideVault, "Absolute path not permitted"},
        {"notes/C:x.md", std::nullopt, ErrorKind::InvalidName,
         "Path component contains illegal character ':'"},
        {".korvane/vault.json", std::nullopt, ErrorKind::InvalidName,
         "Path component cannot start with a period"},
        {"notes/.hidden.md", std::nullopt, ErrorKind::InvalidName,
         "Path component cannot start with a period"},
        {"notes./a.md", std::nullopt, ErrorKind::InvalidName,
         "Path component cannot end with a period"},
        {"aux.md", std::nullopt, ErrorKind::InvalidName,
         "'aux.md' contains a reserved Windows device name"},
        {"notes/Con.txt", std::nullopt, ErrorKind::InvalidName,
         "'Con.txt' contains a reserved Windows device name"},
    };
    // One resolver for every case: what it keeps of one rel's folders must not change the next.
    VaultPathResolver resolver(vault.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const auto result = resolve_vault_path(vault.path(), c.rel);
        // Whole results are compared, so the resolver must match in its errors as well as in its
        // paths.
        EXPECT_EQ(resolver.resolve(c.rel), result);
        if (c.below_root) {
            ASSERT_TRUE(result) << result.error().detail;
            // Joining an empty path would leave a trailing slash and compare unequal, so the root
            // is compared as it is.
            EXPECT_EQ(*result, c.below_root->empty() ? vault.path() : vault / *c.below_root);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, c.kind);
            EXPECT_EQ(result.error().detail, c.message);
        }
    }
}

TEST(ResolveVaultPath, AbsolutePathsFoldAsciiCaseOnlyWhenTheVaultDoes) {
    TempFolder base;
    fs::create_directory(base / "Vault");
    const fs::path root = base / "Vault";
    // The folder on disk is "Vault" and this spells it "vault". Nothing is created below it, so
    // the path need not exist to resolve.
    const std::string other_case = (base.path() / "vault/Notes/a.md").native();
    {
        CaseFlag flag(true);
        const auto r = resolve_vault_path(root, other_case);
        ASSERT_TRUE(r);
        // The result takes the root's own spelling and keeps the rest as given.
        EXPECT_EQ(*r, root / "Notes/a.md");
    }
    CaseFlag flag(false);
    EXPECT_EQ(resolve_vault_path(root, other_case).error().detail, "Absolute path not permitted");
}

TEST(ResolveVaultPath, LinksAreCheckedWhereTheyLead) {
    TempFolder vault;
    TempFolder outside;
    CaseFlag flag(false);
    fs::create_directory(vault / "inner");
    testing::write_file(vault / "inner/a.md", "x");
    testing::write_file(outside / "secret.md", "s");
    fs::create_directory_symlink(outside.path(), vault / "out");
    fs::create_directory_symlink(vault / "inner", vault / "in");
    fs::create_symlink(outside / "secret.md", vault / "leak.md");
    fs::create_symlink(vault / "inner/a.md", vault / "alias.md");

    VaultPathResolver resolver(vault.path());
    // "out/new.md" does not exist, yet it is refused, because the folder it would be made in leads
    // outside.
    for (const char* rel : {"out/secret.md", "out/new.md", "out", "leak.md"}) {
        SCOPED_TRACE(rel);
        const auto r = resolve_vault_path(vault.path(), rel);
        ASSERT_FALSE(r);
        EXPECT_EQ(resolver.resolve(rel), r);
        EXPECT_EQ(r.error().kind, ErrorKind::OutsideVault);
        EXPECT_EQ(r.error().detail, "Path resolves outside the vault");
    }
    // The batch form takes a folder's canonical form once, and a link in the last place where
    // it leads: a link beside plain notes of the same folder must not resolve as one of them.
    for (const char* rel : {"in/a.md", "alias.md", "inner/a.md", "inner/new.md", "in/new.md"}) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(resolver.resolve(rel), resolve_vault_path(vault.path(), rel));
    }
    EXPECT_EQ(*resolve_vault_path(vault.path(), "in/a.md"), vault / "inner/a.md");
    EXPECT_EQ(*resolve_vault_path(vault.path(), "alias.md"), vault / "inner/a.md");

    // The entry form names the link itself, so acting on it never touches its target; a link
    // out of the vault is still a name inside it, but nothing below it resolves.
    EXPECT_EQ(*resolve_vault_entry(vault.path(), "alias.md"), vault / "alias.md");
    EXPECT_EQ(*resolve_vault_entry(vault.path(), "leak.md"), vault / "leak.md");
    // Folders above the last name are still followed, so "in" becomes "inner" here.
    EXPECT_EQ(*resolve_vault_entry(vault.path(), "in/a.md"), vault / "inner/a.md");
    EXPECT_EQ(resolve_vault_entry(vault.path(), "out/secret.md").error().detail,
              "Path resolves outside the vault");
}

TEST(PathHelpers, VerbatimPrefixWithinRootAndRelOf) {
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Vault"), "C:\\Vault");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\srv\\share"), "\\\\srv\\share");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\unc\\srv\\share"), "\\\\srv\\share");
    // The UNC form is recognised as "UNC" or "unc"; in mixed case just the leading verbatim mark
    // is removed.
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\Unc\\srv"), "Unc\\srv");
    EXPECT_EQ(strip_verbatim_prefix("/home/a"), "/home/a");

    // A root matches at a separator, not in the middle of a name: "Vault2" is no child of "Vault".
    // The root counts as within itself, with or without a trailing slash.
    EXPECT_FALSE(path_within_root("C:/Vault2/a", "C:/Vault", false));
    EXPECT_TRUE(path_within_root("C:/Vault", "C:/Vault/", false));
    EXPECT_TRUE(path_within_root("C:\\Vault\\a", "C:/Vault", false));
    EXPECT_FALSE(path_within_root("/v/ÄB/x", "/v/äb", false));
    // The last argument turns case folding on, and it reaches past ASCII: "Ä" matches "ä".
    EXPECT_TRUE(path_within_root("/v/ÄB/x", "/v/äb", true));

    TempFolder vault;
    fs::create_directories(vault / "a/b");
    EXPECT_EQ(*vault_rel_of(vault.path(), vault / "a/b"), "a/b");
    EXPECT_EQ(*vault_rel_of(vault.path(), vault.path()), "");
    EXPECT_EQ(vault_rel_of(vault / "a", vault.path()).error().detail,
              "Parent directory resolved outside vault");

    for (const char* rel : {"", "  ", ".", "/", "\\"}) EXPECT_TRUE(names_vault_root(rel)) << rel;
    // This helper is narrower than the resolver: "//" resolves to the root in the table above, but
    // is not counted as naming it here.
    for (const char* rel : {"./", "a", "//"}) EXPECT_FALSE(names_vault_root(rel)) << rel;
}

}  // namespace
}  // namespace korvane::notes
