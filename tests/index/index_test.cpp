#include "index/index.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <ctime>
#include <future>
#include <limits>

#include "markdown/markdown_meta.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "vault/commands.hpp"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempFolder;
using ::testing::UnorderedElementsAre;
using testing::write_file;
using Strings = std::vector<std::string>;

using testing::put;

Strings rels_of(const std::vector<const IndexEntry*>& entries) {
    Strings out;
    for (const IndexEntry* e : entries) out.push_back(e->rel);
    return out;
}

// Moves a file's time so that a rewrite of the same size still counts as a change.
void touch_later(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

TEST(VaultIndex, WalkKeepsOnlyVisibleNoteFilesInListingOrder) {
    TempFolder vault;
    for (const char* rel :
         {"b.Md", "A.MD", "c.md", ".md", "md", "notes.txt", "a.markdown", ".trash/x.md",
          ".korvane/y.md", "attachments/z.md", "Attachments/w.md", ".git/q.md", "Sub/.hidden.md",
          "Sub/.drafts/d.md", "Projects/attachments/x.md", "attachments.md"})
        put(vault, rel);
    fs::create_directory_symlink(vault / "Projects", vault / "linked");
    fs::create_symlink(vault / "c.md", vault / "link.md");

    VaultIndex index;
    const auto built = index_build(index, vault.path());
    ASSERT_TRUE(built);
    EXPECT_THAT(rels_of(*built),
                ElementsAre("A.MD", "attachments.md", "b.Md", "c.md", "Projects/attachments/x.md"));
    EXPECT_EQ(index.version, 1u);
    EXPECT_FALSE(index.capped);
}

// The walk's listing is taken from each folder's own order; it must be the order of the whole
// listing, whatever the names: case twins, "-" and "." beside "/", non-ASCII, names that
// change on the way to a rel.
TEST(VaultIndex, WalkListingIsTheSortedListing) {
    const std::vector<Strings> vaults = {
        {"b.md",     "A.md",    "a.md",      "a-b.md",   "a/b.md",     "a/B.md", "a b/c.md",
         "a.b/c.md", "a0.md",   "a/b/c.md",  "Émile.md", "émile.md",   "e.md",   "x/ß.md",
         "x/SS.md",  "x/ss.md", "ΟΔΟΣ/Σ.md", "İ/i.md",   "日本/語.md", "a.md.md"},
        // Folders whose keys are the same interleave in the listing.
        {"A/y.md", "a/x.md", "A/b/z.md", "a/B/w.md", "Z/z.md", "z/y.md", "Ä/a.md", "ä/b.md"},
        // A backslash reads as "/" and invalid UTF-8 is replaced: rels may meet.
        {"back\\slash.md", "back/slash.md", "back/zz.md", "\xFF.md", "\xFE.md", "b.md"},
    };
    for (const Strings& rels : vaults) {
        TempFolder vault;
        for (const std::string& rel : rels) put(vault, rel, "# " + rel);
        VaultIndex index;
        const auto built = index_build(index, vault.path());
        ASSERT_TRUE(built);
        Strings expected;
        for (const auto& [rel, note] : index.entries) expected.push_back(rel);
        std::ranges::sort(expected, [](const std::string& a, const std::string& b) {
            const std::string ka = index_sort_key(a);
            const std::string kb = index_sort_key(b);
            return ka != kb ? ka < kb : a < b;
        });
        EXPECT_EQ(rels_of(*built), expected) << rels.front();
        EXPECT_EQ(rels_of(index_changes_since(index, 0).changed), expected) << rels.front();

        // Again with every note kept, and with one note more.
        const auto again = index_build(index, vault.path());
        ASSERT_TRUE(again);
        EXPECT_EQ(rels_of(*again), expected) << rels.front();
        put(vault, "a/new.md");
        const auto grown = index_build(index, vault.path());
        ASSERT_TRUE(grown);
        EXPECT_EQ(rels_of(*grown), rels_of(index_changes_since(index, 0).changed)) << rels.front();
        EXPECT_EQ(grown->size(), expected.size() + 1) << rels.front();
    }
}

TEST(VaultIndex, VersionsFollowChanges) {
    TempFolder vault;
    put(vault, "a.md", "one");
    put(vault, "keep.md", "keep");
    VaultIndex index;
    ASSERT_TRUE(index_build(index, vault.path()));
    ASSERT_EQ(index.version, 1u);

    // A refresh that finds nothing new leaves the version; a changed file raises it once.
    ASSERT_TRUE(index_refresh_paths(index, vault.path(), {"a.md", "keep.md"}));
    EXPECT_EQ(index.version, 1u);
    IndexDelta same = index_changes_since(index, 1);
    EXPECT_FALSE(same.full);
    EXPECT_THAT(same.changed, IsEmpty());
    EXPECT_THAT(same.removed, IsEmpty());

    put(vault, "a.md", "two words");
    ASSERT_EQ(index_refresh_paths(index, vault.path(), {"a.md"}), false);
    EXPECT_EQ(index.version, 2u);
    EXPECT_THAT(rels_of(index_changes_since(index, 1).changed), ElementsAre("a.md"));

    // A rename seen as two paths in one call: one version step, removal and addition.
    fs::rename(vault / "a.md", vault / "b.md");
    ASSERT_TRUE(index_refresh_paths(index, vault.path(), {"a.md", "b.md"}));
    EXPECT_EQ(index.version, 3u);
    const IndexDelta renamed = index_changes_since(index, 2);
    EXPECT_FALSE(renamed.full);
    EXPECT_THAT(rels_of(renamed.changed), ElementsAre("b.md"));
    EXPECT_THAT(renamed.removed, ElementsAre("a.md"));

    // Since 0 and since a version the index never had are full answers.
    for (std::uint64_t since : {0u, 4u, 99u}) {
        const IndexDelta full = index_changes_since(index, since);
        EXPECT_TRUE(full.full) << since;
        EXPECT_THAT(rels_of(full.changed), ElementsAre("b.md", "keep.md"));
        EXPECT_THAT(full.removed, IsEmpty());
        EXPECT_EQ(full.version, 3u);
    }

    // A walk copies unchanged notes and removes what is gone.
    fs::remove(vault / "keep.md");
    touch_later(vault / "b.md");
    ASSERT_TRUE(index_build(index, vault.path()));
    EXPECT_EQ(index.version, 4u);
    const IndexDelta walked = index_changes_since(index, 3);
    EXPECT_THAT(rels_of(walked.changed), ElementsAre("b.md"));
    EXPECT_THAT(walked.removed, ElementsAre("keep.md"));
    ASSERT_TRUE(index_build(index, vault.path()));
    EXPECT_EQ(index.version, 4u);

    index_clear(index);
    EXPECT_EQ(index.version, 0u);
    EXPECT_TRUE(index_changes_since(index, 4).full);
    EXPECT_THAT(index_changes_since(index, 4).changed, IsEmpty());
}

TEST(VaultIndex, RefreshOfFoldersAndOddPaths) {
    TempFolder vault;
    for (const char* rel : {"Projects/a.md", "Projects/deep/b.md", "Projects.md", "Projects2/x.md"})
        put(vault, rel);
    VaultIndex index;
    ASSERT_TRUE(index_build(index, vault.path()));

    fs::remove_all(vault / "Projects");
    const auto walk = index_refresh_paths(index, vault.path(), {"Projects"});
    ASSERT_TRUE(walk);
    EXPECT_TRUE(*walk);
    EXPECT_THAT(index_changes_since(index, 1).removed,
                ElementsAre("Projects/a.md", "Projects/deep/b.md"));
    EXPECT_THAT(rels_of(index_changes_since(index, 0).changed),
                ElementsAre("Projects.md", "Projects2/x.md"));

    // Back-slashes are separators; paths leaving the vault are skipped, the rest still done.
    put(vault, "Daily/2024/x.md");
    const auto refreshed =
        index_refresh_paths(index, vault.path(), {"../outside.md", "Daily\\2024\\x.md", "nope.md"});
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed);
    EXPECT_THAT(rels_of(index_changes_since(index, 2).changed), ElementsAre("Daily/2024/x.md"));
    // An existing folder named by a refresh asks for a walk even with nothing indexed in it.
    fs::create_directory(vault / "Empty");
    EXPECT_EQ(index_refresh_paths(index, vault.path(), {"Empty"}), true);
    EXPECT_EQ(index.version, 3u);
}

TEST(VaultIndex, NotesAboveTheSizeLimitAreIndexedFromAnEmptyText) {
    TempFolder vault;
    const std::string head = "---\ntitle: Inside\n---\n";
    std::string at_limit = head + std::string(MAX_INDEXED_NOTE_BYTES - head.size(), 'x');
    put(vault, "at.md", at_limit);
    put(vault, "over.md", at_limit + "x");
    put(vault, "bad.md", "\xFF\xFE not text");
    VaultIndex index;
    const auto built = index_build(index, vault.path());
    ASSERT_TRUE(built);
    ASSERT_EQ(built->size(), 2u);  // invalid UTF-8 and never indexed: left out
    EXPECT_EQ((*built)[0]->title, "Inside");
    EXPECT_EQ((*built)[0]->size, MAX_INDEXED_NOTE_BYTES);
    EXPECT_EQ((*built)[1]->title, "over");
    EXPECT_EQ((*built)[1]->size, MAX_INDEXED_NOTE_BYTES + 1);
    EXPECT_EQ((*built)[1]->words, 0u);
    EXPECT_FALSE((*built)[1]->blank);  // never blank: its text was not read

    // A note whose text turns unreadable keeps its entry.
    put(vault, "at.md", "\xFF");
    ASSERT_TRUE(index_build(index, vault.path()));
    EXPECT_EQ(index.entries.at("at.md").entry.title, "Inside");
}

// The reader checks each note's UTF-8 and its NFC quick check in one pass: a tag written
// decomposed must still come out composed, from a walk and from a refresh alike, and a note whose
// front matter alone fails the check still has its body's tags.
TEST(VaultIndex, DecomposedTagsAreIndexedComposed) {
    TempFolder vault;
    put(vault, "nfd.md", "# Caf\xC3\xA9\n#cafe\xCC\x81 and #plain\n");
    put(vault, "front.md", "---\ntitle: Cafe\xCC\x81\n---\n#plain #caf\xC3\xA9\n");
    VaultIndex index;
    ASSERT_TRUE(index_build(index, vault.path()));
    EXPECT_THAT(index.entries.at("nfd.md").entry.tags, ElementsAre("caf\xC3\xA9", "plain"));
    EXPECT_THAT(index.entries.at("front.md").entry.tags, ElementsAre("plain", "caf\xC3\xA9"));

    put(vault, "nfd.md", "#e\xCC\x81t\xC3\xA9 again\n");
    touch_later(vault / "nfd.md");
    ASSERT_TRUE(index_refresh_paths(index, vault.path(), {"nfd.md"}));
    EXPECT_THAT(index.entries.at("nfd.md").entry.tags, ElementsAre("\xC3\xA9t\xC3\xA9"));
}

TEST(VaultIndex, ReadingNotesLeavesTheirAccessTimes) {
    TempFolder vault;
    put(vault, "old.md", "# Old\n");
    put(vault, "deep/old.md", "# Deep\n");
    // Two days back: a relatime mount writes the access time of a file read after a day.
    const timespec two_days_ago{::time(nullptr) - 2 * 86400, 0};
    const timespec times[2] = {two_days_ago, {0, UTIME_OMIT}};
    for (const char* rel : {"old.md", "deep/old.md"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (vault.path() / rel).c_str(), times, 0), 0);
    VaultIndex index;
    ASSERT_TRUE(index_build(index, vault.path()));
    ASSERT_EQ(index.entries.size(), 2u);
    for (const char* rel : {"old.md", "deep/old.md"}) {
        struct stat st {};
        ASSERT_EQ(::stat((vault.path() / rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, two_days_ago.tv_sec) << rel;
    }
}

TEST(ParallelWork, TakesNoMoreThreadsThanTheCoresTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    for (std::size_t allowed = 1; allowed <= std::min<std::size_t>(2, cpus.size()); ++allowed) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(parallel_threads(10'000), allowed);
        EXPECT_EQ(parallel_threads(1), 1u);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(parallel_threads(10'000), cpus.size());
}

TEST(VaultIndex, WalkStopsAtTheNoteLimit) {
    TempFolder vault;
    for (std::size_t i = 0; i <= MAX_INDEXED_NOTES; ++i)
        put(vault, "n/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".md", "");
    put(vault, "bad.md", "\xFF");  // unreadable notes do not count against the limit
    VaultIndex index;
    const auto built = index_build(index, vault.path());
    ASSERT_TRUE(built);
    EXPECT_EQ(built->size(), MAX_INDEXED_NOTES);
    EXPECT_TRUE(index.capped);
    EXPECT_TRUE(index_changes_since(index, 0).capped);

    fs::remove(vault / "n/0/0.md");
    fs::remove(vault / "n/1/1.md");
    ASSERT_TRUE(index_build(index, vault.path()));
    EXPECT_EQ(index.entries.size(), MAX_INDEXED_NOTES - 1);
    EXPECT_FALSE(index.capped);
}

TEST(VaultIndex, ClientsBehindTheRemovalLogGetAFullAnswer) {
    TempFolder vault;
    Strings rels;
    for (std::size_t i = 0; i < 3; ++i) put(vault, "keep" + std::to_string(i) + ".md");
    for (std::size_t i = 0; i < MAX_REMOVAL_LOG; ++i) {
        rels.push_back("r" + std::to_string(i) + ".md");
        put(vault, rels.back());
    }
    VaultIndex index;
    ASSERT_TRUE(index_build(index, vault.path()));
    for (const std::string& rel : rels) fs::remove(vault / rel);
    ASSERT_TRUE(index_refresh_paths(index, vault.path(), rels));
    // Exactly the limit: nothing dropped yet.
    EXPECT_EQ(index.log_floor, 0u);
    const IndexDelta within = index_changes_since(index, 1);
    EXPECT_FALSE(within.full);
    EXPECT_EQ(within.removed.size(), MAX_REMOVAL_LOG);

    fs::remove(vault / "keep0.md");
    ASSERT_TRUE(index_refresh_paths(index, vault.path(), {"keep0.md"}));
    // Dropping the oldest record of version 2 leaves every client of version 2 or older behind.
    EXPECT_EQ(index.log_floor, 3u);
    EXPECT_TRUE(index_changes_since(index, 1).full);
    EXPECT_TRUE(index_changes_since(index, 2).full);
    EXPECT_FALSE(index_changes_since(index, 3).full);
}

TEST(VaultIndex, EntriesInFoldersAndWithTags) {
    VaultIndex index;
    auto add = [&](std::string rel, Strings tags) {
        IndexEntry entry;
        entry.rel = rel;
        entry.tags = std::move(tags);
        index.entries[rel].entry = std::move(entry);
    };
    EXPECT_THAT(*index_entries_in_folder(index, {"x"}, {}), IsEmpty());
    add("Work/a.md", {"project"});
    add("work/sub/b.md", {"project/alpha"});
    add("workshop/c.md", {"projects"});
    add("work.md", {"project"});

    EXPECT_EQ(index_entries_in_folder(index, {}, {}), std::nullopt);
    EXPECT_THAT(*index_entries_in_folder(index, {"project"}, {}),
                UnorderedElementsAre("Work/a.md", "work/sub/b.md", "work.md"));
    EXPECT_THAT(*index_entries_in_folder(index, {}, {"work"}),
                UnorderedElementsAre("Work/a.md", "work/sub/b.md"));
    EXPECT_THAT(*index_entries_in_folder(index, {"project/alpha"}, {"work"}),
                ElementsAre("work/sub/b.md"));
    EXPECT_THAT(*index_entries_in_folder(index, {}, {""}), ElementsAre("work.md"));
}

VaultServices services_at(std::optional<fs::path> root) {
    return VaultServices{.current_root = [root] { return root; }};
}

// The reply writers size their buffer up front; what they append must stay the records' own
// JSON, after whatever the buffer already held.
TEST(IndexCommands, ReplyWritersAppendTheRecordsJson) {
    IndexEntry plain;
    plain.rel = "a.md";
    plain.title = "a";
    IndexEntry full = plain;
    full.rel = "Dossier/Réunion \"q\"\n.md";
    full.title = std::string(300, 'x') + "🚀\t";
    full.icon = "🚀";
    full.category = "Work";
    full.tags = {"alpha", "été/🌿"};
    full.aliases = {"P"};
    full.links = {{"Other", LinkKind::wiki}, {"x \\ y.md", LinkKind::md}};
    full.headings = {{1, "Goals"}, {6, std::string(5000, 'h')}};
    full.updated_ms = -1;
    // Enough records that threads write them, each straight to its offset in the reply.
    IndexEntry cover = plain;
    cover.header_image = "img/c.png";
    cover.cover_y = 37;
    cover.cover_grayscale = true;
    cover.tasks_hidden = true;
    // Every other value a record holds, each with bytes to escape where it is text.
    IndexEntry odd = plain;
    odd.icon = "";
    odd.header_image = "a\\b.png";
    odd.cover_y = 0;
    odd.cover_grayscale = false;
    odd.category = "\x1f\"\r";
    odd.tags = {"", "a\"b", "\b\f"};
    odd.aliases = {"x\\", "\x7f"};
    odd.links = {{"\"q\".md", LinkKind::md}};
    odd.tasks_done = 4'000'000'000;
    odd.tasks_total = 4'294'967'295;
    odd.blank = true;
    odd.updated_ms = std::numeric_limits<std::int64_t>::min();
    odd.size = std::numeric_limits<std::uint64_t>::max();
    std::vector<IndexEntry> many;
    for (int i = 0; i < 1500; ++i) {
        many.push_back(i % 4 == 0 ? full : i % 4 == 1 ? plain : i % 4 == 2 ? cover : odd);
        many.back().rel = std::to_string(i) + many.back().rel;
        many.back().words = static_cast<std::uint32_t>(i) * 977;
    }
    // Control characters take six bytes each, beyond the room the reply is sized with: the last
    // blocks no longer fit and are written after the others.
    std::vector<IndexEntry> beyond_room = many;
    for (std::size_t i = 1200; i < beyond_room.size(); ++i)
        beyond_room[i].headings = {{2, std::string(4000, '\x01')}};
    for (const std::vector<IndexEntry>& entries :
         {std::vector<IndexEntry>{}, {plain}, {full, plain, odd, full}, many, beyond_room}) {
        std::vector<const IndexEntry*> pointers;
        for (const IndexEntry& e : entries) pointers.push_back(&e);
        std::string records;
        json::write(records, entries);

        std::string out = "[1,";
        write_index_entries(out, pointers);
        EXPECT_EQ(out, "[1," + records);

        IndexDelta delta;
        delta.version = 7;
        delta.changed = pointers;
        delta.removed = {"gone.md", "ü\"/b.md"};
        out = "x";
        write_index_delta(out, delta);
        EXPECT_EQ(out, R"(x{"version":7,"full":false,"changed":)" + records +
                           R"(,"removed":["gone.md","ü\"/b.md"],"capped":false})");
    }
}

TEST(IndexCommands, RepliesAndErrors) {
    TempFolder vault;
    auto handle = std::make_shared<IndexState>();
    const auto commands = index_commands(handle);
    auto delta = [&](std::string_view args, std::optional<fs::path> root) {
        return testing::run(commands, "index_delta", services_at(root), std::string(args));
    };
    auto snapshot_at = [&](std::optional<fs::path> root) {
        return testing::run(commands, "index_snapshot", services_at(root));
    };

    // A vault without notes: a full answer at version 0.
    EXPECT_EQ(delta(R"({"since":0})", vault.path()),
              R"({"version":0,"full":true,"changed":[],"removed":[],"capped":false})");

    put(vault, "Plan.md",
        "---\nicon: 🚀\ncover: a.png\ncoverY: 40\ncoverGrayscale: true\ncategory: Work\n"
        "tags: [Alpha]\naliases: [P]\ntasks: hidden\n---\n# Goals\n- [x] done [[Other]]\n");
    const auto first = delta(R"({"since":0,"rels":null})", vault.path());
    ASSERT_TRUE(first);
    const auto parsed = json::parse(*first);
    ASSERT_TRUE(parsed);
    const json::Value& entry = (*parsed->find("changed")->get<json::Array>())[0];
    EXPECT_EQ(*entry.find("rel"), json::Value("Plan.md"));
    EXPECT_EQ(*entry.find("icon"), json::Value("🚀"));
    EXPECT_EQ(*entry.find("headerImage"), json::Value("a.png"));
    EXPECT_EQ(*entry.find("coverY"), json::Value(40));
    EXPECT_EQ(*entry.find("coverGrayscale"), json::Value(true));
    EXPECT_EQ(*entry.find("tasksHidden"), json::Value(true));
    EXPECT_EQ(*entry.find("tasksDone"), json::Value(1));
    EXPECT_EQ(*parsed->find("version"), json::Value(1));

    // The same version with an empty path list touches nothing.
    EXPECT_EQ(delta(R"({"since":1,"rels":[]})", vault.path()),
              R"({"version":1,"full":false,"changed":[],"removed":[],"capped":false})");
    const auto snapshot = snapshot_at(vault.path());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->starts_with(R"([{"rel":"Plan.md","title":"Plan","icon":)"));

    for (std::string_view bad : {R"({"since":-1})", R"({"since":1.5})", R"({"rels":[]})",
                                 R"({"since":0,"rels":5})", R"({"since":"0"})"}) {
        const auto failed = delta(bad, vault.path());
        ASSERT_FALSE(failed) << bad;
        EXPECT_TRUE(std::holds_alternative<InvalidArgs>(failed.error())) << bad;
    }
    const auto no_vault = delta(R"({"since":0})", std::nullopt);
    ASSERT_FALSE(no_vault);
    EXPECT_EQ(std::get<CoreError>(no_vault.error()).kind, ErrorKind::NoVault);
    EXPECT_FALSE(snapshot_at(std::nullopt));

    const fs::path gone = vault / "gone";
    for (const auto& failed : {delta(R"({"since":0})", gone),
                               delta(R"({"since":0,"rels":["a.md"]})", gone), snapshot_at(gone)}) {
        ASSERT_FALSE(failed);
        EXPECT_EQ(std::get<CoreError>(failed.error()),
                  (CoreError{ErrorKind::NotFound, "Vault directory does not exist", 0}));
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

std::string dispatch(std::string name, std::string args) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    const bool taken = invoke_handler(CommandCall{std::move(name), std::move(args), {}, {}},
                                      [&](CommandReply reply) { promise.set_value(reply); });
    EXPECT_TRUE(taken);
    return future.get().json;
}

TEST(IndexCommands, RegisteredWithTheDispatcherAndClearedWithTheVault) {
    // The dispatcher's table is process-wide, so the state lives as long as the process.
    static const std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    const IndexHandle index = new_index_state(*state);
    ASSERT_TRUE(register_commands(std::make_shared<VaultServices>(vault::vault_services(*state)),
                                  index_commands(index)));
    EXPECT_EQ(dispatch("index_delta", R"({"since":0})"),
              R"({"code":"no_vault","message":"No vault is currently open"})");

    TempFolder vault;
    put(vault, "a.md");
    ASSERT_TRUE(vault::replace_vault(*state, vault.path()));
    EXPECT_THAT(dispatch("index_delta", R"({"since":0})"), ::testing::HasSubstr(R"("version":1)"));
    EXPECT_THAT(dispatch("index_delta", R"({"since":1.5})"),
                ::testing::HasSubstr("invalid args `since` for command `index_delta`"));
    EXPECT_THAT(dispatch("search_vault_cmd", R"({"query":"text"})"),
                ::testing::HasSubstr(R"("rel":"a.md")"));
    EXPECT_EQ(dispatch("mentions_find", R"({"rel":"b.md","terms":["text"]})").front(), '[');

    ASSERT_TRUE(vault::replace_vault(*state, std::nullopt));
    std::lock_guard lock(index->mutex);
    EXPECT_EQ(current_index(*index).version, 0u);
    EXPECT_TRUE(current_index(*index).entries.empty());
}

}  // namespace
}  // namespace korvane
