/*
 * Checks how a typed search line is split into terms, phrases, exclusions and tag or folder
 * filters, and how text is folded for comparison. Most tests compare the result of
 * parse_search_query; lowercase_terms and read_query_token, which deal with folding and with
 * single values, are also tested alone.
 */
#include "index/search_query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

SearchQuery terms_only(std::vector<FoldedText> terms, std::vector<FoldedText> exclude = {}) {
    // The filters keep their defaults, so comparing with this query also proves that no tag or
    // folder was read.
    SearchQuery query;
    query.terms = std::move(terms);
    query.exclude_terms = std::move(exclude);
    return query;
}

TEST(SearchQuery, TermsPhrasesAndNegation) {
    struct Case {
        std::string_view text;
        SearchQuery query;
    };
    // A dash negates only what directly follows it, and only one dash is taken: "- foo" is a plain
    // term, "--draft" excludes "-draft". An unclosed quote does not make a phrase.
    const Case cases[] = {
        {"", {}},
        {" \t\u3000 ", {}},
        {"-", {}},
        {"- foo", terms_only({U"foo"})},
        {"\"\"", {}},
        {"Foo \"Bar Baz\" -qux", terms_only({U"foo", U"bar baz"}, {U"qux"})},
        {"\"foo\"bar", terms_only({U"foo", U"bar"})},
        {"\"foo bar", terms_only({U"foo", U"bar"})},
        {"fo\"o", terms_only({U"foo"})},
        {"\" spaced \"", terms_only({U"spaced"})},
        {"--draft", terms_only({}, {U"-draft"})},
        {"-\"two words\"", terms_only({}, {U"two words"})},
        {"-a -b", terms_only({}, {U"a", U"b"})},
        {"ÉCOLE", terms_only({U"\u00E9cole"})},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_search_query(c.text), c.query) << c.text;
}

TEST(SearchQuery, TagAndFolderFilters) {
    // Values that are empty once "#" or "/" is trimmed, such as "Tag:###" and "in:/", add no
    // filter.
    SearchQuery query = parse_search_query(
        "TAG:#Work/Notes -tag:done Tag:### tag: in:Projects\\2024\\ -in:\"My Folder\" in:/ "
        "in:\"/A/B/\"x");
    EXPECT_THAT(query.tags, ElementsAre("work/notes"));
    EXPECT_THAT(query.exclude_tags, ElementsAre("done"));
    EXPECT_THAT(query.folders, ElementsAre("projects/2024", "a/b"));
    EXPECT_THAT(query.exclude_folders, ElementsAre("my folder"));
    // The closing quote ends the value; what follows is the next item.
    EXPECT_THAT(query.terms, ElementsAre(U"x"));
    EXPECT_THAT(query.exclude_terms, IsEmpty());

    // Tags get the final sigma that terms do not.
    EXPECT_THAT(parse_search_query("tag:ΣΑΣ").tags, ElementsAre("σας"));
    EXPECT_THAT(parse_search_query("tagged in").terms, ElementsAre(U"tagged", U"in"));
}

TEST(SearchQuery, TermLimitAppliesToPositiveTermsOnly) {
    std::string positive, negative;
    for (int i = 0; i < 40; ++i) {
        positive += "w" + std::to_string(i) + " ";
        negative += "-w" + std::to_string(i) + " ";
    }
    const SearchQuery kept = parse_search_query(positive);
    ASSERT_EQ(kept.terms.size(), MAX_QUERY_TERMS);
    // Counting from w0, w31 is the 32nd term; later ones are dropped.
    EXPECT_EQ(kept.terms.back(), U"w31");
    EXPECT_EQ(parse_search_query(negative).exclude_terms.size(), 40u);
}

TEST(SearchQuery, FoldingKeepsPositions) {
    EXPECT_EQ(lowercase_terms("Cafe\xCC\x81"), lowercase_terms("Caf\xC3\xA9"));
    EXPECT_EQ(lowercase_terms("Caf\xC3\xA9"), U"caf\u00E9");
    // One letter stays one letter: full lowercasing would add a combining dot after the "i".
    EXPECT_EQ(lowercase_terms("\u0130stanbul"), U"istanbul");
    EXPECT_EQ(lowercase_terms("ΣΑΣ"), U"σασ");  // per code point: no final-sigma rule
    EXPECT_EQ(lowercase_terms(""), U"");
    EXPECT_EQ(parse_search_query("e\xCC\x81t\xC3\xA9").terms,
              std::vector<FoldedText>{U"\u00E9t\u00E9"});
}

TEST(SearchQuery, ReadQueryToken) {
    const std::u32string chars = U"tag:\"a b\" c\"d e";
    // The returned position is just past the closing quote at 8.
    EXPECT_EQ(read_query_token(chars, 4), (std::pair<std::string, std::size_t>{"a b", 9}));
    // A quote inside a word is dropped, and the value ends at the space at 13.
    EXPECT_EQ(read_query_token(chars, 10), (std::pair<std::string, std::size_t>{"cd", 13}));
    EXPECT_EQ(read_query_token(chars, 12), (std::pair<std::string, std::size_t>{"d", 13}));
    // A start beyond the end gives an empty value and the same position.
    EXPECT_EQ(read_query_token(chars, 99), (std::pair<std::string, std::size_t>{"", 99}));
}

}  // namespace
}  // namespace korvane
