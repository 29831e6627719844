/*
 * Builds small vaults on disk, scans them and compares the resulting tree of folders and notes
 * with the expected names, order, times and limits. Scan tests take either the default clock or a
 * ManualClock; the manual one supplies the time given to folders, while notes take theirs from the
 * disk. The sorter is also tested alone on hand-made nodes, and the direct JSON writer is held to
 * the output of the tree scan.
 */
#include "notes/tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/paths.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::run_without_permission_override;
using testing::TempFolder;
using testing::write_file;

std::vector<std::string> names_of(const TreeNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) out.push_back(child.name);
    return out;
}

// The result points into the given node's children, so it is valid only while that tree is alive
// and unchanged. A missing name gives null.
const TreeNode* child(const TreeNode& node, std::string_view name) {
    for (const auto& c : node.children)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(TreeScan, ListsFoldersFirstSortedWithoutCaseAndHidesWhatIsNotANote) {
    TempFolder vault;
    // Only visible names ending in ".md" in either case should survive. A bare ".md" counts as
    // hidden, and names with a backslash or with bytes that are not UTF-8 are dropped too.
    for (const char* name : {"b.md", "A.md", "C.md", "Readme.MD", "notes.markdown", "image.png",
                             ".md", ".hidden.md", "tab\\name.md", "bad\xFF.md"})
        write_file(vault / name, "x");
    // The attachments folder is hidden only at the top level, in either case; the one under
    // Projects is listed. "Old.md" is a folder despite its ending.
    for (const char* name : {"Zeta", "alpha", "Old.md", ".korvane", ".trash", "attachments",
                             "ATTACHMENTS", "Projects/attachments", "Only/pics"})
        fs::create_directories(vault / name);
    write_file(vault / "Projects/attachments/p.md", "p");
    write_file(vault / "Only/pics/a.png", "p");
    write_file(vault / ".korvane/x.md", "x");
    // Both links lead to entries inside the vault, yet neither is listed: the scan leaves out
    // links whatever they point to.
    fs::create_directory_symlink(vault / "Zeta", vault / "link-dir");
    fs::create_symlink(vault / "A.md", vault / "link.md");

    const auto tree = scan_tree(vault.path());
    ASSERT_TRUE(tree) << tree.error().detail;
    EXPECT_EQ(tree->kind, "folder");
    EXPECT_EQ(tree->rel, "");
    EXPECT_EQ(tree->name, vault.path().filename().native());
    EXPECT_EQ(names_of(*tree),
              (std::vector<std::string>{"alpha", "Old.md", "Only", "Projects", "Zeta", "A.md",
                                        "b.md", "C.md", "Readme.MD"}));
    const TreeNode* projects = child(*tree, "Projects");
    ASSERT_NE(projects, nullptr);
    ASSERT_EQ(projects->children.size(), 1u);
    EXPECT_EQ(projects->children[0].rel, "Projects/attachments");
    EXPECT_EQ(projects->children[0].children.at(0).rel, "Projects/attachments/p.md");
    // A folder holding nothing but an image stays in the tree as an empty folder.
    EXPECT_TRUE(child(*tree, "Only")->children.at(0).children.empty());
    EXPECT_EQ(child(*tree, "Old.md")->kind, "folder");
    EXPECT_EQ(child(*tree, "b.md")->size, 1u);
}

// Folders first, then full lower case as bytes; equal keys keep the order they came in, and
// every node arrives whole whatever cycles the reordering takes.
TEST(TreeScan, SortKeepsEqualKeysInTheirOrder) {
    // In the last case "strasse" precedes "straße" because s is byte 0x73 and ß starts with 0xC3.
    // ß is not expanded to "ss", or the two would tie and keep their given order, with "Straße"
    // first.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"b", "a"}, {"a", "b"}},
        {{"c", "a", "b"}, {"a", "b", "c"}},
        {{"B", "a", "b", "A", "/D", "/c"}, {"/c", "/D", "a", "A", "B", "b"}},
        {{"Zoë", "zoe", "ÉTÉ", "été", "Straße", "STRASSE", "ǅ", "/Ω", "/ω"},
         {"/Ω", "/ω", "STRASSE", "Straße", "zoe", "Zoë", "ÉTÉ", "été", "ǅ"}},
    };
    for (const auto& [given, sorted] : cases) {
        std::vector<TreeNode> nodes;
        for (const std::string& name : given) {
            TreeNode& node = nodes.emplace_back();
            node.kind = name.starts_with('/') ? "folder" : "note";
            // Path and child count are both derived from the name, so a node whose fields were
            // mixed with another's during the sort fails the checks below. The leading slash stays
            // part of the name.
            node.name = name;
            node.rel = "x/" + name;
            node.children.resize(name.size());
        }
        sort_tree_nodes(nodes);
        std::vector<std::string> got;
        for (const TreeNode& node : nodes) {
            EXPECT_EQ(node.rel, "x/" + node.name);
            EXPECT_EQ(node.children.size(), node.name.size());
            EXPECT_EQ(node.kind, node.name.starts_with('/') ? "folder" : "note");
            got.push_back(node.name);
        }
        EXPECT_EQ(got, sorted);
    }
}

TEST(TreeScan, NoteTimesAreUtcWithTheirFraction) {
    TempFolder vault;
    write_file(vault / "a.md", "x");
    write_file(vault / "b.md", "x");
    // 2026-03-01T08:05:09 UTC
    const timespec a[2] = {{0, UTIME_OMIT}, {1772352309, 123456700}};
    // UTIME_OMIT leaves the access time alone; the second entry sets the modification time. A
    // quarter second prints as .250, while 123456700 nanoseconds need all nine digits.
    const timespec b[2] = {{0, UTIME_OMIT}, {1772352309, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "a.md").c_str(), a, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "b.md").c_str(), b, 0), 0);
    ManualClock clock(Timestamp{std::chrono::seconds(1772352000)});
    const auto tree = scan_tree(vault.path(), clock);
    ASSERT_TRUE(tree);
    // The root's time comes from the clock, 309 seconds before the notes' 08:05:09, and a whole
    // second is written without a fraction.
    EXPECT_EQ(tree->updated_at, "2026-03-01T08:00:00+00:00");
    EXPECT_EQ(tree->children[0].updated_at, "2026-03-01T08:05:09.123456700+00:00");
    EXPECT_EQ(tree->children[1].updated_at, "2026-03-01T08:05:09.250+00:00");
}

// The reply is written from the walk without building the tree; it must be the tree's own JSON.
TEST(TreeScan, ReplyIsTheTreesJson) {
    TempFolder vault;
    for (const char* name : {"b.md", "Été/Zoë \"q\".md", "Été/a/deep/x.md", "Été/a/deep/Y.md",
                             "Été/a/n.md", "empty/.hidden.md", "A.md"})
        testing::put(vault, name);
    fs::create_directories(vault / "Empty folder");
    const timespec times[2] = {{0, UTIME_OMIT}, {1772352309, 123456700}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "b.md").c_str(), times, 0), 0);
    // Both scans must see the same time, or the folder times in the two outputs could differ.
    ManualClock clock(Timestamp{std::chrono::seconds(1772352000)});

    const auto tree = scan_tree(vault.path(), clock);
    ASSERT_TRUE(tree);
    const auto reply = scan_tree_json(vault.path(), clock);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::to_string(*tree));
    EXPECT_NE(reply->find(R"("rel":"Été/a/deep/Y.md")"), std::string::npos);

    // A missing root must give the same error from both functions.
    EXPECT_EQ(scan_tree_json(vault / "gone", clock).error(), scan_tree(vault / "gone").error());
}

TEST(TreeScan, DepthAndEntryCaps) {
    TempFolder vault;
    fs::path deep = vault.path();
    // Makes a single chain d1/d2/.../d22, one folder deeper than the scan lists.
    for (int i = 1; i <= 22; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    const auto tree = scan_tree(vault.path());
    ASSERT_TRUE(tree);
    const TreeNode* node = &*tree;
    int levels = 0;
    while (!node->children.empty()) {
        node = &node->children[0];
        ++levels;
    }
    // The root is not counted, so 21 steps end at d21. It appears without children although d22
    // exists: the limit cuts the tree quietly instead of failing.
    EXPECT_EQ(levels, 21);
    EXPECT_EQ(node->rel.substr(node->rel.rfind('/') + 1), "d21");

    TempFolder wide;
    for (int i = 0; i < 20050; ++i) write_file(wide / ("n" + std::to_string(i) + ".md"), "");
    const auto partial = scan_tree(wide.path());
    ASSERT_TRUE(partial);
    // Reaching the entry cap also gives a successful, shortened result, so a caller gets no error
    // to tell it that notes are left out.
    EXPECT_EQ(partial->children.size(), kTreeMaxEntries);
}

TEST(TreeScan, MissingRootAndUnreadableFolders) {
    TempFolder vault;
    EXPECT_EQ(scan_tree(vault / "gone").error().detail, "Vault directory does not exist");
    fs::create_directory(vault / "locked");
    fs::permissions(vault / "locked", fs::perms::none);
    // A placeholder error that the callback must overwrite; the last check uses it to tell a real
    // scan error from a scan that never happened.
    Result<TreeNode> tree = fail(ErrorKind::Io, "not scanned");
    const bool ran = run_without_permission_override([&] { tree = scan_tree(vault.path()); });
    // Access is given back before any skip or assertion can leave the test, so the temporary
    // folder can be removed.
    fs::permissions(vault / "locked", fs::perms::owner_all);
    if (!ran) KORVANE_SKIP_OR_FAIL_IN_CI("folder permissions cannot be made to bind");
    // One unreadable folder fails the whole scan, unlike the depth and entry limits, which return
    // a partial tree.
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().kind, ErrorKind::Io);
    EXPECT_NE(tree.error().detail, "not scanned");
}

}  // namespace
}  // namespace korvane::notes
