/*
 * Turns a typed search line into folded terms, tag and folder filters, and their negated forms.
 * The parser walks the NFC code points from left to right, one item per round, and the item reader
 * hands back the position where the next round goes on. Terms go through the per-code-point fold,
 * while filter values take the full lower case and stay UTF-8.
 */
#include "index/search_query.hpp"

#include "base/text/unicode.hpp"

namespace korvane {
namespace {

using unicode::is_white_space;

// `prefix` has to be lower case, since only the query's characters are lowered. `pos` may not lie
// past the end, or the unsigned subtraction wraps.
bool has_prefix_ascii_ci(std::u32string_view chars, std::size_t pos, std::u32string_view prefix) {
    if (chars.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char32_t c = chars[pos + i];
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != prefix[i]) return false;
    }
    return true;
}

// Quoted phrase, or the run to the next whitespace with every double quote removed.
std::pair<std::u32string, std::size_t> read_item(std::u32string_view chars, std::size_t start) {
    // A quote without a partner falls through to the plain run: `"red car` gives `red`, and `car`
    // is left for the next round.
    if (chars[start] == U'"') {
        const std::size_t close = chars.find(U'"', start + 1);
        if (close != std::u32string_view::npos)
            return {std::u32string(chars.substr(start + 1, close - start - 1)), close + 1};
    }
    std::u32string item;
    std::size_t end = start;
    for (; end < chars.size() && !is_white_space(chars[end]); ++end)
        if (chars[end] != U'"') item.push_back(chars[end]);
    return {std::move(item), end};
}

// The folder `/Work\Plans/` becomes `work/plans`. A value of nothing but `#` or `/` comes back
// empty, and the parser then adds no filter.
std::string filter_value(std::string_view token, bool folder) {
    std::string value(unicode::trim(token));
    if (folder)
        for (char& c : value)
            if (c == '\\') c = '/';
    value = unicode::lower_full(value);
    const std::size_t start = value.find_first_not_of(folder ? "/" : "#");
    if (start == std::string::npos) return {};
    if (!folder) return value.substr(start);
    const std::size_t end = value.find_last_not_of('/');
    return value.substr(start, end + 1 - start);
}

}  // namespace

FoldedText fold_code_points(std::u32string_view code_points) {
    FoldedText out(code_points);
    for (char32_t& c : out) c = unicode::lower_first(c);
    return out;
}

FoldedText lowercase_terms(std::string_view text) {
    return fold_code_points(utf8_to_u32_lossy(unicode::nfc(text)));
}

std::pair<std::string, std::size_t> read_query_token(std::u32string_view chars, std::size_t start) {
    if (start >= chars.size()) return {std::string(), start};
    auto [token, next] = read_item(chars, start);
    return {to_utf8(token), next};
}

SearchQuery parse_search_query(std::string_view text) {
    const std::u32string chars = utf8_to_u32_lossy(unicode::nfc(text));
    const std::size_t n = chars.size();
    SearchQuery query;
    std::size_t i = 0;
    while (i < n) {
        if (is_white_space(chars[i])) {
            ++i;
            continue;
        }
        bool negated = false;
        if (chars[i] == U'-') {
            ++i;
            // A dash on its own is dropped. Only one dash is taken, so `--x` excludes the term
            // `-x`.
            if (i == n || is_white_space(chars[i])) continue;
            negated = true;
        }

        const bool tag = has_prefix_ascii_ci(chars, i, U"tag:");
        if (tag || has_prefix_ascii_ci(chars, i, U"in:")) {
            // In `tag: x` the token is empty and the position stays on the space, so `x` is read
            // next as an ordinary term.
            auto [token, next] = read_query_token(chars, i + (tag ? 4 : 3));
            std::string value = filter_value(token, !tag);
            if (!value.empty()) {
                auto& list = tag ? (negated ? query.exclude_tags : query.tags)
                                 : (negated ? query.exclude_folders : query.folders);
                list.push_back(std::move(value));
            }
            i = next;
            continue;
        }

        auto [item, next] = read_item(chars, i);
        i = next;
        const std::string utf8 = to_utf8(item);
        const std::string_view term = unicode::trim(utf8);
        if (term.empty()) continue;
        if (negated) {
            query.exclude_terms.push_back(lowercase_terms(term));
        } else if (query.terms.size() < MAX_QUERY_TERMS) {
            // Terms past the limit are dropped, but the loop runs on, so later filters and
            // exclusions still count.
            query.terms.push_back(lowercase_terms(term));
        }
    }
    return query;
}

}  // namespace korvane
