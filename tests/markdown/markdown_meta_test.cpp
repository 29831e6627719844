/*
 * Checks how a note's text becomes its index entry. The tests start with front matter, which is
 * split off, read and rewritten, go on to the cleaning that blanks out code and comments, and then
 * to the tags, links, headings, tasks and words read from the body. The last tests run
 * extract_note_meta, which brings these parts together in one IndexEntry. Most are tables of input
 * and exact result, so the expected strings, down to their blanks and line breaks, are the rules
 * to keep.
 */
#include "markdown/markdown_meta.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// The targets of the note's links, each checked to be of `kind`.
Strings link_targets(std::string_view body, std::string_view kind) {
    Strings targets;
    for (const NoteLink& link : note_links(body)) {
        EXPECT_EQ(link_kind_name(link.kind), kind) << body;
        targets.push_back(link.target);
    }
    return targets;
}

TEST(FrontMatterSplit, FindsBlockAndBody) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> front_matter;
        std::string_view body;
    };
    // The opening fence must be exact, so a trailing blank after it leaves the whole text as body,
    // as does a missing closing line. An empty block gives an empty string, not nullopt. A byte
    // order mark is left out of the body even when there is no block.
    const Case cases[] = {
        {"---\ntitle: A\n---\nBody", "title: A", "Body"},
        {"---\r\ntitle: A\r\n---\r\nBody", "title: A", "Body"},
        {"\xEF\xBB\xBF---\ntitle: A\n---\nBody", "title: A", "Body"},
        {"---\na: 1\n...\nBody", "a: 1", "Body"},
        {"---\n---\nBody", "", "Body"},
        {"---\na: 1\n---", "a: 1", ""},
        {"--- \na: 1\n---\nBody", std::nullopt, "--- \na: 1\n---\nBody"},
        {"---\na: 1\n --- \nBody", std::nullopt, "---\na: 1\n --- \nBody"},
        {"\xEF\xBB\xBFplain", std::nullopt, "plain"},
        {"---\nunclosed", std::nullopt, "---\nunclosed"},
    };
    for (const Case& c : cases) {
        const FrontMatterSplit split = split_front_matter(c.text);
        EXPECT_EQ(split.front_matter, c.front_matter) << c.text;
        EXPECT_EQ(split.body, c.body) << c.text;
    }
}

TEST(FrontMatterValue, MatchesKeyLinesAndUnquotes) {
    struct Case {
        std::string_view front_matter;
        std::string_view key;
        std::optional<std::string> value;
    };
    // A key must start its line and match in case, though blanks may stand before the colon. One
    // pair of matching quotes is removed and what is inside stays as written, so the doubled quote
    // in it''s remains and blanks in quotes are kept.
    const Case cases[] = {
        {"title: A", "title", "A"},
        {"title : x", "title", "x"},
        {"titles: x", "title", std::nullopt},
        {"  title: x", "title", std::nullopt},
        {"Title: x", "title", std::nullopt},
        {"title:\r\ntitle: B", "title", std::nullopt},  // the first key line decides
        {"a: 1\r\ntitle:  Spaced \r\n", "title", "Spaced"},
        {"title: \"  Q  \"", "title", "  Q  "},
        {"title: 'x'", "title", "x"},
        {"title: \"", "title", "\""},
        {"title: 'it''s'", "title", "it''s"},
        {"title: ''", "title", ""},
        {"title: \"a'", "title", "\"a'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(front_matter_value(c.front_matter, c.key), c.value) << c.front_matter;
    // Read together in one pass, each key still gets the value of the first line that has it.
    const std::string_view keys[] = {"title", "cover", "coverY", "a"};
    for (const Case& c : cases) {
        std::optional<std::string> values[std::size(keys)];
        values[1] = "stale";  // a value left from before is replaced
        front_matter_values(c.front_matter, keys, values);
        for (std::size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(values[i], front_matter_value(c.front_matter, keys[i]))
                << c.front_matter << " " << keys[i];
    }
    // coverY comes before cover, so matching by prefix would give cover the value 7. The second
    // cover line is ignored, and the empty first a line hides the later a: 2.
    const std::string_view front = "coverY: 7\ncover :  c.png\ncover: other\na:\na: 2";
    std::optional<std::string> values[std::size(keys)];
    front_matter_values(front, keys, values);
    EXPECT_EQ(values[0], std::nullopt);
    EXPECT_EQ(values[1], "c.png");
    EXPECT_EQ(values[2], "7");
    EXPECT_EQ(values[3], std::nullopt);
}

TEST(FrontMatterScalar, PlainOrQuoted) {
    // A value is quoted when written plain it could be read as something else: true, yes and no in
    // small letters, a colon or hash after or before a blank, an empty string, a trailing blank.
    // Yes and 2024 stay plain. Backslashes and quotes are escaped inside the quotes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc-123", "abc-123"}, {"2024", "2024"},
        {"Yes", "Yes"},         {"café (v2)/x_y.z", "café (v2)/x_y.z"},
        {"yes", "\"yes\""},     {"true", "\"true\""},
        {"no", "\"no\""},       {"a: b", "\"a: b\""},
        {"a #b", "\"a #b\""},   {"trailing ", "\"trailing \""},
        {"#tag", "\"#tag\""},   {"", "\"\""},
        {"-lead", "\"-lead\""}, {"C:\\x \"q\"", "\"C:\\\\x \\\"q\\\"\""},
    };
    for (const auto& [value, written] : cases) EXPECT_EQ(front_matter_scalar(value), written);
}

TEST(FrontMatterRender, Block) {
    EXPECT_EQ(render_frontmatter_block("\n", {"id: a", "tags: x"}), "---\nid: a\ntags: x\n---\n");
    EXPECT_EQ(render_frontmatter_block("\r\n", {}), "---\r\n---\r\n");
}

TEST(FrontMatterUpdate, SetsAndRemovesKeys) {
    struct Case {
        std::string_view text;
        std::string_view key;
        std::optional<std::string_view> value;
        std::string_view result;
    };
    // Has an indented and an unindented list item under one key: setting id must leave both, while
    // setting tags must replace both.
    const std::string_view list_block = "---\ntags:\n  - a\n- b\nid: old\n---\nBody";
    // A value of nullopt removes the key. A new block takes the note's line ending and is followed
    // by a blank line; an empty block does not count as one, so the new block goes above it.
    // Replacing a value drops its continuation lines up to the first blank line. Removing the last
    // key takes the fences and the following blank line too.
    const Case cases[] = {
        // New block on top of a note without one.
        {"Body", "id", "x", "---\nid: x\n---\n\nBody"},
        {"Line\r\nBody", "id", "x", "---\r\nid: x\r\n---\r\n\r\nLine\r\nBody"},
        {"---\n---\nBody", "id", "x", "---\nid: x\n---\n\n---\n---\nBody"},
        {"---\na: 1\n --- \nBody", "id", "x", "---\nid: x\n---\n\n---\na: 1\n --- \nBody"},
        {"\xEF\xBB\xBF"
         "Body",
         "id", "x", "\xEF\xBB\xBF---\nid: x\n---\n\nBody"},
        // Replace and append inside a block; other lines keep their place.
        {"---\nid: old\ntitle: T\n---\nBody", "id", "new", "---\nid: new\ntitle: T\n---\nBody"},
        {"---\ntitle: T\n---\nBody", "id", "yes", "---\ntitle: T\nid: \"yes\"\n---\nBody"},
        {list_block, "id", "n", "---\ntags:\n  - a\n- b\nid: n\n---\nBody"},
        {list_block, "tags", "t", "---\ntags: t\nid: old\n---\nBody"},
        {"---\nk: v\n  more\n\n  after\n---\n", "k", "w", "---\nk: w\n\n  after\n---\n"},
        // Lenient fences: trailing blanks, a "..." closing line (rewritten as "---").
        {"--- \na: 1\n... \r\nBody", "b", "2", "---\r\na: 1\r\nb: 2\r\n---\r\nBody"},
        // Separator from the block, not the body.
        {"---\na: 1\n---\nB\r\nC\r\n", "b", "2", "---\na: 1\nb: 2\n---\nB\r\nC\r\n"},
        {"---\r\na: 1\r\n---\nB", "b", "2", "---\r\na: 1\r\nb: 2\r\n---\r\nB"},
        {"\xEF\xBB\xBF---\na: 1\n---\nB", "a", "2", "\xEF\xBB\xBF---\na: 2\n---\nB"},
        // Removal.
        {"---\nid: x\n---\n\nBody", "id", std::nullopt, "Body"},
        {"---\nid: x\n---\nBody", "id", std::nullopt, "Body"},
        {"---\r\nid: x\r\n---\r\n\r\nBody", "id", std::nullopt, "Body"},
        {"---\nid: x\n\ntitle: T\n---\nB", "id", std::nullopt, "---\n\ntitle: T\n---\nB"},
        {"---\ntags:\n- a\n---\nB", "tags", std::nullopt, "---\n- a\n---\nB"},
        {"\xEF\xBB\xBF---\nid: x\n---\nB", "id", std::nullopt,
         "\xEF\xBB\xBF"
         "B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_front_matter(c.text, c.key, c.value), c.result) << c.text;
}

TEST(FrontMatterUpdate, UnchangedInputComesBackWhole) {
    // Removing a key that is not there must return the text byte for byte. An opening fence with a
    // trailing blank and a closing ... stay as they are, though a real update rewrites both.
    for (const std::string_view text :
         {"Body",
          "\xEF\xBB\xBF"
          "Body",
          "--- \na: 1\n...\nB", "---\n---\nB", "\xEF\xBB\xBF---\na: 1\n---\nB"})
        EXPECT_EQ(update_front_matter(text, "missing", std::nullopt), text);
}

TEST(TextCleaning, FencedCode) {
    const std::string_view js = "```js\nlet a;\n```\ntext";
    EXPECT_EQ(strip_fenced_code(js), "\n\n\ntext");
    EXPECT_EQ(prose_text(js), "\n\n\ntext");

    // Fenced lines become empty lines. The block opens with four tildes, so neither ``` nor three
    // tildes close it, but five do. A fence with a word after it, as in the next check, does not
    // close a block either.
    const std::string_view tildes = "~~~~\n```\n~~~\n~~~~~\nafter";
    EXPECT_EQ(strip_fenced_code(tildes), "\n\n\n\nafter");
    EXPECT_EQ(strip_fenced_code("```\ncode\n``` js\nstill\n```   \nout"), "\n\n\n\n\nout");
    EXPECT_EQ(strip_fenced_code("      ```\ncode\n```\nout"), "\n\n\nout");
    EXPECT_EQ(strip_fenced_code("``\nnot a fence"), "``\nnot a fence");
    EXPECT_EQ(strip_fenced_code("```\nunclosed\nend"), "\n\n");

    EXPECT_EQ(fence_marker("~~~x"), (std::optional<FenceMarker>{{'~', 3}}));
    EXPECT_FALSE(fence_marker("a```").has_value());
}

TEST(TextCleaning, ProseIndentedCodeAndInlineCode) {
    // Indented lines are code after a blank line or at the start, but not when they continue a
    // paragraph or list item. Inline code turns into one space for each character, not byte: `é`
    // gives three. An unclosed backtick blanks the rest of its line, so a `b becomes a and three
    // spaces.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"para\n    indented", "para\n    indented"},
        {"para\n\n    code\n    more\ntext", "para\n\n\n\ntext"},
        {"\tcode at start", ""},
        {"- item\n\n    code", "- item\n\n"},
        {"- item\n    continued", "- item\n    continued"},
        {"1. item\n    continued", "1. item\n    continued"},
        {"a `b` c", "a     c"},
        {"a `b\nc", "a   \nc"},
        {"x `é` y", "x     y"},
        {"   \r\nz", "\nz"},
        {"```\n- a\n```\n    after fence", "\n\n\n    after fence"},
    };
    for (const auto& [text, prose] : cases) EXPECT_EQ(prose_text(text), prose) << text;
}

TEST(TextCleaning, Comments) {
    // A whole comment becomes one space, even across lines, so line numbers do not survive. An
    // unclosed comment runs to the end. Whichever mark opens first decides: in the case with both,
    // %% closes the comment and the later --> stays as text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"x<!-- note -->y", "x y"},
        {"x %%hidden%% y", "x   y"},
        {"x <!-- open", "x  "},
        {"x %% open", "x  "},
        {"a <!-- c1 --> b %% c2 %% d", "a   b   d"},
        {"a %% <!-- %% b --> c", "a   b --> c"},
        {"l1<!--\nl2\n-->l3", "l1 l3"},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_comments(text), stripped) << text;
}

TEST(Tags, FrontMatterForms) {
    struct Case {
        std::string_view front_matter;
        Strings tags;
    };
    // Tags are lowered, composed and freed of repeats: A and a give one tag, and e with a
    // combining accent becomes é. A blank line ends a list, and a value without brackets is one
    // tag even with a space in it. The nested quotes come off in two layers, leaving the blanks
    // inside.
    const Case cases[] = {
        {"tags: [Alpha, beta]", {"alpha", "beta"}},
        {"tags:\n  - one\n  -two\ntitle: x", {"one", "two"}},
        {"tags:\n- a\n\n- b", {"a"}},
        {"tags: a b", {"a b"}},
        {"tags: []", {}},
        {"tags: '#Work'", {"work"}},
        {"tags: [\"' x '\"]", {" x "}},
        {"tag: x\ntags: y", {"x"}},
        {"Tags: x", {}},
        {"tags: A, a, ΣΑΣ", {"a", "σας"}},
        {"tags: e\xCC\x81", {"\xC3\xA9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(front_matter_tags(c.front_matter), c.tags) << c.front_matter;
}

TEST(Tags, InlineTagRules) {
    struct Case {
        std::string_view body;
        Strings tags;
    };
    // Tags of digits alone are dropped, and so are those of three, six or eight hex digits, such
    // as #fff, #decade and #deadbeef; four, as in #abcd, stay. Maths and link targets hide tags,
    // but link text does not. Inline maths may cross one line break but not a blank line, and an
    // escaped dollar does not open it. A link left open on its line is no link, so its #t counts.
    const Case cases[] = {
        {"#project/alpha/ #- #a_b", {"project/alpha", "a_b"}},
        {"#2024 #2024-05 #fff #ABC #decade #deadbeef #abcd #café", {"2024-05", "abcd", "café"}},
        {"x#y (#a), #b; #c [#d] :#e", {"a", "b", "c", "e"}},
        {"# Title #t\n## #t\n##t\n#t at the start", {"t"}},
        {"`#t` and\n```\n#t\n```\n\n    #t\n<!-- #t -->%% #t %%", {}},
        {"$x #t$ $$\n#t\n$$ [x](#t) [a #u](y)", {"u"}},
        {"\\$5 and #t", {"t"}},
        {"$a\n\n#t$", {"t"}},
        {"$a\n#t$", {}},
        {"$$$$ #t", {"t"}},
        {"[x](a(#t)b) #u", {"u"}},
        {"[x](#t\n#u", {"t", "u"}},
        {"[a](b)#t\r\n#u [x](#v) #w\r\n[y](z) #k [q](r\r\n#m)", {"t", "u", "w", "k", "m"}},
        {"#Tag #tag #TAG", {"tag"}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_tags(c.body), c.tags) << c.body;
}

TEST(Tags, NoteTagsMergeFrontMatterFirst) {
    EXPECT_THAT(note_tags("---\ntags: [Alpha, beta]\n---\ntext #Gamma and #alpha"),
                ElementsAre("alpha", "beta", "gamma"));
    EXPECT_THAT(note_tags("no front matter #x"), ElementsAre("x"));
}

TEST(Links, WikiLinks) {
    struct Case {
        std::string_view body;
        Strings targets;
    };
    // The target is the trimmed part before # or the bar, so the four forms in the first case give
    // one target. A backslash before the bar is dropped with the alias. A link without a target
    // gives nothing, and of two openings on a line the inner one counts.
    const Case cases[] = {
        {"[[Note]] [[Note|alias]] [[Note#Part]] [[Note#Part|alias]]", {"Note"}},
        {"[[ Note ]] | [[Other\\|alias]] |", {"Note", "Other"}},
        {"![[picture.png]]", {"picture.png"}},
        {"[[#Part]] [[|x]]", {}},
        {"[[a\nb]]", {}},
        {"[[a [[b]]", {"b"}},
        {"`[[code]]` <!-- [[c]] -->\n```\n[[f]]\n```", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(link_targets(c.body, "wiki"), c.targets) << c.body;
}

TEST(Links, MarkdownLinks) {
    struct Case {
        std::string_view body;
        Strings targets;
    };
    // Targets are percent-decoded and lose their #part, title and angle brackets. %FF would not
    // decode to valid UTF-8, so it stays as written. Images, web addresses and other extensions
    // are left out, and .MD counts as .md.
    const Case cases[] = {
        {"[text](Other%20Note.md)", {"Other Note.md"}},
        {"[text](sub/Note.MD#part)", {"sub/Note.MD"}},
        {"[text](<My Note.md>)", {"My Note.md"}},
        {"[t](a.md \"Title here\") [u](b.md 'x')", {"a.md", "b.md"}},
        {"[text](a (1).md)", {"a (1).md"}},
        {"![picture](pic.md) [text](notes.txt) [w](https://x.org/a.md)", {}},
        {"![img](a.png) then [n](n.md)", {"n.md"}},
        {"[bad](%FF.md)", {"%FF.md"}},
        {"[open](a.md\n[x](b.md)", {"b.md"}},
        {"`[c](c.md)`", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(link_targets(c.body, "md"), c.targets) << c.body;
}

TEST(Links, KindsAndDuplicates) {
    // Wiki links come first although the Markdown link is earlier in the text. Repeats are dropped
    // within a kind, so the same target may appear once for each.
    EXPECT_THAT(
        note_links("[m](Note.md) [[Note.md]] [[Note.md]] [n](Note.md)"),
        ElementsAre(NoteLink{"Note.md", LinkKind::wiki}, NoteLink{"Note.md", LinkKind::md}));
}

TEST(Headings, AtxHeadingsOnly) {
    // One to six hashes and white space make a heading, even when indented. Closing hashes are
    // cut, also without a space before them, so Item# gives Item, and a heading left empty gives
    // nothing. Underlined titles do not count.
    EXPECT_THAT(note_headings("# Title\n###### Six\n####### Seven\n#Title\n## Title ##\n"
                              "## Item#\n# #\n   ## Indented\r\n```\n# code\n```\nSetext\n===\n"),
                ElementsAre(NoteHeading{1, "Title"}, NoteHeading{6, "Six"}, NoteHeading{2, "Title"},
                            NoteHeading{2, "Item"}, NoteHeading{2, "Indented"}));
    EXPECT_EQ(heading_from_line("#\tTab"), (NoteHeading{1, "Tab"}));
    EXPECT_EQ(heading_from_line("## \u3000 Wide \u00a0"), (NoteHeading{2, "Wide"}));
    EXPECT_FALSE(heading_from_line("###").has_value());
}

TEST(NoteMeta, TitleFromFrontMatterOrPath) {
    struct Case {
        std::string_view rel;
        std::string_view text;
        std::string_view title;
    };
    // The first heading never gives the title. A front matter title that is blank falls back to
    // the path, while blanks around real text in quotes are kept. A year/month/day path must be a
    // real date with full digits: 2024/02/29 is, but 2023/02/29 is not, so that note is titled 29.
    const Case cases[] = {
        {"Ideas.md", "# Big ideas", "Ideas"},
        {"a.md", "---\ntitle: ''\n---\n", "a"},
        {"a.md", "---\ntitle: \"  \"\n---\n", "a"},
        {"a.md", "---\ntitle: \" Keep \"\n---\n", " Keep "},
        {"Daily/2024-05-01.md", "", "2024-05-01"},
        {"Note.MD", "", "Note"},
        {".md", "", ""},
        {"Note.markdown", "", "Note.markdown"},
        // A daily note filed by year and month is titled by its whole date.
        {"Daily/2024/05/16.md", "# 2024-05-16\n", "2024-05-16"},
        {"2024/02/29.MD", "", "2024-02-29"},
        {"Daily/2024/05/16.md", "---\ntitle: Trip\n---\n", "Trip"},
        {"Daily/2023/02/29.md", "", "29"},
        {"Daily/2024/13/01.md", "", "01"},
        {"Daily/x2024/05/16.md", "", "16"},
        {"Daily/2024/5/16.md", "", "16"},
        {"Daily/2024/05/16.md.md", "", "16.md"},
    };
    for (const Case& c : cases) EXPECT_EQ(note_title(c.rel, c.text), c.title) << c.rel;
}

TEST(NoteMeta, DisplayKeys) {
    struct Case {
        std::string_view front_matter;
        std::optional<std::string> header_image;
        std::optional<std::uint32_t> cover_y;
        std::optional<bool> cover_grayscale;
        bool tasks_hidden;
    };
    // An empty cover still counts as set, so banner is not used in its place. coverY takes an
    // unsigned 32-bit number with an optional plus: 4294967295 fits, and one more gives no value.
    // coverGrayscale is true for the exact word true and false for other values; a missing key
    // gives nullopt.
    const Case cases[] = {
        {"cover: a.png\nbanner: b.png", "a.png", {}, {}, false},
        {"banner: b.png\nheaderImage: c.png", "b.png", {}, {}, false},
        {"cover: ''\nbanner: b.png", {}, {}, {}, false},
        {"coverY: 40\ncoverGrayscale: true", {}, 40, true, false},
        {"coverY: +7\ncoverGrayscale: yes", {}, 7, false, false},
        {"coverY: 4294967295\ncoverGrayscale: True", {}, 4294967295u, false, false},
        {"coverY: -5", {}, {}, {}, false},
        {"coverY: 1.5", {}, {}, {}, false},
        {"coverY: 4294967296", {}, {}, {}, false},
        {"coverY: +", {}, {}, {}, false},
        {"tasks: Hidden", {}, {}, {}, true},
        {"tasks: shown", {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        const std::string text = "---\n" + std::string(c.front_matter) + "\n---\nBody";
        const IndexEntry entry = extract_note_meta("n.md", text, 0, text.size());
        EXPECT_EQ(entry.header_image, c.header_image) << c.front_matter;
        EXPECT_EQ(entry.cover_y, c.cover_y) << c.front_matter;
        EXPECT_EQ(entry.cover_grayscale, c.cover_grayscale) << c.front_matter;
        EXPECT_EQ(entry.tasks_hidden, c.tasks_hidden) << c.front_matter;
    }
}

TEST(NoteMeta, Aliases) {
    EXPECT_THAT(front_matter_aliases("aliases: [One, 'Two', One]"), ElementsAre("One", "Two"));
    EXPECT_THAT(front_matter_aliases("alias: x"), ElementsAre("x"));
    EXPECT_THAT(front_matter_aliases("Aliases: y"), IsEmpty());
    // Blanks inside the quotes are trimmed here, and the list ends at the next key, so C is not an
    // alias.
    EXPECT_THAT(front_matter_aliases("aliases:\n  - \" A \"\n  -B\nx: 1\n- C"),
                ElementsAre("A", "B"));
}

// A note with comments takes its tasks from a pass of their own; both passes count alike.
TEST(NoteMeta, TaskCounts) {
    // Counts are done, then total. A task needs a space after its marker, a box holding a space, x
    // or X, and some text after it. List numbers may have nine digits but not ten, and boxes in
    // code do not count.
    const std::pair<std::string_view, TaskCounts> cases[] = {
        {"- [ ] a\n* [x] b\n1. [X] c\n2) [ ] d\n  + [ ] nested\n", {2, 5}},
        {"- [ ]\n-[ ] a\n- [x]   \n- [-] a\n-\t[ ] a\n1234567890. [ ] a\n"
         "```\n- [ ] code\n```\n`- [ ] inline`",
         {0, 0}},
        {"123456789. [x] nine digits", {1, 1}},
    };
    for (const auto& [body, counts] : cases) {
        for (const std::string& text : {std::string(body), std::string(body) + "\n<!-- c -->"}) {
            const IndexEntry entry = extract_note_meta("a.md", text, 0, text.size());
            EXPECT_EQ((TaskCounts{entry.tasks_done, entry.tasks_total}), counts) << text;
        }
    }
}

TEST(NoteMeta, Words) {
    // A word is a run of letters or digits, and punctuation inside it does not end it: don't,
    // e-mail, 3.14 and x make 4. Each CJK or Thai character is a word and ends the run, so abc中def
    // is 3. Inline code counts; fenced code, comments, front matter and images do not.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"Hello, world!", 2},
        {"中文字", 3},
        {"abc中def", 3},
        {"don't e-mail 3.14 - x", 4},
        {"one\n```\ncode words here\n```\n<!-- hidden words --> two", 2},
        {"a ![[pic.png]] ![alt text](pic.png) b", 2},
        {"![alt\n](x) c", 3},
        {"`inline code` words", 3},
        {"---\ntitle: Not counted\n---\nbody", 1},
        {"ไทย", 3},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(note_words(text), words) << text;
}

// Long texts count as the plain character-by-character rule says on every path, wherever the
// blocks of ASCII that are counted together begin and end: every ASCII character, and
// non-ASCII letters, spaces, CJK and symbols between them.
TEST(NoteMeta, WordsOfLongTextFollowTheCharacterRule) {
    // The rule spelled out one character at a time. Punctuation matches no branch and leaves
    // in_run alone, which is why a hyphen does not split a word.
    const auto reference = [](std::string_view text) {
        std::uint32_t words = 0;
        bool in_run = false;
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t c = decode_next(text, pos);
            const bool cjk = (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                             (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x3040 && c <= 0x30FF) ||
                             (c >= 0x0E00 && c <= 0x0E7F);
            if (unicode::is_white_space(c)) {
                in_run = false;
            } else if (cjk) {
                ++words;
                in_run = false;
            } else if (unicode::is_alphanumeric(c)) {
                words += in_run ? 0 : 1;
                in_run = true;
            }
        }
        return words;
    };
    const std::string_view pieces[] = {"a",  "Z",  "7",      " ", "\t",     "\n", "\r",   "\v",
                                       "\f", "-",  ".",      "'", "#",      "[",  "\x1f", "\x7f",
                                       "é",  "中", "\u00a0", "😀", "\u2003", "ß",  "\xff"};
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::uint64_t seed = 42;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the high bits, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<std::size_t>(seed >> 33);
    };
    std::vector<std::string> texts;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Mostly ASCII, as notes are, so that whole blocks occur.
        const std::size_t length = next() % 400;
        while (text.size() < length) {
            const std::size_t pick = next() % 100;
            text += pick < 90 ? pieces[pick % 15] : pieces[15 + pick % 8];
        }
        texts.push_back(std::move(text));
    }
    std::string every_ascii;
    // Sets each ASCII character before and after a letter. The braces add single characters, so
    // the zero byte is kept instead of ending a string.
    for (int c = 0; c < 128; ++c) every_ascii += {static_cast<char>(c), 'w', static_cast<char>(c)};
    texts.push_back(std::move(every_ascii));
    // Every character up to the end of Latin Extended-B and a few after it, each between two
    // letters and beside another of its kind: letters, symbols (×, ÷), white space (U+0085,
    // U+00A0).
    std::string every_latin;
    for (char32_t c = 0x80; c < 0x260; ++c) {
        char bytes[4];
        const std::string one(bytes, encode_utf8(c, bytes));
        every_latin += "w" + one + "w " + one + one + " ";
    }
    texts.push_back(std::move(every_latin));
    for (const ScanPath path : {ScanPath::plain, ScanPath::sse2, ScanPath::avx2}) {
        if (path > best_scan_path()) continue;
        SCOPED_TRACE(static_cast<int>(path));
        for (const std::string& text : texts)
            EXPECT_EQ(count_words(text, path), reference(text)) << text;
    }
}

TEST(NoteMeta, ExtractWholeNote) {
    const std::string_view text =
        "\xEF\xBB\xBF---\ntitle: Plan\nicon: \"🚀\"\ncategory: Work\ntags: [a]\naliases: P\n---\n"
        "# Goals\nSee [[Other|o]] and [x](x.md). #b\n- [x] done\n- [ ] open\n";
    const IndexEntry entry = extract_note_meta("Projects/Plan.md", text, 1234, 99);
    IndexEntry expected;
    expected.rel = "Projects/Plan.md";
    expected.title = "Plan";
    expected.icon = "🚀";
    expected.category = "Work";
    expected.tags = {"a", "b"};
    expected.aliases = {"P"};
    expected.links = {{"Other", LinkKind::wiki}, {"x.md", LinkKind::md}};
    expected.headings = {{1, "Goals"}};
    expected.tasks_done = 1;
    expected.tasks_total = 2;
    // The nine are Goals, See, Other|o, and, [x](x.md), #b, the x in the task box, done and open:
    // the bar and brackets do not end a run, so the two links are one word each.
    expected.words = 9;
    expected.updated_ms = 1234;
    expected.size = 99;
    EXPECT_EQ(entry, expected);
}

TEST(NoteMeta, Blank) {
    const std::string_view only_front_matter = "---\ntitle: x\n---\n  \n\n";
    EXPECT_TRUE(extract_note_meta("a.md", only_front_matter, 0, 20).blank);
    EXPECT_TRUE(extract_note_meta("a.md", "", 0, MAX_INDEXED_NOTE_BYTES).blank);
    // The size passed in decides here, not the text: above the limit a note is not called blank
    // although the text given is empty.
    EXPECT_FALSE(extract_note_meta("a.md", "", 0, MAX_INDEXED_NOTE_BYTES + 1).blank);
    EXPECT_FALSE(extract_note_meta("a.md", "x", 0, 1).blank);
}

}  // namespace
}  // namespace korvane
