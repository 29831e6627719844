/*
 * Checks how whole-word mentions of given terms are found in a folder of notes, and how they are
 * counted, located and ordered. The tests of matching rules write a single note through count or
 * mentions_in, which run the whole of find_mentions on a temporary folder. Term preparation and
 * snippet cutting are also called directly, with positions worked out by hand. MENTIONS_GENERATION
 * is shared by the whole process: raising it makes a running lookup give up with an empty result,
 * which one test provokes from a second thread.
 */
#include "index/mentions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/text/unicode.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::put;
using testing::TempFolder;
using testing::write_file;
using Strings = std::vector<std::string>;

// Mentions of `terms` in one note's text, as (count, line, snippet).
std::optional<MentionHit> mentions_in(std::string_view text, const Strings& terms) {
    TempFolder vault;
    // The note must not be named like the "self.md" passed below, because a lookup skips the note
    // it is made for.
    put(vault, "n.md", text);
    auto hits = find_mentions(vault.path(), "self.md", terms, 10);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::uint32_t count(std::string_view text, const Strings& terms = {"plan"}) {
    // A note without mentions yields no hit at all rather than a hit with count 0, so the two are
    // merged here.
    const auto hit = mentions_in(text, terms);
    return hit ? hit->count : 0;
}

TEST(MentionTerms, TrimFoldDropShortAndRepeated) {
    // Length is judged after trimming: " AI " is down to two characters and is dropped like "ab".
    EXPECT_THAT(mention_terms({" AI ", "ab", "Plan", "plan", "PLAN "}), ElementsAre(U"plan"));
    // Seven distinct terms go in and the first six stay, in their given order; "ccc" is cut.
    EXPECT_THAT(mention_terms({"one", "two", "six", "ten", "aaa", "bbb", "ccc"}),
                ElementsAre(U"one", U"two", U"six", U"ten", U"aaa", U"bbb"));
}

TEST(Mentions, WholeWordsOnly) {
    struct Case {
        std::string_view text;
        std::uint32_t count;
    };
    // Underscores and digits continue a word, so "the_plan" and "plan2" do not match, while
    // Chinese characters beside a Latin term do not block it.
    const Case cases[] = {
        {"Plan is ready", 1},      {"planning plans the_plan plan2", 0},
        {"(plan) plan. plan/", 3}, {"PLAN plan Plan", 3},
        {"计划plan中", 1},         {"xplan", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count(c.text), c.count) << c.text;
    // A Chinese term matches inside a longer run, since such text has no spaces to mark words.
    EXPECT_EQ(count("这是计划文本", {"计划文"}), 1u);
    // The longer term takes the text it covers: "plan" inside "project plan" is not counted a
    // second time.
    EXPECT_EQ(count("the project plan is due", {"plan", "project plan"}), 1u);
    EXPECT_EQ(count("the plan is due", {"plan", "project plan"}), 1u);
}

TEST(Mentions, LinksCodeTagsAndAddressesDoNotCount) {
    struct Case {
        std::string_view text;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"see [[plan]] and plan", 1},
        {"[the plan](plan.md) then plan", 1},
        {"[plan]: https://x.y plan", 0},
        {"  [plan]: x\nplan", 1},
        {"a [plan] alone", 1},
        {"<span title=plan>plan</span>", 1},
        {"<!-- plan\nplan -->", 2},  // the tag rule needs its ">" on the same line
        {"https://plan.example/plan plan", 1},
        {"xhttps://plan", 1},
        {"`plan` and plan", 1},
        {"```\nplan\n```\n\n    plan\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count(c.text), c.count) << c.text;
}

TEST(Mentions, LineAndSnippetOfTheFirstMention) {
    const auto fm = mentions_in("---\ntitle: T\nx: y\n---\nThe plan.\r\n", {"plan"});
    ASSERT_TRUE(fm);
    EXPECT_EQ(fm->line, 5u);
    EXPECT_EQ(fm->snippet, "The plan.");
    EXPECT_EQ(fm->title, "T");
    EXPECT_EQ(fm->match_start, 4u);
    EXPECT_EQ(fm->match_end, 8u);

    // The longest term found in the first line with a mention wins over an earlier short one.
    const auto longest = mentions_in("a\nplan then big plan\nplan", {"plan", "big plan"});
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->count, 3u);
    EXPECT_EQ(longest->line, 2u);
    EXPECT_EQ(longest->match_start, 10u);
}

TEST(Mentions, SnippetWindow) {
    const std::u32string line(300, U'x');
    const MentionSnippet mid = mention_snippet(line, 100, 104);
    // The window keeps 70 characters before the match and so starts at 30; the leading ellipsis
    // adds one, giving 1 + 70 = 71.
    EXPECT_EQ(mid.match_start, 71u);
    EXPECT_EQ(mid.match_end, 75u);
    EXPECT_TRUE(mid.snippet.starts_with("…") && mid.snippet.ends_with("…"));
    EXPECT_EQ(utf8_to_u32_lossy(mid.snippet).size(), 2 + 70 + 4 + 70);

    // With exactly 70 characters in front nothing is cut, so there is no ellipsis and the position
    // stays as it was.
    const MentionSnippet at70 = mention_snippet(line, 70, 74);
    EXPECT_FALSE(at70.snippet.starts_with("…"));
    EXPECT_EQ(at70.match_start, 70u);

    std::u32string astral = U"😀😀 plan";
    // Positions go in as code points and come out as UTF-16 units: each emoji counts two, so 3
    // becomes 2 + 2 + 1 = 5.
    const MentionSnippet wide = mention_snippet(astral, 3, 7);
    EXPECT_EQ(wide.snippet, "😀😀 plan");
    EXPECT_EQ(wide.match_start, 5u);
    EXPECT_EQ(wide.match_end, 9u);
}

TEST(Mentions, OrderLimitAndTheNoteItself) {
    TempFolder vault;
    put(vault, "Self.md", "plan plan plan plan");
    put(vault, "b.md", "---\ntitle: beta\n---\nplan plan plan");
    put(vault, "a.md", "---\ntitle: Alpha\n---\nplan plan plan");
    put(vault, "five.md", "plan plan plan plan plan");
    // Four bytes over the size limit, so the note is left out although it holds the term.
    put(vault, "big.md", std::string(MAX_MENTION_NOTE_BYTES, ' ') + "plan");
    put(vault, "bad.md", "\xFF plan");
    put(vault, ".trash/t.md", "plan");

    auto rels = [](const std::vector<MentionHit>& hits) {
        Strings out;
        for (const MentionHit& h : hits) out.push_back(h.rel);
        return out;
    };
    // More mentions come first; the two notes with three each follow in title order. "self.MD"
    // still excludes "Self.md", so the comparison ignores case.
    EXPECT_THAT(rels(find_mentions(vault.path(), "self.MD", {"Plan"}, 200)),
                ElementsAre("five.md", "a.md", "b.md"));
    // A limit of 0 is raised to one hit.
    EXPECT_THAT(rels(find_mentions(vault.path(), "self.md", {"plan"}, 0)), ElementsAre("five.md"));
    EXPECT_THAT(find_mentions(vault.path(), "x.md", {"AI", "ab"}, 200), IsEmpty());
    EXPECT_THAT(find_mentions(vault / "missing", "x.md", {"plan"}, 200), IsEmpty());
}

TEST(Mentions, ANewerLookupStopsARunningOne) {
    TempFolder vault;
    for (int i = 0; i < 64; ++i) put(vault, "n" + std::to_string(i) + ".md", "plan");
    // Without a newer lookup all 64 notes are found, so an empty result further down can only mean
    // the lookup was stopped.
    ASSERT_EQ(find_mentions(vault.path(), "x.md", {"plan"}, 500).size(), 64u);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::jthread newer([&] {
        while (!stop) {
            MENTIONS_GENERATION.fetch_add(1);
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    // The other lookup must get a turn between the start and a check, which a busy machine can
    // keep from it for a while; try for up to ten seconds.
    bool stopped = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopped && std::chrono::steady_clock::now() < give_up)
        stopped = find_mentions(vault.path(), "x.md", {"plan"}, 500).empty();
    EXPECT_TRUE(stopped);
    // The jthread joins when it is destroyed and its loop watches only this flag; without this
    // line the test would never end.
    stop = true;
}

VaultServices services_at(std::optional<fs::path> root) {
    // The lambda holds its own copy of the root, since the parameter is gone once this returns.
    return VaultServices{.current_root = [root] { return root; }};
}

TEST(MentionsCommand, ArgumentsAndReply) {
    TempFolder vault;
    put(vault, "n.md", "a plan");
    const Command command = mentions_find_command();
    auto run = [&](std::string_view args, std::optional<fs::path> root) {
        return testing::run(std::span(&command, 1), "mentions_find", services_at(root),
                            std::string(args));
    };
    // A null limit is accepted like a missing one, and a note without a title is shown under its
    // file name.
    EXPECT_EQ(run(R"({"rel":"p.md","terms":["plan"],"limit":null})", vault.path()),
              R"([{"rel":"n.md","title":"n","line":1,"count":1,"snippet":"a plan",)"
              R"("matchStart":2,"matchEnd":6}])");
    for (std::string_view bad :
         {R"({"terms":["plan"]})", R"({"rel":"p.md"})", R"({"rel":"p.md","terms":"plan"})",
          R"({"rel":"p.md","terms":[],"limit":-2})"}) {
        const auto failed = run(bad, vault.path());
        ASSERT_FALSE(failed) << bad;
        EXPECT_TRUE(std::holds_alternative<InvalidArgs>(failed.error())) << bad;
    }
    const auto no_vault = run(R"({"rel":"p.md","terms":["plan"]})", std::nullopt);
    ASSERT_FALSE(no_vault);
    EXPECT_EQ(std::get<CoreError>(no_vault.error()).kind, ErrorKind::NoVault);
}

}  // namespace
}  // namespace korvane
