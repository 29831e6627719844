/*
 * Tests vault search from the inside out: the rows and scores of one note's text, the folding and
 * byte search beneath them, searches over a folder, and the command that replies in JSON. The line
 * tests go through match, which runs a query on a string without touching the disk. The vault
 * tests write notes to a temporary folder, set times with age where order matters, and compare
 * rows as strings from describe. SEARCH_GENERATION is shared state: raising it makes a running
 * search give up.
 */
#include "index/search.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Files written in order get strictly increasing times, newest last.
void age(const TempFolder& vault, const std::string& rel, int seconds_ago) {
    // Call this after the file is written, since writing sets the time anew. A larger number makes
    // an older note.
    fs::last_write_time(vault / rel,
                        fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// Runs one query over one text as a note called n.md. The query sits in a static so that it
// outlives the call; the next call overwrites it, so use one thread at a time.
NoteMatchTotals match(std::string_view query_text, std::string_view content) {
    static SearchQuery query;
    query = parse_search_query(query_text);
    return match_search_note(SearchLineContext{query, "n.md", "n.md", ""}, content);
}

struct Row {
    std::string kind;
    std::uint32_t rank;
    std::uint32_t line;
};
std::vector<std::string> row_kinds(const NoteMatchTotals& totals) {
    std::vector<std::string> out;
    for (const auto& [rank, hit] : totals.line_hits)
        out.push_back(hit.kind + "/" + std::to_string(rank) + "@" + std::to_string(hit.line));
    return out;
}

TEST(SearchLines, HeadingsFencesAndInkBlocks) {
    struct Case {
        std::string_view query;
        std::string_view content;
        Strings rows;
        std::uint32_t line_score;
    };
    // A heading needs a space after its hashes, so ##Plans and ## with a tab are body text. A term
    // in a heading adds 20 to line_score, two terms add 40, body lines nothing. An ink block is
    // known by the first word after the fence, in either case; other blocks are searched but hold
    // no headings. The ~~~ case expects ``` to close a block that ~~~ opened.
    const Case cases[] = {
        {"plans", "## Plans for 2024", {"heading/15@1"}, 20},
        {"plans", "##Plans for 2024", {"body/10@1"}, 0},
        {"plans", "##\tPlans for 2024", {"body/10@1"}, 0},
        {"plans", "  ### plans\r\n", {"heading/15@1"}, 20},
        {"plans", "```notes\n# plans\n```\n# plans", {"body/10@2", "heading/15@4"}, 20},
        {"plans", "```Korvane-INK x\nplans\n```\nplans", {"body/10@4"}, 0},
        {"plans", "```korvane-inks\nplans\n```", {"body/10@2"}, 0},
        {"plans", "``` notes korvane-ink\nplans", {"body/10@2"}, 0},
        {"plans", "~~~\n# a\n```\n# plans", {"heading/15@4"}, 20},
        {"plans", "```korvane-ink\nplans", {}, 0},  // never closed: hides the rest
        {"a b", "# b a\nb", {"heading/25@1", "body/10@2"}, 40},
        {"plans", "plans\n\n", {"body/10@1"}, 0},
    };
    for (const Case& c : cases) {
        const NoteMatchTotals totals = match(c.query, c.content);
        EXPECT_THAT(row_kinds(totals), ::testing::ElementsAreArray(c.rows)) << c.content;
        EXPECT_EQ(totals.line_score, c.line_score) << c.content;
    }
}

// A minus term counts in headings and plain code blocks as well as in body text, in either case.
// Text in an ink block cannot rule a note out.
TEST(SearchLines, ExcludedTermsRuleTheNoteOutOutsideInkBlocks) {
    EXPECT_TRUE(match("plan -secret", "plan\n```js\nsecret\n```").excluded);
    EXPECT_TRUE(match("plan -secret", "# Secret plan").excluded);
    EXPECT_FALSE(match("plan -secret", "plan\n```korvane-ink\nsecret\n```").excluded);
}

TEST(SearchLines, SnippetWindowsAndUtf16Offsets) {
    // start and end are UTF-16 offsets into the snippet and count a leading ellipsis as one unit;
    // window_chars counts code points without the ellipses.
    struct Case {
        std::string line;
        std::string_view query;
        std::uint32_t start;
        std::uint32_t end;
        bool leading;
        bool trailing;
        std::size_t window_chars;
    };
    // The filler may take several bytes, so n and at count characters, not bytes.
    auto line_with = [](std::size_t n, std::size_t at, std::string_view filler = "x") {
        std::string line;
        for (std::size_t i = 0; i < n; ++i)
            line += i == at ? std::string("Q") : std::string(filler);
        return line;
    };
    const std::string astral = "😀 and q";  // U+1F600 takes two UTF-16 units
    // The window is 160 characters, starting 80 before the match and shifted to stay inside the
    // line. With Q at 200 of 300 it covers 120 to 280, so the match is at 80, plus one for the
    // ellipsis: 81. With Q at 290 it moves back to 140, which gives 1 + 150. For aa bb the
    // leftmost match counts, bb at 4.
    const Case cases[] = {
        {line_with(300, 200), "q", 81, 82, true, true, 160},
        {line_with(300, 290), "q", 1 + 150, 1 + 151, true, false, 160},
        {line_with(170, 10), "q", 10, 11, false, true, 160},
        {line_with(160, 159), "q", 159, 160, false, false, 160},
        {"xxxxbbxxxxaa", "aa bb", 4, 6, false, false, 12},
        {astral, "q", 7, 8, false, false, 7},
        {line_with(300, 200, "é"), "q", 81, 82, true, true, 160},
    };
    for (const Case& c : cases) {
        const NoteMatchTotals totals = match(c.query, c.line);
        ASSERT_EQ(totals.line_hits.size(), 1u) << c.line;
        const SearchHit& hit = totals.line_hits[0].second;
        EXPECT_EQ(hit.start, c.start) << c.line;
        EXPECT_EQ(hit.end, c.end) << c.line;
        std::string_view snippet = hit.snippet;
        EXPECT_EQ(snippet.starts_with("…"), c.leading) << c.line;
        EXPECT_EQ(snippet.ends_with("…"), c.trailing) << c.line;
        // The ellipsis takes three bytes in UTF-8, so this cuts one whole character.
        if (c.leading) snippet.remove_prefix(3);
        if (c.trailing) snippet.remove_suffix(3);
        EXPECT_EQ(utf8_to_u32_lossy(snippet).size(), c.window_chars) << c.line;
    }
}

TEST(SearchLines, RowsStopAtTwelveButLinesStillCount) {
    std::string content;
    for (int i = 0; i < 14; ++i) content += "# term\n";
    // Rows stop at the cap, yet the score is 14 * 20 = 280, so it does not depend on how many rows
    // were kept.
    const NoteMatchTotals totals = match("term", content);
    EXPECT_EQ(totals.line_hits.size(), MAX_LINE_HITS_COLLECTED);
    EXPECT_EQ(totals.hit_count, 14u);
    EXPECT_EQ(totals.line_score, 14u * 20);
}

// Writes each hit as path, kind, line and score, such as Plan.md title 1 s150, keeping the order
// so that ranking is checked too.
std::vector<std::string> describe(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const SearchHit& h : hits)
        out.push_back(h.rel + " " + h.kind + " " + std::to_string(h.line) + " s" +
                      std::to_string(h.score));
    return out;
}

// The word-at-a-time fold must equal the per-code-point fold of lowercase_terms, whatever
// mixes of ASCII runs, other scripts and carriage returns a note holds.
TEST(SearchFold, WordFoldEqualsTheCodePointFold) {
    // Some folds change the byte length: four U+023A take 8 bytes and lower to 12, while U+212A
    // takes three and lowers to one. The output cannot be sized from the input alone.
    const std::string_view cases[] = {
        "",
        "PLAIN ASCII TEXT THAT IS LONGER THAN EIGHT BYTES, WITH [BRACKETS] @ AND `TICKS`",
        "Caf\u00C9 MERIDIAN \u00DCBER Stra\u00DFe \u0130STANBUL \u0391\u0398\u0397\u039D\u0391 "
        "\u041F\u0420\u0418\u0412\u0415\u0422 \u65E5\u672C\u8A9E \U0001F680 DONE",
        "\u023A\u023A\u023A\u023A",  // lowers to three bytes from two
        "\u212A\u212Aelvin KELVIN",  // lowers to ASCII
        "LINE ONE\r\nLINE\rTWO\r\r\n\u00C9\rX\rABCDEFGHIJKLMNOP\r",
        "\U00010400\U00010401 DESERET",  // supplementary letters with lower cases
    };
    for (const std::string_view text : cases) {
        for (const bool drop_cr : {false, true}) {
            std::string expected;
            for (const char32_t c : lowercase_terms(text))
                if (!(drop_cr && c == U'\r')) append_utf8(expected, c);
            // Filled beforehand so that the test fails if fold_utf8 appends, or leaves the buffer
            // alone when the text is empty.
            std::string folded = "left over from the last note";
            fold_utf8(text, folded, drop_cr);
            EXPECT_EQ(folded, expected) << text << (drop_cr ? " (carriage returns dropped)" : "");
        }
    }
}

// The same rows whether a line is ASCII, holds other scripts, or has a match right beside a
// multi-byte character: case folding of non-ASCII letters, matches straddling non-ASCII bytes.
TEST(SearchLines, MatchesInMixedScripts) {
    struct Case {
        std::string_view query;
        std::string_view content;
        std::uint32_t start;  // UTF-16 offsets of the first row
        std::uint32_t end;
    };
    // Offsets count UTF-16 units of the composed line. In café MERIDIAN the é is one unit though
    // two bytes, so the match starts at 5; the rocket is two units, so the word after it spans 2
    // to 10.
    const Case cases[] = {
        {"meridian", "plain line with Meridian in it", 16, 24},
        {"meridian", "caf\u00E9 MERIDIAN", 5, 13},
        {"meridian", "\U0001F680Meridian\U0001F680", 2, 10},
        {"\u00E9cole", "\u00C9COLE and \u00E9cole", 0, 5},
        {"caf\u00E9", "CAFE\u0301 counts once composed", 0, 4},
        {"\u00FCber", "\u00DCBER alles", 0, 4},
        {"istanbul", "\u0130stanbul", 0, 8},
        {"\u03B1\u03B8\u03B7\u03BD\u03B1", "\u0391\u0398\u0397\u039D\u0391 city", 0, 5},
        {"\u65E5\u672C", "\u8A9E\u65E5\u672C\u8A9E", 1, 3},
        {"x\u00E9y", "ax\u00C9yb", 1, 4},
        {"kelvin", "\u212Aelvin scale", 0, 6},
    };
    for (const Case& c : cases) {
        // NFC first, as search does before matching.
        const std::string content = unicode::nfc(c.content);
        const NoteMatchTotals totals = match(c.query, content);
        ASSERT_EQ(totals.line_hits.size(), 1u) << c.query << " in " << c.content;
        const SearchHit& hit = totals.line_hits[0].second;
        EXPECT_EQ(hit.start, c.start) << c.query << " in " << c.content;
        EXPECT_EQ(hit.end, c.end) << c.query << " in " << c.content;
    }
    EXPECT_THAT(match("meridian", "meri\u00E9dian MERIDIA\u00C9N").line_hits, IsEmpty());
}

// The search in the bytes as read finds an ASCII term where the fold has it: letters in either
// case, other bytes as they are, at every offset around the sixteen-byte steps.
TEST(SearchFold, AsciiSearchFindsWhatTheFoldHas) {
    const auto lowered = [](std::string text) {
        for (char& c : text) c = ascii_lower(c);
        return text;
    };
    for (const std::size_t length : {40, 57, 90})
        for (const std::string_view needle : {"m", "`a", "[meridian]", "a@b{c}d`e~f^g_h|i"}) {
            for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                std::string written(length, '.');
                // Letters at even places of the needle become capitals, so [meridian] is written
                // as [mErIdIaN].
                for (std::size_t k = 0; k < needle.size(); ++k)
                    written[at + k] = (k % 2 == 0 && needle[k] >= 'a' && needle[k] <= 'z')
                                          ? static_cast<char>(needle[k] - ('a' - 'A'))
                                          : needle[k];
                EXPECT_EQ(find_ascii_nocase(written, needle), at) << needle << " at " << at;
                EXPECT_EQ(find_ascii_nocase(written, needle), lowered(written).find(needle));
                // A byte one bit away from a letter is not that letter, nor are bytes above ASCII.
                for (const char other : {'@', '`', '\xC1', '\xE1', '{', '['}) {
                    std::string changed = written;
                    // Everything before the last byte still matches, so a search that did not
                    // compare the final byte would report a false hit.
                    changed[at + needle.size() - 1] = other;
                    EXPECT_EQ(find_ascii_nocase(changed, needle), lowered(changed).find(needle))
                        << needle << " at " << at << " ending in " << other;
                }
            }
        }
    EXPECT_EQ(find_ascii_nocase("short", "longer needle"), std::string_view::npos);
    EXPECT_EQ(find_ascii_nocase("", "a"), std::string_view::npos);

    // kept means the non-ASCII characters stay non-ASCII when folded, so searching the bytes is
    // enough; dotted_i marks U+0130, which folds to a plain i. Carriage returns, the Kelvin sign,
    // combining accents and malformed bytes give unknown, while a well-formed U+FFFD is kept.
    const std::pair<std::string_view, AsciiFold> texts[] = {
        {"", AsciiFold::kept},
        {"plain text", AsciiFold::kept},
        {"caf\u00E9 \u00DCber \U0001F680 \u65E5\u672C \uFFFD", AsciiFold::kept},
        {"\u0130stanbul", AsciiFold::dotted_i},
        {"line\r\n", AsciiFold::unknown},
        {"\u212Aelvin", AsciiFold::unknown},
        {"cafe\u0301", AsciiFold::unknown},
        {"\xFF", AsciiFold::unknown},
        {"\xC3", AsciiFold::unknown},
    };
    for (const auto& [text, fold] : texts) {
        EXPECT_EQ(ascii_fold_of(text), fold) << text;
        // The same after runs of ASCII of every length around the 16 and 32-byte steps.
        for (std::size_t run = 1; run <= 70; ++run) {
            const std::string padded =
                std::string(run, 'a') + std::string(text) + std::string(run, 'b');
            EXPECT_EQ(ascii_fold_of(padded), fold) << run << " + " << text;
        }
    }
}

// What the search in the bytes relies on: a code point that the check lets through is folded
// to one that is not ASCII, whichever it is.
TEST(SearchFold, CodePointsLetThroughFoldOutsideAscii) {
    std::string text;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text.clear();
        append_utf8(text, c);
        const AsciiFold fold = ascii_fold_of(text);
        if (fold == AsciiFold::unknown) continue;
        const FoldedText folded = lowercase_terms(text);
        ASSERT_EQ(folded.size(), 1u) << std::hex << static_cast<std::uint32_t>(c);
        // This holds both ways: a code point marked dotted_i must fold to ASCII, and one marked
        // kept must not.
        EXPECT_EQ(folded[0] < 0x80, fold == AsciiFold::dotted_i)
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

// Notes that can give no row are passed over before any folding; these are the notes where
// the bytes as read and the fold differ, and they give the rows the fold gives.
TEST(SearchVault, RowsWhereTheTextAsReadAndItsFoldDiffer) {
    TempFolder vault;
    put(vault, "dotted.md", "\u0130STANBUL and meridian");
    put(vault, "composed.md", "I\u0307stanbul");
    put(vault, "scale.md", "\u212Aelvin scale");
    put(vault, "returns.md", "meri\rdian\r\nnext line\r\n");
    put(vault, "accent.md", "cafe\u0301 MERIDIAN");
    // Not valid UTF-8, so its text gives no rows, even for the plain ASCII words it holds.
    put(vault, "broken.md", "\xFF meridian istanbul");
    put(vault, "R\u00E9union.md", "nothing \u0130 here");
    put(vault, "\u0130ndex.md", "nothing here either");
    put(vault, "both.md", "MER\u0130D\u0130AN");
    // Holds the letters of meridian in order but split by spaces, so it must not match.
    put(vault, "apart.md", "mer\u0130 d\u0130an \u0130");
    put(vault, "ends.md", "\u0130x and x\u0130");
    age(vault, "dotted.md", 80);
    age(vault, "composed.md", 70);
    age(vault, "scale.md", 60);
    age(vault, "returns.md", 50);
    age(vault, "accent.md", 40);
    age(vault, "broken.md", 30);
    age(vault, "R\u00E9union.md", 20);
    const auto rows = [&](std::string_view query) {
        return describe(search_vault(vault.path(), query, std::nullopt, std::nullopt));
    };
    EXPECT_THAT(rows("istanbul"), ElementsAre("composed.md body 1 s1", "dotted.md body 1 s1"));
    // All score 1, so the newest comes first: both.md was not aged, the others by 40, 50 and 80
    // seconds. returns.md matches because the carriage return inside the word is dropped.
    EXPECT_THAT(rows("meridian"), ElementsAre("both.md body 1 s1", "accent.md body 1 s1",
                                              "returns.md body 1 s1", "dotted.md body 1 s1"));
    EXPECT_THAT(rows("ix"), ElementsAre("ends.md body 1 s1"));
    EXPECT_THAT(rows("xi"), ElementsAre("ends.md body 1 s1"));
    EXPECT_THAT(rows("ixi"), IsEmpty());
    // The row's text is the line without its carriage returns, though the next line reused
    // the buffer that held it.
    const auto found = search_vault(vault.path(), "meridian", std::nullopt, std::nullopt);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2].snippet, "meridian");
    EXPECT_EQ(found[3].snippet, "\u0130STANBUL and meridian");
    EXPECT_THAT(rows("istanbul meridian"), ElementsAre("dotted.md body 1 s2"));
    EXPECT_THAT(rows("kelvin"), ElementsAre("scale.md body 1 s1"));
    EXPECT_THAT(rows("cafe"), IsEmpty());
    EXPECT_THAT(rows("caf\u00E9"), ElementsAre("accent.md body 1 s1"));
    // union is in the title and here in the text: 50 for a match on part of the title plus 1 for
    // the body hit. Both rows carry the note's total.
    EXPECT_THAT(rows("union here"),
                ElementsAre("R\u00E9union.md title 1 s51", "R\u00E9union.md body 1 s51"));
    EXPECT_THAT(rows("INDEX"), ElementsAre("\u0130ndex.md title 1 s150"));
    EXPECT_THAT(rows("index here"),
                ElementsAre("\u0130ndex.md title 1 s51", "\u0130ndex.md body 1 s51"));
}

// A note longer than the first buffer is read whole up to the size limit, in a sub-folder
// or at the root.
TEST(SearchVault, ReadsNotesUpToTheSizeLimit) {
    TempFolder vault;
    const std::string tail = "\nmeridian";
    // The tail is nine bytes, so this note is exactly MAX_SEARCH_NOTE_BYTES long and the next one
    // byte longer, which must give no row. The word comes last, so a read cut short would miss it.
    put(vault, "a/b/at limit.md", std::string(MAX_SEARCH_NOTE_BYTES - tail.size(), 'y') + tail);
    put(vault, "a/over limit.md", std::string(MAX_SEARCH_NOTE_BYTES + 1 - tail.size(), 'y') + tail);
    put(vault, "long.md", std::string(40'000, 'z') + tail);
    age(vault, "a/b/at limit.md", 10);
    EXPECT_THAT(describe(search_vault(vault.path(), "meridian", std::nullopt, std::nullopt)),
                ElementsAre("long.md body 2 s1", "a/b/at limit.md body 2 s1"));
}

TEST(SearchVault, ScoresRowsAndOrder) {
    TempFolder vault;
    put(vault, "Plan.md", "nothing here");
    put(vault, "Notes/Weekly plan.md", "# plan\nplan one\nbody\nplan two\nplan three\nplan four");
    put(vault, "Other.md", "a plan inside");
    put(vault, "Older.md", "a plan inside");
    // This note and the next two hold the term but must give no rows: another extension, a hidden
    // folder and the attachments folder.
    put(vault, "Plan.markdown", "plan");
    put(vault, ".hidden/plan.md", "plan");
    put(vault, "attachments/plan.md", "plan");
    // Five bytes over the limit, so the plan at its end gives no row; its title still counts, as
    // the search for big shows.
    put(vault, "Big.md", std::string(MAX_SEARCH_NOTE_BYTES, 'p') + " plan");
    put(vault, "Broken plan.md", "\xFF plan");
    age(vault, "Older.md", 100);
    age(vault, "Big.md", 200);
    age(vault, "Broken plan.md", 300);

    // The exact title scores 150; the weekly note 50 + 20 (heading) + 5 hits; one match is 1.
    const auto hits = search_vault(vault.path(), "  PLAN ", std::nullopt, std::nullopt);
    // Score comes before time: Broken plan.md is the oldest note yet precedes Other.md. Five lines
    // of the weekly note match and count in its score, but three get rows, the heading first.
    EXPECT_THAT(describe(hits),
                ElementsAre("Plan.md title 1 s150", "Notes/Weekly plan.md title 1 s75",
                            "Notes/Weekly plan.md heading 1 s75", "Notes/Weekly plan.md body 2 s75",
                            "Notes/Weekly plan.md body 4 s75", "Broken plan.md title 1 s50",
                            "Other.md body 1 s1", "Older.md body 1 s1"));
    EXPECT_EQ(hits[0].snippet, "Plan.md");
    EXPECT_EQ(hits[0].start, 0u);
    EXPECT_EQ(hits[0].end, 4u);
    EXPECT_EQ(hits[1].folder_rel, "Notes");
    EXPECT_EQ(hits[1].start, 7u);
    EXPECT_EQ(hits[2].snippet, "# plan");
    EXPECT_EQ(hits[2].start, 2u);

    EXPECT_THAT(describe(search_vault(vault.path(), "big", std::nullopt, std::nullopt)),
                ElementsAre("Big.md title 1 s150"));
    // A limit of 0 still gives one row. The limit counts rows, not notes, so 3 cuts the weekly
    // note's rows short.
    EXPECT_EQ(search_vault(vault.path(), "plan", 0, std::nullopt).size(), 1u);
    EXPECT_EQ(search_vault(vault.path(), "plan", 3, std::nullopt).size(), 3u);
    // Without a term to look for there are no rows; an exclusion alone does not list the other
    // notes.
    for (std::string_view empty : {"", "   ", "-plan", "- -x"})
        EXPECT_THAT(search_vault(vault.path(), empty, std::nullopt, std::nullopt), IsEmpty());
    // Every term must be found, in the title or the text.
    EXPECT_THAT(describe(search_vault(vault.path(), "weekly three", std::nullopt, std::nullopt)),
                ElementsAre("Notes/Weekly plan.md title 1 s51", "Notes/Weekly plan.md body 5 s51"));
    EXPECT_THAT(search_vault(vault.path(), "plan -inside -nothing -weekly -big -broken",
                             std::nullopt, std::nullopt),
                IsEmpty());
}

TEST(SearchVault, FiltersByTagAndFolder) {
    TempFolder vault;
    put(vault, "Work/2024/a.md", "#project text");
    put(vault, "Workshop/b.md", "#project text");
    put(vault, "c.md", "#project/alpha text");
    put(vault, "d.md", "#projects text");
    put(vault, "Big.md", "#project " + std::string(MAX_SEARCH_NOTE_BYTES, 'x'));
    age(vault, "Work/2024/a.md", 50);
    age(vault, "Workshop/b.md", 100);

    // The hash and the capital in the filter are ignored. The nested tag project/alpha belongs to
    // project, while projects is a different tag. With no text term a note gets a title row with
    // score 0 and an empty range.
    const auto tagged = search_vault(vault.path(), "tag:#Project", std::nullopt, std::nullopt);
    EXPECT_THAT(describe(tagged), ElementsAre("c.md title 1 s0", "Work/2024/a.md title 1 s0",
                                              "Workshop/b.md title 1 s0"));
    EXPECT_EQ(tagged[0].snippet, "c.md");
    EXPECT_EQ(tagged[0].end, 0u);
    // The folder is matched by whole name in either case: work takes in Work and its sub-folders
    // but not Workshop.
    EXPECT_THAT(describe(search_vault(vault.path(), "in:work text", std::nullopt, std::nullopt)),
                ElementsAre("Work/2024/a.md body 1 s1"));
    EXPECT_THAT(
        describe(search_vault(vault.path(), "-in:work tag:project", std::nullopt, std::nullopt)),
        ElementsAre("c.md title 1 s0", "Workshop/b.md title 1 s0"));
    EXPECT_THAT(describe(search_vault(vault.path(), "text -tag:project/alpha -tag:projects",
                                      std::nullopt, std::nullopt)),
                ElementsAre("Work/2024/a.md body 1 s1", "Workshop/b.md body 1 s1"));
    // Candidates from the index: back-slashes read as "/", vanished notes match by title only.
    EXPECT_THAT(describe(search_vault(vault.path(), "text", std::nullopt,
                                      Strings{"Work\\2024\\a.md", "gone text.md"})),
                ElementsAre("gone text.md title 1 s50", "Work/2024/a.md body 1 s1"));
}

TEST(SearchVault, ANewerSearchStopsARunningOne) {
    TempFolder vault;
    // The first 31 candidates are pipes, so the search cannot pass them until the test has
    // started a newer search; the check before candidate 31 then sees it.
    Strings rels;
    for (int i = 0; i < 64; ++i) {
        rels.push_back("n" + std::to_string(i) + ".md");
        if (i < 31) {
            // Opening a pipe for reading blocks until a writer opens it, which holds the search at
            // each of these candidates.
            ASSERT_EQ(::mkfifo((vault / rels.back()).c_str(), 0600), 0);
        } else {
            put(vault, rels.back(), "word");
        }
    }
    // Starts with one row, so that an empty list afterwards proves the stopped search returned and
    // gave nothing.
    std::vector<SearchHit> hits{SearchHit{}};
    std::jthread running([&] { hits = search_vault(vault.path(), "word", 500, rels); });
    // Once the search reads the first pipe it has taken its generation; then a newer one starts.
    for (int i = 0; i < 31; ++i) {
        // Blocks until the search has opened this pipe for reading. On the first pipe the
        // generation is raised while the search still waits for data; closing then gives it end of
        // file and lets it go on.
        const int fd = ::open((vault / rels[i]).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        if (i == 0) SEARCH_GENERATION.fetch_add(1);
        ::close(fd);
    }
    running.join();
    EXPECT_THAT(hits, IsEmpty());
    // The pipes have no writer any more, so the second search would hang on them. It must find the
    // 33 ordinary files, which shows that a stopped search does not hinder a later one.
    for (int i = 0; i < 31; ++i) fs::remove(vault / rels[i]);
    EXPECT_EQ(search_vault(vault.path(), "word", 500, rels).size(), 64u - 31u);
}

// Sets the root alone; nullopt stands for no open vault. The callback keeps its own copy because
// it outlives this call.
VaultServices services_at(std::optional<fs::path> root) {
    return VaultServices{.current_root = [root] { return root; }};
}

TEST(SearchCommand, ArgumentsAndReply) {
    TempFolder vault;
    put(vault, "Tagged.md", "#alpha hello");
    auto handle = std::make_shared<IndexState>();
    const Command command = search_vault_command(handle);
    auto run = [&](std::string_view args, std::optional<fs::path> root) {
        return testing::run(std::span(&command, 1), "search_vault_cmd", services_at(root),
                            std::string(args));
    };
    EXPECT_EQ(run(R"({"query":"hello","limit":null})", vault.path()),
              R"([{"rel":"Tagged.md","name":"Tagged.md","folderRel":"","line":1,"start":7,)"
              R"("end":12,"snippet":"#alpha hello","kind":"body","score":1}])");
    // Tag filters take their candidates from the index, which is empty until built.
    EXPECT_EQ(run(R"({"query":"tag:alpha"})", vault.path()), "[]");
    {
        // The index is built under its mutex, and the scope ends here so that the lock is not held
        // while the command runs.
        std::lock_guard lock(handle->mutex);
        ASSERT_TRUE(index_build(current_index(*handle), vault.path()));
    }
    EXPECT_EQ(run(R"({"query":"tag:alpha"})", vault.path()),
              R"([{"rel":"Tagged.md","name":"Tagged.md","folderRel":"","line":1,"start":0,)"
              R"("end":0,"snippet":"Tagged.md","kind":"title","score":0}])");

    // A call that is turned down must not count as a newer search, or it would stop the one that
    // is running.
    const std::uint64_t before = SEARCH_GENERATION.load();
    for (std::string_view bad : {R"({})", R"({"query":"a","limit":-1})",
                                 R"({"query":"a","limit":2.5})", R"({"query":"a","limit":"5"})"}) {
        const auto failed = run(bad, vault.path());
        ASSERT_FALSE(failed) << bad;
        EXPECT_TRUE(std::holds_alternative<InvalidArgs>(failed.error())) << bad;
    }
    const auto no_vault = run(R"({"query":"a"})", std::nullopt);
    ASSERT_FALSE(no_vault);
    EXPECT_EQ(std::get<CoreError>(no_vault.error()).kind, ErrorKind::NoVault);
    EXPECT_EQ(SEARCH_GENERATION.load(), before);
}

}  // namespace
}  // namespace korvane
