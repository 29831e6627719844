#include "markdown/tags.hpp"

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/front_matter.hpp"
#include "markdown/line_rules.hpp"
#include "markdown/prose.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

using CodePoints = std::u32string;

void blank_span(CodePoints& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (text[i] != U'\n') text[i] = U' ';
}

// "$$...$$" anywhere, across lines.
void blank_display_math(CodePoints& text) {
    const std::size_t n = text.size();
    const auto unescaped_pair = [&](std::size_t i) {
        return i + 1 < n && text[i] == U'$' && text[i + 1] == U'$' &&
               (i == 0 || text[i - 1] != U'\\');
    };
    std::size_t i = 0;
    while (i + 4 <= n) {
        if (!unescaped_pair(i)) {
            ++i;
            continue;
        }
        std::size_t close = i + 2;
        while (close + 1 < n && !unescaped_pair(close)) ++close;
        // With no closing pair after this opening there is none after any later one either.
        if (close + 1 >= n) return;
        blank_span(text, i, close + 2);
        i = close + 2;
    }
}

bool next_line_is_blank(const CodePoints& text, std::size_t newline) {
    for (std::size_t i = newline + 1; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\n') return true;
        if (c != U' ' && c != U'\t' && c != U'\r') return false;
    }
    return true;
}

// "$...$", which may continue on the next line unless that line is blank.
void blank_inline_math(CodePoints& text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i + 1 < n) {
        if (text[i] != U'$' || (i > 0 && text[i - 1] == U'\\')) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool dropped = false;
        while (j < n && !(text[j] == U'$' && text[j - 1] != U'\\')) {
            if (text[j] == U'\n' && next_line_is_blank(text, j)) {
                dropped = true;
                break;
            }
            ++j;
        }
        // A candidate that runs to the end proves that no later one can close either.
        if (j >= n) return;
        if (dropped) {
            ++i;
            continue;
        }
        blank_span(text, i, j + 1);
        i = j + 1;
    }
}

// The "(...)" after every "](", with nested parentheses, on one line.
void blank_link_destinations(CodePoints& text) {
    const std::size_t n = text.size();
    if (std::u32string_view(text).find(U"](") == std::u32string_view::npos) return;
    // Blanking never touches text after the span, so matches found up front stay valid.
    const std::vector<std::size_t> match = matching_parens(text);
    std::size_t i = 0;
    while (i + 2 < n) {
        if (text[i] != U']' || text[i + 1] != U'(') {
            ++i;
            continue;
        }
        const std::size_t open = i + 1;
        const std::size_t j = match[open];
        if (j != kNoMatch) {
            blank_span(text, open, j + 1);
            i = j + 1;
        } else {
            i = open;
        }
    }
}

bool is_tag_char(char32_t c) {
    return c == U'-' || c == U'/' || c == U'_' || unicode::is_alphanumeric(c);
}

bool is_heading_line(std::u32string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_white_space(line[i])) ++i;
    if (i == line.size() || line[i] != U'#') return false;
    while (i < line.size() && line[i] == U'#') ++i;
    return i == line.size() || is_white_space(line[i]);
}

bool is_color_or_number(std::string_view name) {
    const bool digits =
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return true;
    if (name.size() != 3 && name.size() != 6 && name.size() != 8) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void push_body_tag(UniqueStrings& tags, std::u32string_view name) {
    std::string tag = unicode::lower_full(to_utf8(name));
    tag.erase(strip_trailing(tag, "-/").size());
    if (tag.empty() || is_color_or_number(tag)) return;
    tags.push(std::move(tag));
}

void scan_tag_line(UniqueStrings& tags, std::u32string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != U'#') {
            ++i;
            continue;
        }
        const bool starts = i == 0 || is_white_space(line[i - 1]) || line[i - 1] == U'(' ||
                            line[i - 1] == U',' || line[i - 1] == U':' || line[i - 1] == U';';
        ++i;
        if (!starts) continue;
        const std::size_t begin = i;
        while (i < line.size() && is_tag_char(line[i])) ++i;
        if (i > begin) push_body_tag(tags, line.substr(begin, i - begin));
    }
}

std::string normal_front_matter_tag(std::string_view item) {
    const std::string normal = unicode::nfc(item);
    std::string_view tag = strip_quotes(unicode::trim(normal));
    while (tag.starts_with('#')) tag.remove_prefix(1);
    return tag.empty() ? std::string() : unicode::lower_full(tag);
}

}  // namespace

std::vector<std::string> tags_in_cleaned(std::string_view cleaned) {
    CodePoints text = utf8_to_u32_lossy(cleaned);
    blank_display_math(text);
    blank_inline_math(text);
    blank_link_destinations(text);

    std::vector<std::string> tags;
    UniqueStrings unique(tags);
    const std::u32string_view all = text;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t eol = all.find(U'\n', pos);
        if (eol == std::u32string_view::npos) eol = all.size();
        std::u32string_view line = all.substr(pos, eol - pos);
        if (eol < all.size() && line.ends_with(U'\r')) line.remove_suffix(1);
        if (!is_heading_line(line)) scan_tag_line(unique, line);
        pos = eol + 1;
    }
    return tags;
}

std::vector<std::string> note_tags(std::string_view text) {
    const FrontMatterSplit split = split_front_matter(text);
    std::vector<std::string> tags;
    if (split.front_matter) tags = front_matter_tags(*split.front_matter);
    UniqueStrings unique(tags);
    for (std::string& tag : body_tags(split.body)) unique.push(std::move(tag));
    return tags;
}

std::vector<std::string> front_matter_tags(std::string_view front_matter) {
    std::vector<std::string> tags;
    UniqueStrings unique(tags);
    read_front_matter_list(front_matter, {"tags", "tag"}, [&](std::string_view item) {
        if (std::string tag = normal_front_matter_tag(item); !tag.empty())
            unique.push(std::move(tag));
    });
    return tags;
}

void push_front_matter_tag(std::vector<std::string>& tags, std::string_view item) {
    std::string tag = normal_front_matter_tag(item);
    if (!tag.empty() && !contains(tags, tag)) tags.push_back(std::move(tag));
}

std::vector<std::string> body_tags(std::string_view body) {
    return tags_in_cleaned(cleaned_prose(unicode::nfc(body)));
}

}  // namespace korvane
