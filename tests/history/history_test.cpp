/*
 * Checks the store of note snapshots from its file names up to the commands that expose it. Most
 * tests share a fixture with a temporary data folder and a hand-moved clock: they push texts at
 * chosen moments, then compare what loading returns with the JSON on disk. Files written by hand
 * stand for broken, older or array-form data. Thinning is also tested directly on lists of entries
 * built from ages, and the last test runs the commands with and without an open vault.
 */
#include "history/history.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "support/commands.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::names_in;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Dereferences the parse result unchecked, so it is only for literals known to be valid RFC 3339.
Timestamp at(std::string_view text) {
    return *parse_rfc3339(text);
}

const Timestamp kStart = at("2025-03-04T10:15:30+00:00");

// Sets the access and modification times alike. The division takes the tick count as nanoseconds,
// and a time before 1970 would leave a negative remainder that utimensat refuses. A failed
// assertion here leaves only this helper; the test goes on.
void set_mtime(const fs::path& path, Timestamp t) {
    const auto ns = t.time_since_epoch().count();
    const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                               {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The members depend on their order: vault takes its path from data, so data has to be constructed
// first.
struct HistoryFixture : ::testing::Test {
    TempFolder data;
    HistoryVault vault{data.path(), "vault-1", "/home/u/Notes"};
    ManualClock clock{kStart};

    fs::path dir() const { return history_dir(vault.app_data, vault.vault_id); }
    fs::path file(std::string_view rel) const {
        return history_file_path(vault.app_data, vault.vault_id, rel);
    }
    // Parses the file directly, without going through load_history, so a test sees the stored rel
    // and sealed_ts and triggers no migration or setting aside. The file must exist and be valid,
    // as the result is dereferenced unchecked.
    NoteHistoryStore stored(std::string_view rel) const {
        return *json::read_text<NoteHistoryStore>(read_file(file(rel)));
    }
    void push(std::string_view rel, std::string_view content, bool seal = false) {
        ASSERT_TRUE(push_history(vault, rel, content, seal, clock));
    }
    std::vector<HistoryEntry> load(std::string_view rel) { return *load_history(vault, rel); }
};

TEST_F(HistoryFixture, FileNameIsTheRelHashedAsGiven) {
    // The first 32 hex digits of SHA-256 over the rel's bytes (`printf '%s' REL | sha256sum`):
    // letter case, the kind of slash and the Unicode form all give another file.
    const std::pair<const char*, const char*> cases[] = {
        {"Notes/Plan.md", "347787c55bc095393cca16d82df7b023.json"},
        {"notes/plan.md", "83f64bb0eadb4b684ad93bda3ed1c61f.json"},
        {"Notes\\Plan.md", "50065f4ee52832241f1caf287043ca4e.json"},
        {"Caf\xC3\xA9.md", "13d55342a6d5abf7ffccc8a863ace034.json"},
        {"Cafe\xCC\x81.md", "35f76126e00a3796a7491e9934f61f62.json"},
    };
    for (const auto& [rel, name] : cases)
        EXPECT_EQ(file(rel), data / "history" / "vault-1" / name) << rel;
}

TEST_F(HistoryFixture, LoadWithoutHistoryCreatesNothingAndFirstPushWritesCompactFile) {
    EXPECT_TRUE(load("a.md").empty());
    EXPECT_FALSE(fs::exists(data / "history"));

    push("a.md", "one \"quoted\"\n");
    EXPECT_EQ(
        read_file(file("a.md")),
        R"({"rel":"a.md","entries":[{"ts":"2025-03-04T10:15:30+00:00","content":"one \"quoted\"\n"}],"sealed_ts":null})");
    // A single name in the folder also shows that the write left no temporary file behind.
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{file("a.md").filename()});
    // The snapshots are whole note texts: the user's alone, whatever the umask.
    EXPECT_EQ(korvane::testing::mode_of(file("a.md")), 0600u);
    // Walks from the vault's folder up through "history" and stops before the data folder, whose
    // mode belongs to the test's own setup.
    for (fs::path folder = dir(); folder != data.path(); folder = folder.parent_path())
        EXPECT_EQ(korvane::testing::mode_of(folder), 0700u) << folder;
}

TEST_F(HistoryFixture, NewestSnapshotIsOverwrittenWithinTheWindowOnly) {
    struct Case {
        std::chrono::seconds offset;
        std::size_t entries;
    };
    // The window counts whole seconds either way: 119 s overwrites, 120 s adds.
    for (const Case& c :
         {Case{30s, 1}, Case{119s, 1}, Case{120s, 2}, Case{-119s, 1}, Case{-120s, 2}}) {
        SCOPED_TRACE(c.offset.count());
        // Each offset gets its own note, such as "w30.md" or "w-119.md", so no case sees another's
        // snapshots.
        const std::string rel = "w" + std::to_string(c.offset.count()) + ".md";
        clock.set_now(kStart);
        push(rel, "first");
        // The extra 999 ms applies to positive offsets only, since the bool multiplies it to zero
        // otherwise. 119.999 s must still count as 119 and overwrite; rounding up would make it
        // 120 and add an entry.
        clock.set_now(kStart + c.offset + 999ms * (c.offset > 0s));
        push(rel, "second");
        const auto entries = load(rel);
        ASSERT_EQ(entries.size(), c.entries);
        // With two entries the newest text depends on the direction: "second" after +120 s, but
        // "first" after -120 s, because the later push is then the older one. Only the overwrite
        // case fixes the text.
        EXPECT_EQ(entries.front().content, c.entries == 1 ? "second" : entries.front().content);
        // An overwrite keeps the entry's first time, so frequent saves do not push the window
        // forward.
        if (c.entries == 1) EXPECT_EQ(entries.front().ts, "2025-03-04T10:15:30+00:00");
    }
}

// Comparing the whole file shows that even sealed_ts stays null: a push of unchanged text is
// dropped before the seal flag counts.
TEST_F(HistoryFixture, EqualTextWritesNothingEvenWhenSealedOrOld) {
    push("a.md", "same");
    const std::string before = read_file(file("a.md"));
    clock.advance(72h);
    push("a.md", "same", true);
    EXPECT_EQ(read_file(file("a.md")), before);
}

TEST_F(HistoryFixture, SealFreezesTheNewestSnapshot) {
    push("a.md", "v1", true);
    clock.advance(10s);
    // Ten seconds is well inside the 120 s window, so only the seal can make this a second entry.
    push("a.md", "v2");
    auto entries = load("a.md");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].content, "v2");
    EXPECT_EQ(entries[1].content, "v1");
    // The seal is stored as the time of the sealed entry, and it stays on v1 after v2 goes on top.
    EXPECT_EQ(stored("a.md").sealed_ts, "2025-03-04T10:15:30+00:00");

    // Sealing by an overwrite marks the overwritten entry.
    clock.advance(10s);
    // v2 is unsealed and 10 s old, so v3 replaces its text and the seal moves to that entry. v4
    // then has to be added, leaving v4, v3 and v1.
    push("a.md", "v3", true);
    clock.advance(10s);
    push("a.md", "v4");
    entries = load("a.md");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].content, "v3");
}

TEST_F(HistoryFixture, ClockBehindNewestAddsBelowItAndSealMarksTheFirst) {
    clock.set_now(kStart + 1h);
    push("a.md", "later");
    clock.set_now(kStart);
    // An hour behind is outside the window, so this adds an entry, sorted below "later". The seal
    // goes to whichever entry is first after sorting, not to the text just pushed.
    push("a.md", "earlier", true);
    const auto store = stored("a.md");
    ASSERT_EQ(store.entries.size(), 2u);
    EXPECT_EQ(store.entries[0].content, "later");
    EXPECT_EQ(store.sealed_ts, store.entries[0].ts);
}

TEST_F(HistoryFixture, UnreadableNewestTimeIsNeverOverwritten) {
    fs::create_directories(dir());
    write_file(file("a.md"), R"({"rel":"a.md","entries":[{"ts":"yesterday","content":"old"}]})");
    push("a.md", "new");
    clock.advance(1s);
    // Only a second after "new", yet it is added: the window is measured against the first entry,
    // and "yesterday" has no readable time to measure from.
    push("a.md", "newer");
    const auto entries = load("a.md");
    ASSERT_EQ(entries.size(), 3u);
    // "yesterday" sorts above every digit, so it stays the newest entry.
    EXPECT_EQ(entries[0].ts, "yesterday");
}

TEST_F(HistoryFixture, BrokenFilesAreSetAsideAndHistoryStartsAgain) {
    // Not UTF-8 can never parse: set aside like the rest instead of failing every save.
    for (std::string_view text : {std::string_view("{}"), std::string_view("not json"),
                                  std::string_view("{\"rel\":\"a.md\",\"entries\":[]} x"),
                                  std::string_view("\xff\xfe{}")}) {
        SCOPED_TRACE(text);
        // Clearing the folder each round lets the check below expect exactly one name, the
        // set-aside file of this round.
        fs::remove_all(dir());
        fs::create_directories(dir());
        write_file(file("a.md"), text);
        // Loading itself renames the bad file and reports an empty history, not an error. "{}" is
        // valid JSON but lacks the members, and text after a complete value counts as broken too.
        EXPECT_TRUE(load("a.md").empty());
        const auto names = names_in(dir());
        ASSERT_EQ(names.size(), 1u);
        const std::string stem = file("a.md").stem();
        EXPECT_TRUE(names[0].starts_with(stem + ".corrupt."));
        EXPECT_TRUE(names[0].ends_with(".json"));
        // The bytes survive unchanged under the new name, so nothing the user had is lost.
        EXPECT_EQ(read_file(dir() / names[0]), text);
        push("a.md", "fresh");
        EXPECT_EQ(load("a.md").size(), 1u);
    }
}

TEST_F(HistoryFixture, ReadsArrayFormsAndAbsentSeal) {
    fs::create_directories(dir());
    // Members given by position: rel, entries, sealed_ts, and within an entry the time and then
    // the text. The next push writes the object form again.
    write_file(file("a.md"), R"(["a.md",[["2025-01-01T00:00:00Z","x"]],null])");
    ASSERT_EQ(load("a.md").size(), 1u);
    clock.advance(1s);
    push("a.md", "y");
    EXPECT_TRUE(read_file(file("a.md")).ends_with(R"("sealed_ts":null})"));
}

TEST_F(HistoryFixture, LegacyFlatFileMovesIntoTheVaultFolder) {
    // The older layout named a file by all 64 hex digits of SHA-256("/home/u/Notes:a.md").
    const fs::path legacy =
        data / "history" / "05ac833b7a6aefcb007ede3ae955b4f53ce97cac466fa444a8d395130f4f2fce.json";
    const std::string body =
        R"({"rel":"a.md","entries":[{"ts":"2025-03-01T00:00:00+00:00","content":"kept"}],"sealed_ts":null})";
    fs::create_directories(legacy.parent_path());
    write_file(legacy, body);

    ASSERT_EQ(load("a.md").size(), 1u);
    EXPECT_FALSE(fs::exists(legacy));
    // Migration moves the file byte for byte.
    EXPECT_EQ(read_file(file("a.md")), body);

    // A move first migrates, then carries the file on.
    write_file(legacy, body);
    // With the vault's own copy gone and the old file put back, the move can find the history only
    // in the old place.
    fs::remove(file("a.md"));
    move_history(vault, "a.md", "b.md", clock);
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(stored("b.md").entries.front().content, "kept");
}

// Builds entries from ages. List the ages from youngest to oldest to get the newest-first order
// the store keeps.
std::vector<HistoryEntry> entries_at(Timestamp now,
                                     std::initializer_list<std::chrono::seconds> ages,
                                     std::size_t size = 1) {
    std::vector<HistoryEntry> out;
    for (auto age : ages) out.push_back({format_rfc3339(now - age), std::string(size, 'x')});
    return out;
}

TEST(ThinHistory, KeepsTheLastDayThenOnePerUtcDayUpToThirtyDays) {
    const Timestamp now = at("2025-03-10T12:00:00+00:00");
    // The first three lie within the last 24 hours and all stay. The next three fall on 5 March at
    // 15:00, 14:00 and 12:00, so only the 15:00 one, the newest of that day, is kept. The last is
    // 31 days old and goes.
    auto entries = entries_at(now, {1h, 5h, 23h, 5 * 24h - 3h, 5 * 24h - 2h, 5 * 24h, 31 * 24h});
    // An entry whose time cannot be read has no age or day to judge it by; it must stay, and in
    // its place.
    entries.insert(entries.begin() + 3, HistoryEntry{"not a time", "x"});
    thin_history(entries, now);
    std::vector<std::string> kept;
    for (const auto& e : entries) kept.push_back(e.ts);
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "2025-03-10T11:00:00+00:00", "2025-03-10T07:00:00+00:00",
                        "2025-03-09T13:00:00+00:00", "not a time", "2025-03-05T15:00:00+00:00"}));

    // Exactly 30 days back is not older than the limit.
    auto edge = entries_at(now, {0s, 30 * 24h, 30 * 24h + 1s});
    thin_history(edge, now);
    EXPECT_EQ(edge.size(), 2u);
}

TEST(ThinHistory, CapsCountAndTotalSize) {
    const Timestamp now = at("2025-03-10T12:00:00+00:00");
    std::vector<HistoryEntry> many;
    // Ages of 0 to 60 s make 61 entries, one over the cap, so the one aged 60 s goes and 59 s
    // becomes the last.
    for (int i = 0; i < 61; ++i)
        many.push_back({format_rfc3339(now - std::chrono::seconds(i)), "x"});
    thin_history(many, now);
    ASSERT_EQ(many.size(), 60u);
    EXPECT_EQ(many.back().ts, format_rfc3339(now - 59s));

    // 2 MiB in all is kept; one byte more drops that entry and every later one.
    auto exact = entries_at(now, {1s, 2s}, kHistoryMaxBytes / 2);
    thin_history(exact, now);
    EXPECT_EQ(exact.size(), 2u);
    auto over = entries_at(now, {1s, 2s, 3s}, kHistoryMaxBytes / 2);
    over[1].content.push_back('x');
    // One byte would still fit beside the first entry's half, but the cut falls at the first entry
    // that goes over, and this one comes after it.
    over[2].content = "y";
    thin_history(over, now);
    EXPECT_EQ(over.size(), 1u);

    // The newest entry stays however large it is.
    auto huge = entries_at(now, {1s, 2s});
    // 3 MiB is over the whole limit by itself, so the small entry after it has no room left.
    huge[0].content.assign(3 * 1024 * 1024, 'z');
    thin_history(huge, now);
    EXPECT_EQ(huge.size(), 1u);
}

TEST_F(HistoryFixture, AddingPushPrunesTheFolderToThreeThousandFiles) {
    // The note's own file, 2,999 others and one old set-aside file: 3,001 in all.
    push("note.md", "v1");
    for (int i = 0; i < 2999; ++i) {
        const fs::path p = dir() / ("f" + std::to_string(i) + ".json");
        write_file(p, "{}");
        // Rising times make f0.json the next in line after the 2019 file, so finding it afterwards
        // shows that pruning stopped at one removal.
        set_mtime(p, at("2020-01-01T00:00:00+00:00") + std::chrono::seconds(i + 1));
    }
    const fs::path oldest = dir() / "old.corrupt.x.json";
    write_file(oldest, "{}");
    set_mtime(oldest, at("2019-01-01T00:00:00+00:00"));
    write_file(dir() / ".hist.a.tmp", "");
    write_file(dir() / ".hist.b.tmp", "");
    write_file(dir() / "notes.txt", "");
    // Ten minutes put the next push outside the overwrite window, so it adds an entry, which is
    // the case that prunes. The temporary files are dated after this step because their age is
    // taken from this clock.
    clock.advance(10min);
    set_mtime(dir() / ".hist.a.tmp", clock.now() - 61s);
    // Exactly 60 s old is still kept, as another write may be using it; the file one second older
    // is removed.
    set_mtime(dir() / ".hist.b.tmp", clock.now() - 60s);

    push("note.md", "v2");
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(dir() / "f0.json"));
    EXPECT_FALSE(fs::exists(dir() / ".hist.a.tmp"));
    EXPECT_TRUE(fs::exists(dir() / ".hist.b.tmp"));
    // A name without the .json ending is neither removed nor counted. Had it counted, the total
    // would be 3,002 and f0.json would have gone as well.
    EXPECT_TRUE(fs::exists(dir() / "notes.txt"));
    EXPECT_EQ(load("note.md").size(), 2u);
}

TEST_F(HistoryFixture, MovingANoteCarriesItsHistory) {
    push("a.md", "v1", true);
    const auto before = stored("a.md");
    move_history(vault, "a.md", "b.md", clock);
    EXPECT_FALSE(fs::exists(file("a.md")));
    const auto after = stored("b.md");
    EXPECT_EQ(after.rel, "b.md");
    // Only the rel and the file name change in a move; entries and seal are carried over as they
    // were.
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.sealed_ts, before.sealed_ts);

    // The same rel rewrites the file in place.
    move_history(vault, "b.md", "b.md", clock);
    EXPECT_EQ(stored("b.md"), after);
}

TEST_F(HistoryFixture, MovingOntoExistingHistoryMerges) {
    push("a.md", "a1");
    clock.advance(1h);
    push("b.md", "b1", true);
    clock.advance(1h);
    push("a.md", "a2");
    // The snapshots were taken at 10:15 (a1), 11:15 (b1, sealed) and 12:15 (a2). The merge
    // interleaves both lists by time, and b.md's seal survives because a.md has none.
    move_history(vault, "a.md", "b.md", clock);
    EXPECT_FALSE(fs::exists(file("a.md")));
    const auto merged = stored("b.md");
    EXPECT_EQ(merged.rel, "b.md");
    EXPECT_EQ(merged.sealed_ts, "2025-03-04T11:15:30+00:00");
    std::vector<std::string> texts;
    for (const auto& e : merged.entries) texts.push_back(e.content);
    EXPECT_EQ(texts, (std::vector<std::string>{"a2", "b1", "a1"}));
}

TEST_F(HistoryFixture, MovingAFolderCarriesEveryNoteBelowIt) {
    push("a/x.md", "x");
    push("a/d/y.md", "y");
    // Shares the letter "a" with the moved folder but is not below "a/"; a plain prefix match
    // would wrongly take it along.
    push("ab/z.md", "z");
    write_file(dir() / "broken.json", "{");
    // Renaming a note without history changes nothing.
    const auto listing = names_in(dir());
    move_history(vault, "none.md", "other.md", clock);
    EXPECT_EQ(names_in(dir()), listing);

    // Hashed file names do not show a folder, so the notes below it can only be told by the rel
    // stored inside each file.
    move_history(vault, "a", "b/c", clock);
    EXPECT_EQ(stored("b/c/x.md").entries.front().content, "x");
    EXPECT_EQ(stored("b/c/d/y.md").rel, "b/c/d/y.md");
    EXPECT_FALSE(fs::exists(file("a/x.md")));
    EXPECT_FALSE(fs::exists(file("a/d/y.md")));
    EXPECT_EQ(stored("ab/z.md").rel, "ab/z.md");
    // A file that cannot be parsed is passed over by the folder move, neither set aside nor a
    // reason to stop.
    EXPECT_EQ(read_file(dir() / "broken.json"), "{");
}

TEST(HistoryCommands, NeedAnOpenVaultAndReadSealAsOptional) {
    TempFolder data;
    ManualClock clock{kStart};
    VaultServices services{.current_root = [] { return std::nullopt; },
                           .current_identity = [] { return std::nullopt; },
                           .clock = &clock};
    const auto commands = history_commands([&] { return Result<fs::path>(data.path()); });
    // Passes services by reference, so the callbacks replaced below take effect in later runs.
    auto run = [&](std::string_view name, std::string args) {
        return testing::run(commands, name, services, std::move(args));
    };
    EXPECT_EQ(testing::core_error(run("history_load", R"({"rel":"a.md"})")).kind,
              ErrorKind::NoVault);

    services.current_root = [] { return std::optional(fs::path("/root")); };
    services.current_identity = [] {
        return std::optional(std::pair<std::string, std::string>("v", "/root"));
    };
    // Leaving seal out and giving null are both accepted. The clock does not move between the two
    // pushes, so "y" overwrites "x" and the load at the end finds one entry.
    for (std::string args :
         {R"({"rel":"a.md","content":"x"})", R"({"rel":"a.md","content":"y","seal":null})"})
        ASSERT_EQ(run("history_push", args).value(), "null");
    // Unlike seal, content is required.
    EXPECT_TRUE(testing::is_invalid_args(run("history_push", R"({"rel":"a.md","seal":true})")));
    EXPECT_EQ(run("history_load", R"({"rel":"a.md"})").value(),
              R"([{"ts":"2025-03-04T10:15:30+00:00","content":"y"}])");
}

}  // namespace
}  // namespace korvane
