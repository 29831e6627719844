/*
 * Pins the exact JSON text that the records write, and the values and error messages they give
 * when read back. Writing tests build a record in memory and compare its text character for
 * character, so key order, null against a left-out key, and escaping all count. Reading goes two
 * ways: read_text takes the text itself and adds a line and column to its errors, while read_value
 * takes an already parsed value and gives the message alone. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "config/sync_config.hpp"
#include "markdown/note_entry.hpp"
#include "notes/results.hpp"
#include "sync/engine/report.hpp"
#include "tasks/task_item.hpp"
#include "trash/item.hpp"
#include "vault/info.hpp"

namespace korvane {
namespace {

// Values are given by position, so reordering the members of VaultInfo breaks this: 12 has to come
// out as noteCount and 3 as folderCount.
TEST(Records, VaultAndMovedEntry) {
    VaultInfo info{"/home/u/Notes", "Notes", 12, 3};
    EXPECT_EQ(json::to_string(info),
              R"({"root":"/home/u/Notes","name":"Notes","noteCount":12,"folderCount":3})");
    EXPECT_EQ(json::to_string(MovedEntry{"a/b.md", "b.md", "a"}),
              R"({"rel":"a/b.md","name":"b.md","parentRel":"a"})");
}

// A task without dates or tags still writes those keys, as null and [], unlike IndexEntry below,
// which drops keys that have no value.
TEST(Records, TaskItemKeepsNullDueAndEmptyTags) {
    TaskItem task{"t1", "a.md", "A", "", 4, "- [ ] x", "x", false, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(json::to_string(task),
              R"({"id":"t1","rel":"a.md","noteTitle":"A","folderRel":"","lineNumber":4,)"
              R"("rawLine":"- [ ] x","text":"x","completed":false,"dueDate":null,"dueTime":null,)"
              R"("tags":[]})");
    task.due_date = "2024-05-01";
    task.tags = {"work"};
    task.completed = true;
    // The searched piece runs from completed to the closing brace, so it also shows that dueTime
    // stays null when only the date is set.
    EXPECT_NE(json::to_string(task).find(
                  R"("completed":true,"dueDate":"2024-05-01","dueTime":null,"tags":["work"])"),
              std::string::npos);
}

TEST(Records, TreeNodesNestInScanOrder) {
    TreeNode note{"note", "b.md", "a/b.md", {}, "t2", 5};
    TreeNode empty{"folder", "e", "a/e", {}, "t3", 0};
    // The note stands before the folder and has to stay there: writing keeps the order of the
    // vector and does not put folders first. A node's children are written before its own
    // updatedAt and size, and a note gets an empty children list too.
    TreeNode root{"folder", "a", "a", {note, empty}, "t1", 0};
    EXPECT_EQ(
        json::to_string(root),
        R"({"kind":"folder","name":"a","rel":"a","children":[)"
        R"({"kind":"note","name":"b.md","rel":"a/b.md","children":[],"updatedAt":"t2","size":5},)"
        R"({"kind":"folder","name":"e","rel":"a/e","children":[],"updatedAt":"t3","size":0}],)"
        R"("updatedAt":"t1","size":0})");
}

TEST(Records, SyncConfigAndTargets) {
    EXPECT_EQ(json::to_string(SyncConfig{}),
              R"({"target":null,"intervalMinutes":0,"lastSyncedAt":null,"boundVaultId":null})");
    struct Case {
        SyncTarget target;
        std::string_view json;
    };
    // The fields of a target lie flat beside its kind, with no nested object, so the kind alone
    // tells a reader which fields to expect.
    const Case cases[] = {
        {LocalFolderTarget{"/mnt/s"}, R"({"kind":"localFolder","path":"/mnt/s"})"},
        {WebdavTarget{"https://h/d", "u"},
         R"({"kind":"webdav","url":"https://h/d","username":"u"})"},
        {GoogleDriveTarget{"g@x"}, R"({"kind":"googleDrive","email":"g@x"})"},
        {DropboxTarget{"d@x"}, R"({"kind":"dropbox","email":"d@x"})"},
        {KorvaneCloudTarget{"c@x", "v1"},
         R"({"kind":"korvaneCloud","accountEmail":"c@x","vaultId":"v1"})"},
    };
    for (const Case& c : cases) {
        SyncConfig config{c.target, 15, "2024-01-01T00:00:00+00:00", "vid"};
        std::string expected =
            R"({"target":)" + std::string(c.json) +
            R"(,"intervalMinutes":15,"lastSyncedAt":"2024-01-01T00:00:00+00:00",)"
            R"("boundVaultId":"vid"})";
        std::string out = json::to_string(config);
        EXPECT_EQ(out, expected);
        // What is written reads back the same, in both forms.
        EXPECT_EQ(json::read_text<SyncConfig>(out).value(), config);
        EXPECT_EQ(json::read_value<SyncConfig>(*json::parse(out)).value(), config);
    }
}

TEST(Records, SyncReportOfAnEmptyPassAndAFullOne) {
    EXPECT_EQ(json::to_string(SyncReport{}),
              R"({"uploaded":0,"downloaded":0,"deleted":0,"conflicts":[],"renames":[],)"
              R"("skipped":[],"downloadedPaths":[]})");
    // The counts 1, 2 and 3 differ so that two swapped counters would show in the text.
    SyncReport report{1,     2,       3, {{"a.md", "a (conflict).md"}}, {{"r1", "x.md", "y.md"}},
                      {"s"}, {"d.md"}};
    EXPECT_EQ(json::to_string(report),
              R"({"uploaded":1,"downloaded":2,"deleted":3,)"
              R"("conflicts":[{"originalRel":"a.md","copyRel":"a (conflict).md"}],)"
              R"("renames":[{"id":"r1","fromRel":"x.md","toRel":"y.md"}],)"
              R"("skipped":["s"],"downloadedPaths":["d.md"]})");
}

TEST(Records, IndexEntryLeavesOutKeysWithoutValue) {
    // With nothing set, icon, headerImage, coverY, coverGrayscale, category, aliases and
    // tasksHidden are left out. Empty tags, links and headings are still written as [], so an
    // empty aliases list is treated differently from an empty tags list.
    IndexEntry bare;
    bare.rel = "n.md";
    bare.title = "N";
    bare.updated_ms = -1500;  // before 1970
    std::string out;
    json::write(out, std::vector<IndexEntry>{});
    EXPECT_EQ(out, "[]");
    out.clear();
    json::write(out, std::vector<IndexEntry>{bare});
    EXPECT_EQ(
        out,
        R"([{"rel":"n.md","title":"N","tags":[],"links":[],"headings":[],)"
        R"("tasksDone":0,"tasksTotal":0,"words":0,"blank":false,"updatedMs":-1500,"size":0}])");

    IndexEntry full = bare;
    full.icon = "x";
    full.header_image = "h.png";
    // Zero and false are real values here: once set, they are written as "coverY":0 and
    // "coverGrayscale":false. A writer that tested for truth instead of presence would lose them.
    full.cover_y = 0;
    full.cover_grayscale = false;
    full.category = "c";
    full.tags = {"t"};
    full.aliases = {"al"};
    full.links = {{"n2", LinkKind::wiki}};
    full.headings = {{2, "H"}};
    full.tasks_hidden = true;
    out.clear();
    // Both entries go into one array to show that keys are left out per entry, not for the list as
    // a whole.
    json::write(out, std::vector<IndexEntry>{bare, full});
    EXPECT_EQ(out,
              R"([{"rel":"n.md","title":"N","tags":[],"links":[],"headings":[],)"
              R"("tasksDone":0,"tasksTotal":0,"words":0,"blank":false,"updatedMs":-1500,"size":0},)"
              R"({"rel":"n.md","title":"N","icon":"x","headerImage":"h.png","coverY":0,)"
              R"("coverGrayscale":false,"category":"c","tags":["t"],"aliases":["al"],)"
              R"("links":[{"target":"n2","kind":"wiki"}],"headings":[{"level":2,"text":"H"}],)"
              R"("tasksDone":0,"tasksTotal":0,"tasksHidden":true,"words":0,"blank":false,)"
              R"("updatedMs":-1500,"size":0}])");
}

TEST(Records, IndexLinkKindReadsBackOnlyItsTwoNames) {
    const std::vector<IndexLink> links = {{"a", LinkKind::wiki}, {"b.md", LinkKind::md}};
    const std::string out = json::to_string(links);
    EXPECT_EQ(out, R"([{"target":"a","kind":"wiki"},{"target":"b.md","kind":"md"}])");
    EXPECT_EQ(json::read_text<std::vector<IndexLink>>(out).value(), links);
    // Names match by exact case, and a number is not taken as an index into the kinds, so either
    // fault refuses the link instead of falling back to a default kind.
    EXPECT_FALSE(json::read_text<IndexLink>(R"({"target":"a","kind":"Wiki"})").has_value());
    EXPECT_FALSE(json::read_text<IndexLink>(R"({"target":"a","kind":1})").has_value());
}

TEST(Records, TrashItemAndStringEscaping) {
    TrashItem item{"id1", "q\"b\\n\nt\t\x01", "a/\xC3\xA9.md", "2024", 7, true, std::nullopt};
    std::string out = json::to_string(item);
    EXPECT_EQ(out, R"({"id":"id1","name":"q\"b\\n\nt\t\u0001","originalRel":"a/)"
                   "\xC3\xA9"
                   R"(.md","deletedAt":"2024","size":7,"isDir":true,"preview":null})");
    EXPECT_EQ(json::read_text<TrashItem>(out).value(), item);
}

// The reading rules of these records when they stand in the configuration.
TEST(Records, ReadingVaultInfo) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Faults are reported in field order: with both root and name absent, root is named.
    // 4294967296 is 2^32, one above the largest u32, so it fails on range, while 3.5 fails on
    // type. A record may also be an array of its fields by position, which is why a list of three
    // is a wrong length and not a wrong type.
    const Case cases[] = {
        {R"({"root":"r","name":"n","noteCount":1})", "missing field `folderCount`"},
        {R"({"noteCount":1,"folderCount":1})", "missing field `root`"},
        {R"({"root":"r","name":"n","noteCount":-1,"folderCount":0})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"root":"r","name":"n","noteCount":4294967296,"folderCount":0})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"root":"r","name":"n","noteCount":3.5,"folderCount":0})",
         "invalid type: floating point `3.5`, expected u32"},
        {R"(["r","n",1])", "invalid length 3, expected struct VaultInfo with 4 elements"},
        {"[]", "invalid length 0, expected struct VaultInfo with 4 elements"},
        {"5", "invalid type: integer `5`, expected struct VaultInfo"},
    };
    for (const Case& c : cases) {
        // The parse result is dereferenced unchecked, so a new case has to be well-formed JSON and
        // be wrong only in its fields.
        auto v = json::read_value<VaultInfo>(*json::parse(c.text));
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.error);
        // The same message has to come from the text reader, with a position added. The column is
        // left open here; the SyncConfig test below fixes some exact ones.
        auto t = json::read_text<VaultInfo>(c.text);
        ASSERT_FALSE(t);
        EXPECT_TRUE(t.error().text().starts_with(std::string(c.error) + " at line 1 column "))
            << t.error().text();
    }
    // Two layers are checked: the outer result says that reading worked, the inner optional is
    // empty because the text was null.
    auto absent = json::read_text<std::optional<VaultInfo>>("null");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_EQ(json::read_text<VaultInfo>(R"(["r","n",1,2])").value(), (VaultInfo{"r", "n", 1, 2}));
}

TEST(Records, ReadingSyncConfig) {
    // Every field has a default, so an empty object and even an empty array give a default config,
    // where VaultInfo refuses [].
    EXPECT_EQ(json::read_text<SyncConfig>("{}").value(), SyncConfig{});
    EXPECT_EQ(json::read_text<SyncConfig>("[]").value(), SyncConfig{});
    EXPECT_EQ(json::read_text<SyncConfig>(R"({"lastSyncedAt":null,"target":null})").value(),
              SyncConfig{});
    // A missing interval takes its default but an explicit null is refused, since the field is a
    // plain number. The column is that of the last character read: the key with its quotes ends at
    // 18, the colon is 19, and null fills 20 to 23.
    EXPECT_EQ(json::read_text<SyncConfig>(R"({"intervalMinutes":null})").error().text(),
              "invalid type: null, expected u32 at line 1 column 23");
    EXPECT_EQ(json::read_text<SyncConfig>("null").error().text(),
              "invalid type: null, expected struct SyncConfig at line 1 column 4");

    const std::string kinds =
        "expected one of `localFolder`, `webdav`, `googleDrive`, `dropbox`, "
        "`korvaneCloud`";
    struct Case {
        std::string_view target;
        std::string error;
    };
    // In the array form the kind comes first and is not counted: ["korvaneCloud","e"] has length 1
    // of the 2 fields wanted. A bare string is refused even when it spells a valid kind. The
    // messages name StoredSyncTarget, not the C++ type SyncTarget, and that wording is part of
    // what is checked.
    const Case cases[] = {
        {R"({"path":"/p"})", "missing field `kind`"},
        {R"({"kind":"ftp"})", "unknown variant `ftp`, " + kinds},
        {R"({"kind":"LocalFolder","path":"/p"})", "unknown variant `LocalFolder`, " + kinds},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":"localFolder"})", "missing field `path`"},
        {R"({"kind":"webdav","url":"u"})", "missing field `username`"},
        {R"(["localFolder"])",
         "invalid length 0, expected struct variant StoredSyncTarget::LocalFolder with 1 element"},
        {R"(["korvaneCloud","e"])",
         "invalid length 1, expected struct variant StoredSyncTarget::KorvaneCloud with 2 "
         "elements"},
        {R"("localFolder")",
         "invalid type: string \"localFolder\", expected internally tagged enum StoredSyncTarget"},
    };
    for (const Case& c : cases) {
        // The target is read inside a whole config, yet the expected message is that of the target
        // alone, with no mention of the outer field.
        std::string text = R"({"target":)" + std::string(c.target) + "}";
        auto v = json::read_value<SyncConfig>(*json::parse(text));
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().text(), c.error);
    }
    // The email is missing too, but the repeated key is reported first, at the closing quote of
    // the second kind: column 34.
    EXPECT_EQ(json::read_text<SyncConfig>(R"({"target":{"kind":"dropbox","kind":"dropbox"}})")
                  .error()
                  .text(),
              "duplicate field `kind` at line 1 column 34");

    auto array = json::read_text<SyncConfig>(R"({"target":["localFolder","/mnt/s"]})");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(array->target, SyncTarget(LocalFolderTarget{"/mnt/s"}));
}

}  // namespace
}  // namespace korvane
