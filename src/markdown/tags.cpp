#include "markdown/tags.hpp"

#include <algorithm>
#include <cstring>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/front_matter.hpp"
#include "markdown/line_rules.hpp"
#include "markdown/prose.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

// The scan works on the UTF-8 bytes. Every character it looks for ("$", "\\", "](", "(", ")",
// "#", line ends, ASCII blanks) is ASCII, and an ASCII byte is always a character of its own,
// even next to invalid bytes; other characters are decoded (lossily) only where white space or a
// tag character is asked for. Blanking turns each byte of a character into a space, which reads
// exactly as the one space the character would have become.

void blank_span(std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (text[i] != '\n') text[i] = ' ';
}

// "$$...$$" anywhere, across lines.
void blank_display_math(std::string& text) {
    const std::size_t n = text.size();
    const auto unescaped_pair = [&](std::size_t i) {
        return i + 1 < n && text[i] == '$' && text[i + 1] == '$' && (i == 0 || text[i - 1] != '\\');
    };
    std::size_t i = text.find('$');
    while (i != std::string::npos && i + 4 <= n) {
        if (!unescaped_pair(i)) {
            i = text.find('$', i + 1);
            continue;
        }
        std::size_t close = text.find('$', i + 2);
        while (close != std::string::npos && close + 1 < n && !unescaped_pair(close))
            close = text.find('$', close + 1);
        if (close == std::string::npos) return;
        // With no closing pair after this opening there is none after any later one either.
        if (close + 1 >= n) return;
        blank_span(text, i, close + 2);
        i = close + 2;
    }
}

bool next_line_is_blank(const std::string& text, std::size_t newline) {
    for (std::size_t i = newline + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') return true;
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

// "$...$", which may continue on the next line unless that line is blank.
void blank_inline_math(std::string& text) {
    const std::size_t n = text.size();
    std::size_t i = text.find('$');
    while (i != std::string::npos && i + 1 < n) {
        if (i > 0 && text[i - 1] == '\\') {
            i = text.find('$', i + 1);
            continue;
        }
        std::size_t j = i + 1;
        bool dropped = false;
        while (j < n && !(text[j] == '$' && text[j - 1] != '\\')) {
            if (text[j] == '\n' && next_line_is_blank(text, j)) {
                dropped = true;
                break;
            }
            ++j;
        }
        // A candidate that runs to the end proves that no later one can close either.
        if (j >= n) return;
        if (dropped) {
            i = text.find('$', i + 1);
            continue;
        }
        blank_span(text, i, j + 1);
        i = text.find('$', j + 1);
    }
}

// The "(...)" after every "](", with nested parentheses, on one line, in `text`; `match` finds
// the pairs, in a text that holds `text` from `offset` on with its parentheses where they are.
void blank_link_destinations(std::string& text, ParenMatches& match, std::size_t offset) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (true) {
        i = find_pair(text, ']', '(', i);
        if (i == std::string::npos || i + 2 >= n) break;
        const std::size_t open = i + 1;
        const std::size_t j = match[offset + open];
        if (j != kNoMatch) {
            blank_span(text, open, j - offset + 1);
            i = j - offset + 1;
        } else {
            i = open;
        }
    }
}

void blank_link_destinations(std::string& text) {
    if (find_pair(text, ']', '(', 0) == std::string::npos) return;
    // Pairs are found for a line before any of its destinations is blanked, and blanking stays
    // within that line.
    ParenMatches match(text);
    blank_link_destinations(text, match, 0);
}

bool is_tag_char(char32_t c) {
    // ASCII, as most tags are, without the calls for the Unicode properties.
    if (c < 0x80)
        return ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') || (c >= U'0' && c <= U'9') ||
               c == U'-' || c == U'/' || c == U'_';
    return unicode::is_alphanumeric(c);
}

// The character at `pos` (lossily decoded), moving `pos` past it.
inline char32_t next_char(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    return decode_next(text, pos);
}

bool is_heading_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t next = i;
        if (!is_white_space(next_char(line, next))) break;
        i = next;
    }
    if (i == line.size() || line[i] != '#') return false;
    while (i < line.size() && line[i] == '#') ++i;
    if (i == line.size()) return true;
    return is_white_space(next_char(line, i));
}

bool is_color_or_number(std::string_view name) {
    const bool digits =
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return true;
    if (name.size() != 3 && name.size() != 6 && name.size() != 8) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `name` holds only tag characters, each decoded from a valid sequence, so its bytes are the
// characters' own UTF-8.
void push_body_tag(UniqueStrings& tags, std::string_view name) {
    // An ASCII name, as most are, is lowered here as lower_full would, without its calls.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string tag = ascii ? std::string(name) : unicode::lower_full(name);
    if (ascii)
        for (char& c : tag)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    tag.erase(strip_trailing(tag, "-/").size());
    if (tag.empty() || is_color_or_number(tag)) return;
    tags.push(std::move(tag));
}

// The character that ends just before `pos`, which holds an ASCII byte. An ASCII byte is always
// a character of its own, so the characters of a run of other bytes are found by decoding it
// from its start.
char32_t char_before(std::string_view line, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(line[pos - 1]);
    if (byte < 0x80) return byte;
    std::size_t start = pos - 1;
    while (start > 0 && static_cast<unsigned char>(line[start - 1]) >= 0x80) --start;
    char32_t last = 0;
    for (std::size_t at = start; at < pos;) last = next_char(line, at);
    return last;
}

void scan_tag_line(UniqueStrings& tags, std::string_view line) {
    std::size_t i = 0;
    while (true) {
        const std::size_t hash = line.find('#', i);
        if (hash == std::string_view::npos) return;
        bool starts = hash == 0;
        if (!starts) {
            const char32_t before = char_before(line, hash);
            starts = is_white_space(before) || before == U'(' || before == U',' || before == U':' ||
                     before == U';';
        }
        i = hash + 1;
        if (!starts) continue;
        const std::size_t begin = i;
        while (i < line.size()) {
            std::size_t next = i;
            if (!is_tag_char(next_char(line, next))) break;
            i = next;
        }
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

void tags_in_cleaned(std::string_view cleaned, std::vector<std::string>& tags) {
    // Every tag starts at a "#": a note without one needs no copy and no blanking.
    if (cleaned.find('#') == std::string_view::npos) return;
    // The thread's copy from the note before, whose room is reused; a long note's is let go.
    thread_local std::string text;
    thread_local std::string line_copy;  // a line whose link destinations are blanked
    struct Release {
        ~Release() {
            if (text.capacity() > 256 * 1024) std::string().swap(text);
            if (line_copy.capacity() > 256 * 1024) std::string().swap(line_copy);
        }
    } release;
    std::string_view all = cleaned;
    // Math, which may span lines, is blanked in a copy of the whole note, with the link
    // destinations. Without it a destination is blanked only on a line a tag may be read from:
    // a destination never leaves its line, and blanking one changes nothing outside it.
    const bool math = cleaned.find('$') != std::string_view::npos;
    if (math) {
        text.assign(cleaned);
        blank_display_math(text);
        blank_inline_math(text);
        blank_link_destinations(text);
        all = text;
    }

    UniqueStrings unique(tags);
    // The parentheses' pairs of the lines whose destinations are blanked, found in `all`, where
    // they are as in the line's copy; one matcher serves every line of the note.
    std::optional<ParenMatches> match;
    // Only lines with a "#" can hold a tag: the scan goes from one "#" to the line it is on.
    std::size_t pos = 0;  // the start of a line
    while (pos < all.size()) {
        const std::size_t hash = all.find('#', pos);
        if (hash == std::string_view::npos) return;
        const void* before = ::memrchr(all.data() + pos, '\n', hash - pos);
        const std::size_t start =
            before == nullptr ? pos : static_cast<const char*>(before) - all.data() + 1;
        std::size_t eol = find_byte(all, '\n', hash);
        if (eol == std::string_view::npos) eol = all.size();
        std::string_view line = all.substr(start, eol - start);
        if (eol < all.size() && line.ends_with('\r')) line.remove_suffix(1);
        if (!math && find_pair(line, ']', '(', 0) != std::string_view::npos) {
            line_copy.assign(line);
            if (!match) match.emplace(all);
            blank_link_destinations(line_copy, *match, start);
            line = line_copy;
        }
        if (!is_heading_line(line)) scan_tag_line(unique, line);
        pos = eol + 1;
    }
}

std::vector<std::string> tags_in_cleaned(std::string_view cleaned) {
    std::vector<std::string> tags;
    tags_in_cleaned(cleaned, tags);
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

std::vector<std::string> body_tags(std::string_view body) {
    return tags_in_cleaned(cleaned_prose(unicode::nfc(body)));
}

}  // namespace korvane
