/*
 * Reads and edits the block of `key: value` lines that a note may carry between `---` fences at
 * its very start. Reading goes in two steps: the split cuts the block from the body, and the
 * lookups then scan the block's text line by line, the first line with a key deciding its value.
 * Writing takes the whole note instead, finds the fences by its own looser rule and returns a new
 * text. A leading byte order mark is stepped over in both, and put back by the writer.
 */
#include "markdown/front_matter.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/line_rules.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view strip_bom(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return text;
}

}  // namespace

// The opening fence must be exactly `---` with its line ending. If it is absent, or no closing
// line follows, the whole text after the byte order mark is the body.
FrontMatterSplit split_front_matter(std::string_view text) {
    const std::string_view rest = strip_bom(text);
    std::size_t pos;
    if (rest.starts_with("---\n")) {
        pos = 4;
    } else if (rest.starts_with("---\r\n")) {
        pos = 5;
    } else {
        return {std::nullopt, rest};
    }
    const std::size_t content = pos;
    while (pos < rest.size()) {
        const std::size_t line_start = pos;
        const std::string_view line = strip_trailing(take_line(rest, pos), "\r\n");
        // For `---\na: 1\n---\nBody`, the content starts at 4 and the closing line at 9, so the
        // front matter is `a: 1`; `pos` is already 13, where `Body` begins.
        if (line == "---" || line == "...") {
            return {strip_trailing(rest.substr(content, line_start - content), "\r\n"),
                    rest.substr(pos)};
        }
    }
    return {std::nullopt, rest};
}

namespace {

// The value of a key's line, from what follows its colon.
std::optional<std::string> value_after_colon(std::string_view rest) {
    std::string_view value = unicode::trim(rest);
    // A key with nothing after its colon counts as having no value, whereas `""` gives an empty
    // string. The size check below keeps a lone quote from being taken as both ends of a pair.
    if (value.empty()) return std::nullopt;
    if (value.size() >= 2 && is_quote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

std::optional<std::string> front_matter_value(std::string_view front_matter, std::string_view key) {
    std::size_t pos = 0;
    while (pos < front_matter.size()) {
        const std::string_view line = line_text(take_line(front_matter, pos));
        // The first line with the key ends the search even when its value is empty; a later
        // duplicate is not consulted.
        if (const std::optional<std::string_view> rest = after_key(line, key))
            return value_after_colon(*rest);
    }
    return std::nullopt;
}

// Does the work of one lookup per key in a single pass over the lines. `values` needs at least as
// many elements as `keys`, and value i belongs to key i.
void front_matter_values(std::string_view front_matter, std::span<const std::string_view> keys,
                         std::span<std::optional<std::string>> values) {
    // The keys still open are bits of one word; a longer list is read key by key.
    if (keys.size() > 64) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            values[i] = front_matter_value(front_matter, keys[i]);
        return;
    }
    // Each key is decided by the first line that has it, as front_matter_value reads it.
    std::uint64_t open =
        keys.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << keys.size()) - 1;
    // Keys that no line has must end up empty, whatever the caller's elements held before.
    for (std::optional<std::string>& value : values.first(keys.size())) value.reset();
    std::size_t pos = 0;
    while (open != 0 && pos < front_matter.size()) {
        const std::string_view line = line_text(take_line(front_matter, pos));
        // Walks the set bits of a copy, so closing a key below does not disturb the walk. There is
        // no break after a match: a key listed twice gets its value in both places.
        for (std::uint64_t left = open; left != 0; left &= left - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(left));
            if (const std::optional<std::string_view> rest = after_key(line, keys[i])) {
                values[i] = value_after_colon(*rest);
                // The key is closed even if its value was empty, which keeps the rule that the
                // first line decides.
                open &= ~(std::uint64_t{1} << i);
            }
        }
    }
}

// Writes a value bare only when it is plainly a string, otherwise in double quotes. `Plan (v2)`
// stays as it is, `10:30` is quoted for its colon and `true` because a YAML reader could take it
// for a boolean.
std::string front_matter_scalar(std::string_view value) {
    static constexpr std::string_view kReserved[] = {"no",   "on",   "yes",  "off",
                                                     "true", "null", "false"};
    const auto plain = [&] {
        // An empty value would read back as none, and a trailing space would be trimmed away.
        if (value.empty() || value.ends_with(' ')) return false;
        if (std::find(std::begin(kReserved), std::end(kReserved), value) != std::end(kReserved))
            return false;
        if (value.find(": ") != std::string_view::npos ||
            value.find(" #") != std::string_view::npos)
            return false;
        std::size_t pos = 0;
        bool first = true;
        while (pos < value.size()) {
            const char32_t c = decode_next(value, pos);
            const bool alnum = unicode::is_alphanumeric(c);
            if (first && !alnum) return false;
            first = false;
            if (!alnum && std::u32string_view(U" ()-./_").find(c) == std::u32string_view::npos)
                return false;
        }
        return true;
    };
    if (plain()) return std::string(value);
    std::string out = "\"";
    // Going byte by byte is enough for UTF-8, as no byte of a multi-byte character equals a quote
    // or a backslash.
    for (const char c : value) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string render_frontmatter_block(std::string_view separator,
                                     const std::vector<std::string>& lines) {
    std::string out = "---";
    out.append(separator);
    for (const std::string& line : lines) {
        out.append(line);
        out.append(separator);
    }
    out.append("---");
    out.append(separator);
    return out;
}

// Sets `key` to `value`, or removes the key's line when there is no value. The block is taken
// apart into lines and rebuilt, while the text after the closing fence is carried over unchanged.
std::string update_front_matter(std::string_view text, std::string_view key,
                                std::optional<std::string_view> value) {
    const bool has_bom = text.starts_with(kBom);
    const std::string_view rest = strip_bom(text);
    const std::string bom = has_bom ? std::string(kBom) : std::string();

    // The writer is more lenient than split_front_matter: blanks may trail the fences.
    std::size_t open_end = 0, close_start = 0, close_end = 0;
    bool found = false;
    if (rest.starts_with("---")) {
        const std::size_t eol = rest.find('\n');
        if (eol != std::string_view::npos &&
            strip_trailing(rest.substr(0, eol), " \t\r") == "---") {
            open_end = eol + 1;
            std::size_t pos = open_end;
            while (pos < rest.size()) {
                const std::size_t line_start = pos;
                const std::string_view line =
                    strip_trailing(strip_trailing(take_line(rest, pos), "\r\n"), " \t");
                if (line == "---" || line == "...") {
                    close_start = line_start;
                    close_end = pos;
                    found = close_start > open_end;
                    break;
                }
            }
        }
    }

    if (!found) {
        if (!value) return std::string(text);
        // With no block to edit, a new one goes in front, followed by a blank line: `Body` with
        // `title` set to `A` becomes `---\ntitle: A\n---\n\nBody`.
        const std::string_view sep = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        std::string out = bom;
        out.append("---").append(sep).append(key).append(": ").append(front_matter_scalar(*value));
        out.append(sep).append("---").append(sep).append(sep).append(rest);
        return out;
    }

    // Only the block itself decides its line ending, not the body. One CRLF in it is enough for
    // every line of the block to be written back with CRLF.
    const std::string_view sep =
        rest.substr(0, close_end).find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    const std::string_view content = rest.substr(open_end, close_start - open_end);
    std::size_t start = 0;
    while (true) {
        const std::size_t eol = content.find('\n', start);
        const std::string_view piece =
            content.substr(start, eol == std::string_view::npos ? eol : eol - start);
        if (eol == std::string_view::npos) {
            // The content ends with a line break, so the last piece is normally empty and must not
            // become an extra line. Blank lines inside the block were added above and survive.
            if (!piece.empty()) lines.emplace_back(strip_trailing(piece, "\r"));
            break;
        }
        lines.emplace_back(strip_trailing(piece, "\r"));
        start = eol + 1;
    }

    const auto key_line = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return after_key(line, key).has_value();
    });
    const std::string_view after = rest.substr(close_end);

    if (value) {
        std::string entry = std::string(key) + ": " + front_matter_scalar(*value);
        if (key_line == lines.end()) {
            lines.push_back(std::move(entry));
        } else {
            // The old value may run over several lines, which have to go with it. After `tags:`,
            // both an indented `  - a` and an unindented `- b` belong to the entry; a blank line
            // or the next key ends it.
            auto entry_end = key_line + 1;
            while (entry_end != lines.end()) {
                const std::string_view line = *entry_end;
                const bool continuation = unicode::starts_with_white_space(line) && !is_blank(line);
                const bool list_item = !unicode::starts_with_white_space(line) &&
                                       line.starts_with('-') &&
                                       unicode::starts_with_white_space(line.substr(1));
                if (!continuation && !list_item) break;
                ++entry_end;
            }
            *key_line = std::move(entry);
            lines.erase(key_line + 1, entry_end);
        }
    } else {
        if (key_line == lines.end()) return std::string(text);
        lines.erase(key_line);
        // An emptied block is removed with its fences, and so is one line break after it, the
        // counterpart of the blank line added when a block is created.
        if (lines.empty()) {
            std::string_view tail = after;
            if (tail.starts_with("\r\n")) {
                tail.remove_prefix(2);
            } else if (tail.starts_with('\n')) {
                tail.remove_prefix(1);
            }
            return bom + std::string(tail);
        }
    }
    return bom + render_frontmatter_block(sep, lines) + std::string(after);
}

}  // namespace korvane
