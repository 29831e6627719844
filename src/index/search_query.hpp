// The query line of full-text search, and the case folding that search and mention lookup
// apply to everything they compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Folded text: code points, so that the matchers compare and count positions per code point.
using FoldedText = std::u32string;

inline constexpr std::size_t MAX_QUERY_TERMS = 32;

struct SearchQuery {
    std::vector<FoldedText> terms;          // at most MAX_QUERY_TERMS
    std::vector<FoldedText> exclude_terms;  // no limit
    std::vector<std::string> tags;          // lower case, without "#"
    std::vector<std::string> exclude_tags;
    std::vector<std::string> folders;  // lower case, "/" separators, no outer "/"
    std::vector<std::string> exclude_folders;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// Any text is a query; parts that make no sense are dropped.
SearchQuery parse_search_query(std::string_view text);
// NFC, then every code point mapped on its own to the first code point of its lower case, so
// position n of the result is position n of the normalised text.
FoldedText lowercase_terms(std::string_view text);
// The per-code-point mapping of lowercase_terms alone, for text already in NFC (or text that is
// deliberately not normalised, such as note lines in mention lookup).
FoldedText fold_code_points(std::u32string_view code_points);
// The value of a "tag:" or "in:" filter starting at `start`: a double-quoted phrase, or the run
// up to the next whitespace without its double quotes. Returns the token and the next position.
std::pair<std::string, std::size_t> read_query_token(std::u32string_view chars, std::size_t start);

}  // namespace korvane
