/*
 * Checks which paths in a vault are hidden: those outside the root, those with a component
 * starting with a period, and those in the top-level attachments folder. One table gives the
 * answer for full paths and is run again with backslashes in place of slashes. A second test
 * requires the shortcut that looks at an entry's name alone to agree with the full-path answer.
 */
#include "base/fs/path_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Takes its argument by value, so the caller's path stays unchanged while the copy is rewritten.
std::string backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TEST(VaultPathFilter, HiddenPaths) {
    struct Case {
        const char* root;
        const char* path;
        bool hidden;
    };
    // The root must match whole components, so C:/VaultX is outside C:/Vault. Only the drive
    // letter ignores case: c:/Vault matches but C:/vault does not. The attachments name ignores
    // case as well, but counts only directly under the root and only as a whole component. The
    // root itself is visible, and empty or single-dot components make no difference.
    const Case cases[] = {
        {"C:/Vault", "C:/Vault/Notes/a.md", false},
        {"C:/Vault", "C:/Vault/.korvane/vault.json", true},
        {"C:/Vault", "C:/Vault/.trash/x.md", true},
        {"C:/Vault", "C:/Vault/Notes/.drafts/b.md", true},
        {"C:/Vault", "C:/Vault/Notes/.hidden.md", true},
        {"C:/Vault", "C:/Vault/Attachments/img.png", true},
        {"C:/Vault", "C:/Vault/ATTACHMENTS", true},
        {"C:/Vault", "C:/Vault/attachments/2024/05/image-1.png", true},
        {"C:/Vault", "C:/Vault/Daily/attachments/x.md", false},
        {"C:/Vault", "C:/Vault/attachments.md", false},
        {"C:/Vault", "C:/Vault/attachments2/x.png", false},
        {"C:/Vault", "C:/Vault", false},
        {"C:/Vault", "C:/Vault/", false},
        {"C:/Vault", "C:/Other/a.md", true},
        {"C:/Vault", "D:/Vault/a.md", true},
        {"C:/Vault", "C:/VaultX/a.md", true},
        {"C:/Vault", "C:", true},
        {"C:/Vault/", "C:/Vault/a.md", false},
        {"C:/Vault", "c:/Vault/a.md", false},
        {"C:/Vault", "C:/vault/a.md", true},
        {"C:/Vault", "C:/Vault/../Other/a.md", true},
        {"C:/Vault", "C://Vault/./Notes//a.md", false},
        {"/home/u/Vault", "/home/u/Vault/Notes/a.md", false},
        {"/home/u/Vault", "/home/u/Vault/.git/config", true},
        {"/home/u/Vault", "home/u/Vault/a.md", true},  // relative never matches absolute
        {"/home/u/Vault", "//?/home/u/Vault/a.md", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_hidden_vault_path(c.root, c.path), c.hidden) << c.root << " " << c.path;
        // Root and path are converted separately, so each row also covers a mixture of separators
        // between the two.
        EXPECT_EQ(is_hidden_vault_path(backslashed(c.root), c.path), c.hidden)
            << "\\ root: " << c.path;
        EXPECT_EQ(is_hidden_vault_path(c.root, backslashed(c.path)), c.hidden)
            << "\\ path: " << c.path;
    }
}

// A walk asks of each entry by its name alone; the answer must be the whole path's, names with
// backslashes (which separate components as on Windows) included.
TEST(VaultPathFilter, EntryNamesAnswerAsTheirWholePath) {
    // Several names contain backslashes and so hold more than one component. In x\attachments the
    // folder is no longer at the top, while \attachments still is, because the empty part before
    // it is ignored.
    const char* names[] = {"a.md",
                           ".hidden.md",
                           "attachments",
                           "ATTACHMENTS",
                           "attachments.md",
                           "x\\.b.md",
                           ".\\x.md",
                           "\\.x.md",
                           "attachments\\y",
                           "x\\attachments",
                           "\\attachments",
                           "a\\\\b.md",
                           "..",
                           "\\",
                           ".\\.\\attachments"};
    for (const char* name : names) {
        // The empty folder puts the entry directly in the root; the other two place it deeper, one
        // of them through a backslash.
        for (const char* folder : {"", "Notes/", "Notes\\Deep/"}) {
            const std::string path = std::string("/v/") + folder + name;
            // The second argument says whether the entry lies directly in the root. The name alone
            // cannot tell, yet attachments is hidden in /v and visible in /v/Notes.
            EXPECT_EQ(is_hidden_vault_entry(name, *folder == '\0'),
                      is_hidden_vault_path("/v", path))
                << path;
        }
    }
}

}  // namespace
}  // namespace korvane
