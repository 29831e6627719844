/*
 * Turns the text of a note into index data: title, cover, tags, aliases, links, headings, task and
 * word counts. It also rewrites single front-matter keys in place. Most readers work on a body
 * that passes through prose_text, which blanks code, and then strip_comments; extract_note_meta
 * runs these once and shares the results. The order matters, because a comment marker inside code
 * must not open a comment. Tags need a further pass that blanks math and link destinations, and
 * tasks are counted before comments are removed. Word counting takes its own route, which keeps
 * inline code and drops images.
 */
#include "markdown/markdown_meta.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane {
namespace {

using unicode::is_white_space;

// The UTF-8 byte-order mark, three bytes long. Readers skip it so that the opening fence is found
// at the start, and update_front_matter puts it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view strip_bom(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return text;
}

// The line starting at `pos`, its "\n" included; moves `pos` past it.
std::string_view take_line(std::string_view text, std::size_t& pos) {
    const std::size_t eol = text.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

// A line's text: without its "\n" and the one "\r" before it.
std::string_view line_text(std::string_view line) {
    if (!line.ends_with('\n')) return line;
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Calls fn with the text of every line (lines end at "\n"; a last line without one counts).
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t pos = 0;
    while (pos < text.size()) fn(line_text(take_line(text, pos)));
}

// "chars" is a set and not a suffix: "a\r\n\r\n" with "\r\n" gives "a". A text made up of listed
// characters alone becomes empty.
std::string_view strip_trailing(std::string_view text, std::string_view chars) {
    const std::size_t end = text.find_last_not_of(chars);
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// What remains of a line whose content is blanked. A "\r\n" shrinks to "\n" and a last line
// without a break gives nothing, so lines keep their number though not their bytes.
std::string_view line_break_of(std::string_view line) {
    return line.ends_with('\n') ? std::string_view("\n") : std::string_view{};
}

bool is_blank(std::string_view text) {
    return unicode::trim_start(text).empty();
}

// The key test shared by the front-matter readers: the key in the first column, then
// optional whitespace and ":". Returns the text after the colon.
std::optional<std::string_view> after_key(std::string_view line, std::string_view key) {
    // A prefix match is enough here because the colon test follows: for the key "tag", the line
    // "tags: a" leaves "s: a", which does not start with ":" and is refused.
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = unicode::trim_start(line.substr(key.size()));
    if (!rest.starts_with(':')) return std::nullopt;
    return rest.substr(1);
}

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// Takes off every quote at either end, matching or not, whereas front_matter_value removes just
// one matching pair.
std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
    return text;
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends strings not yet listed. The set keeps long lists linear: a note of 2 MiB may hold
// hundreds of thousands of tags or links.
class UniqueStrings {
  public:
    // The set is filled from the list as it is now, so the list must be complete before this
    // object is made and must not be changed elsewhere while it is in use. The list is held by
    // reference and has to outlive the object.
    explicit UniqueStrings(std::vector<std::string>& list)
        : list_(list), seen_(list.begin(), list.end()) {}

    void push(std::string value) {
        // The set takes a copy of the string first; only then may the string be moved into the
        // list.
        if (seen_.insert(value).second) list_.push_back(std::move(value));
    }

  private:
    std::vector<std::string>& list_;
    std::unordered_set<std::string> seen_;
};

// Appends links not yet listed, where a link is the same only if both kind and target agree: a
// note may list one target as "wiki" and as "md". The set starts empty, which fits the empty list
// that links_in_cleaned passes.
class UniqueLinks {
  public:
    explicit UniqueLinks(std::vector<NoteLink>& links) : links_(links) {}

    void push(std::string target, std::string_view kind) {
        if (target.empty()) return;
        // Neither kind holds a line break, so the first "\n" ends the kind and two different links
        // cannot share a key. The key has to be built before the target is moved away.
        std::string key = std::string(kind) + '\n' + target;
        if (seen_.insert(std::move(key)).second)
            links_.push_back({std::move(target), std::string(kind)});
    }

  private:
    std::vector<NoteLink>& links_;
    std::unordered_set<std::string> seen_;
};

// Reads a list key of the front matter in the shape shared by tags and aliases: an inline
// value ("[a, b]" or "a, b") or, after an empty value, "- item" lines. Only the first key line
// counts; `keys` are tried in order on every line.
template <class Push>
void read_front_matter_list(std::string_view front_matter,
                            std::initializer_list<std::string_view> keys, Push&& push) {
    std::size_t pos = 0;
    while (pos < front_matter.size()) {
        const std::string_view line = line_text(take_line(front_matter, pos));
        std::optional<std::string_view> rest;
        // The line order decides before the key order: with "tag: a" above "tags: b", the list is
        // read from "tag".
        for (std::string_view key : keys)
            if ((rest = after_key(line, key))) break;
        if (!rest) continue;

        std::string_view value = unicode::trim(*rest);
        // For "[a, b]" the brackets go and the pieces "a" and " b" are pushed. Pieces come
        // untrimmed and may be empty, as in "a,,b", so the callback has to trim them and drop
        // empty ones.
        if (!value.empty()) {
            while (value.starts_with('[')) value.remove_prefix(1);
            while (value.ends_with(']')) value.remove_suffix(1);
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = value.find(',', start);
                push(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            return;
        }
        // The item lines must follow the key line directly; a blank line or anything else that
        // does not start with "-" ends the list. Indented items count, and "-a" is read like "-
        // a".
        while (pos < front_matter.size()) {
            std::size_t next = pos;
            const std::string_view item =
                unicode::trim_start(line_text(take_line(front_matter, next)));
            if (!item.starts_with('-')) break;
            push(item.starts_with("- ") ? item.substr(2) : item.substr(1));
            pos = next;
        }
        return;
    }
}

// Fence rules shared by the code cleaners.
class FenceTracker {
  public:
    // Inside covers the closing fence line as well as the content, so a caller that keeps only
    // Outside lines drops the whole block.
    enum class Line { Outside, Opening, Inside };

    // Keeps state from line to line, so each line must be passed exactly once and in order.
    // Leading white space of any width is ignored when a fence is looked for.
    Line step(std::string_view line) {
        const std::string_view text = unicode::trim_start(line);
        const std::optional<FenceMarker> marker = fence_marker(text);
        if (!open_) {
            if (marker && marker->length >= 3) {
                opening_ = *marker;
                open_ = true;
                return Line::Opening;
            }
            return Line::Outside;
        }
        // A block closes on the same character, a run at least as long, and nothing but white
        // space after it. A block opened by four backticks thus survives a line of three, and
        // "~~~" does not close a backtick block. A block that is not closed runs to the end of the
        // text.
        if (marker && marker->fence_char == opening_.fence_char &&
            marker->length >= opening_.length && is_blank(text.substr(marker->length)))
            open_ = false;
        return Line::Inside;
    }

  private:
    bool open_ = false;
    FenceMarker opening_{'`', 0};
};

// Accepts "-", "*" or "+", or digits with "." or ")", followed by a space, a tab or the end of the
// line. So "12) a" and a bare "-" are items, while "-a" and "12a" are not.
bool is_list_item(std::string_view line) {
    const std::string_view text = strip_trailing(unicode::trim_start(line), "\r\n");
    if (text.empty()) return false;
    const char first = text.front();
    if (first == '-' || first == '*' || first == '+')
        return text.size() == 1 || text[1] == ' ' || text[1] == '\t';
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits == text.size() || (text[digits] != '.' && text[digits] != ')'))
        return false;
    return digits + 1 == text.size() || text[digits + 1] == ' ' || text[digits + 1] == '\t';
}

// Copies a prose line with inline code blanked, one space per character.
void append_prose_line(std::string& out, std::string_view line) {
    // Most lines hold no backtick and are copied whole.
    if (line.find('`') == std::string_view::npos) {
        out.append(line);
        return;
    }
    // The state lives for one line, so a backtick without a partner blanks no more than the rest
    // of its own line.
    bool in_code = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '`') {
            out.push_back(' ');
            in_code = !in_code;
            ++pos;
        } else if (!in_code || c == '\n') {
            out.push_back(c);
            ++pos;
        } else {
            // Steps over a whole UTF-8 character, so that "é" leaves one space and not two.
            decode_next(line, pos);
            out.push_back(' ');
        }
    }
}

using CodePoints = std::u32string;

// Blanks the range from "from" up to but not including "to". The length stays the same and line
// breaks survive, so positions found earlier and the later split into lines remain right.
void blank_span(CodePoints& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (text[i] != U'\n') text[i] = U' ';
}

// "$$...$$" anywhere, across lines.
void blank_display_math(CodePoints& text) {
    const std::size_t n = text.size();
    // A pair right after a backslash is not a delimiter.
    const auto unescaped_pair = [&](std::size_t i) {
        return i + 1 < n && text[i] == U'$' && text[i + 1] == U'$' &&
               (i == 0 || text[i - 1] != U'\\');
    };
    std::size_t i = 0;
    // The shortest span, "$$$$", takes four characters.
    while (i + 4 <= n) {
        if (!unescaped_pair(i)) {
            ++i;
            continue;
        }
        // The search starts after both opening characters, so "$$$" cannot use its middle "$" for
        // the opening and the closing pair at once.
        std::size_t close = i + 2;
        while (close + 1 < n && !unescaped_pair(close)) ++close;
        // With no closing pair after this opening there is none after any later one either.
        if (close + 1 >= n) return;
        blank_span(text, i, close + 2);
        i = close + 2;
    }
}

// "newline" is the position of a "\n". Spaces, tabs and "\r" still make a blank line, and so does
// the end of the text.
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
    // Runs after blank_display_math, so that the "$$" of a closed display span are gone and cannot
    // be taken for single delimiters.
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
        // The opening "$" is given up at a paragraph break, and the scan goes on one character
        // later so that later formulas still pair. In "$5\n\n$x$" the "$" at 0 is dropped and
        // positions 4 to 6 are blanked.
        if (dropped) {
            ++i;
            continue;
        }
        blank_span(text, i, j + 1);
        i = j + 1;
    }
}

// Fills the match table, and stays there for each position that is not a closed "(".
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// For every "(" the ")" that closes it on the same line, nested pairs counted. Found in one
// pass, so that a line of many unclosed destinations is not scanned again for each of them.
template <class Text>
std::vector<std::size_t> matching_parens(const Text& text) {
    // The result has one entry for each element of the text, indexed by position. "open" is a
    // stack, so a ")" closes the latest "(": in "(a(b)" entry 2 becomes 4 and entry 0 stays
    // kNoMatch. A ")" without a partner is passed over.
    std::vector<std::size_t> match(text.size(), kNoMatch);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            open.push_back(i);
        } else if (text[i] == ')' && !open.empty()) {
            match[open.back()] = i;
            open.pop_back();
        } else if (text[i] == '\n') {
            // Parentheses left open on a line must not pair with a ")" on a later one.
            open.clear();
        }
    }
    return match;
}

// The "(...)" after every "](", with nested parentheses, on one line.
void blank_link_destinations(CodePoints& text) {
    const std::size_t n = text.size();
    // The match table costs one number per character, so it is built only when there is a link to
    // look at.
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
        // Without this, "[x](#part)" would yield the tag "part", since a "#" after "(" starts a
        // tag. A closed destination is skipped as a whole, nested parentheses included; for an
        // unclosed one the scan goes on from its "(".
        if (j != kNoMatch) {
            blank_span(text, open, j + 1);
            i = j + 1;
        } else {
            i = open;
        }
    }
}

// "/" is part of a name, so "#work/plan" is one tag. Any character refused here ends the tag.
bool is_tag_char(char32_t c) {
    return c == U'-' || c == U'/' || c == U'_' || unicode::is_alphanumeric(c);
}

// Looser than heading_from_line: any number of "#" counts, and nothing needs to follow them.
// "#plan" is no heading, because a letter comes right after the "#", so it can still be a tag.
bool is_heading_line(std::u32string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_white_space(line[i])) ++i;
    if (i == line.size() || line[i] != U'#') return false;
    while (i < line.size() && line[i] == U'#') ++i;
    return i == line.size() || is_white_space(line[i]);
}

// Expects a name already in lower case, hence no test for "A" to "F". "2024", "fff" and "bad" are
// refused; "face" passes, because four letters are not one of the lengths tested.
bool is_color_or_number(std::string_view name) {
    const bool digits =
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) return true;
    if (name.size() != 3 && name.size() != 6 && name.size() != 8) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void push_body_tag(UniqueStrings& tags, std::u32string_view name) {
    // Lower case has to come before the colour test, so that "#FFF" is refused like "#fff".
    std::string tag = unicode::lower_full(to_utf8(name));
    // Only the length of the returned view is used: the tail is cut in place, so "work/-" becomes
    // "work". Cutting first also lets "2024-" be recognised as a number.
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
        // A "#" in the middle of a word, as in "a#b", starts no tag. The second "#" of "##a" does
        // not either, because it follows a "#", so that text gives no tag at all.
        const bool starts = i == 0 || is_white_space(line[i - 1]) || line[i - 1] == U'(' ||
                            line[i - 1] == U',' || line[i - 1] == U':' || line[i - 1] == U';';
        // Moves past the "#" in either case, without which a refused one would hold the loop
        // forever.
        ++i;
        if (!starts) continue;
        const std::size_t begin = i;
        while (i < line.size() && is_tag_char(line[i])) ++i;
        if (i > begin) push_body_tag(tags, line.substr(begin, i - begin));
    }
}

// Brings an item to the form body tags have, so that both compare equal: ' "#Work" ' becomes
// "work". White space goes first, as the quotes are only seen at the very ends, and the "#" is
// inside them. Numbers and colours are kept here, unlike in push_body_tag. An empty result means
// there is no tag.
std::string normal_front_matter_tag(std::string_view item) {
    const std::string normal = unicode::nfc(item);
    std::string_view tag = strip_quotes(unicode::trim(normal));
    while (tag.starts_with('#')) tag.remove_prefix(1);
    return tag.empty() ? std::string() : unicode::lower_full(tag);
}

std::string normal_alias(std::string_view item) {
    // Trimmed once to reach the quotes and again for blanks inside them: ' " My note " ' gives "My
    // note". Case is kept.
    return std::string(unicode::trim(strip_quotes(unicode::trim(item))));
}

std::string cleaned_prose(std::string_view body) {
    return strip_comments(prose_text(body));
}

// Gives -1 for a character that is no hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it is, so "100%.md" comes through
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // The result is all or nothing: if the decoded bytes are not UTF-8, as with "%FF.md", the
    // caller gets the text as it was written.
    if (!is_valid_utf8(out)) return std::string(text);
    return out;
}

void wiki_links(std::string_view text, UniqueLinks& links) {
    std::size_t pos = 0;
    std::size_t close = 0;
    while (true) {
        const std::size_t open = text.find("[[", pos);
        if (open == std::string_view::npos) return;
        // The first "]]" after an earlier opening is also the first after this one while it
        // still lies beyond it, which keeps many unclosed openings linear.
        if (close < open + 2) close = text.find("]]", open + 2);
        // No "]]" from here to the end means that no later opening can close either.
        if (close == std::string_view::npos) return;
        const std::string_view inner = text.substr(open + 2, close - open - 2);
        // Only the opening is skipped, not the text up to the "]]": in "[[a [[b]]" the first
        // opening is given up and the second then yields "b".
        if (inner.find('\n') != std::string_view::npos ||
            inner.find("[[") != std::string_view::npos) {
            pos = open + 2;
            continue;
        }
        // "[[Note#Part|shown]]" gives "Note". "[[#Part]]" leaves an empty target, which push
        // ignores.
        std::string_view target = inner.substr(0, inner.find('|'));
        target = unicode::trim(target.substr(0, target.find('#')));
        // In a table the bar is written "\|", so "[[Note\|shown]]" leaves a backslash at the end
        // of the target.
        if (target.ends_with('\\')) target = unicode::trim(target.substr(0, target.size() - 1));
        links.push(std::string(target), "wiki");
        pos = close + 2;
    }
}

// Drops a trailing link title in double or single quotes.
std::string_view drop_link_title(std::string_view dest) {
    for (const char quote : {'"', '\''}) {
        if (dest.size() < 2 || dest.back() != quote) continue;
        // Searching from the last but one character skips the closing quote itself: 'a.md "T"'
        // becomes "a.md". With no earlier quote the text is left alone.
        const std::size_t earlier = dest.rfind(quote, dest.size() - 2);
        if (earlier != std::string_view::npos) dest = unicode::trim(dest.substr(0, earlier));
    }
    return dest;
}

// Goes from one "](" to the next, sorts out images, then reads the destination either in its
// "<...>" form or up to the matching ")". "pos" is where the next mark is searched from, and
// "resume" is how far back the image test may look.
void markdown_links(std::string_view text, UniqueLinks& links) {
    constexpr auto npos = std::string_view::npos;
    if (text.find("](") == npos) return;
    const std::vector<std::size_t> match = matching_parens(text);
    std::size_t next_paren = 0;  // first ")" at or after the last position asked for
    std::size_t pos = 0;
    std::size_t resume = 0;
    while (true) {
        const std::size_t mark = text.find("](", pos);
        if (mark == npos) return;
        // An image when the nearest "[" since the resume point follows a "!".
        bool image = false;
        // The look back stops at "resume", so no stretch of text is walked twice. In
        // "[![a](b.png)](n.md)" the first mark is an image; the second finds no "[" after the
        // first mark, counts as a link and yields "n.md".
        for (std::size_t k = mark; k > resume;) {
            if (text[--k] == '[') {
                image = k > resume && text[k - 1] == '!';
                break;
            }
        }
        if (image) {
            pos = mark + 2;
            resume = mark;
            continue;
        }

        const std::size_t after = mark + 2;
        std::string_view dest;
        std::size_t end = npos;
        // trim_start returns a view into the same text, so the difference of the pointers is the
        // number of characters skipped.
        const std::size_t lead =
            after + (unicode::trim_start(text.substr(after)).data() - text.substr(after).data());
        // Within "<...>" the destination may hold parentheses and blanks: "[a](<b (c).md>)" gives
        // "b (c).md". If the ">" is not on the same line, or no ")" follows, the plain form below
        // is tried.
        if (lead < text.size() && text[lead] == '<') {
            const std::size_t gt = text.find_first_of(">\n", lead + 1);
            if (gt != npos && text[gt] == '>') {
                // The stored position is still right while it lies at or after the ">", so the
                // search is repeated only once it falls behind. After npos there is no ")" left to
                // find.
                if (next_paren != npos && next_paren < gt + 1) next_paren = text.find(')', gt + 1);
                if (next_paren != npos) {
                    dest = text.substr(lead + 1, gt - lead - 1);
                    end = next_paren;
                }
            }
        }
        if (end == npos) {
            // The ")" at depth 0 after "(" is the one that matches the "(" of "](".
            const std::size_t j = match[mark + 1];
            // Goes on right after the "(", so a complete link further along the line is still
            // found.
            if (j == kNoMatch) {
                pos = after;
                resume = mark;
                continue;
            }
            dest = drop_link_title(unicode::trim(text.substr(after, j - after)));
            end = j;
        }

        // The fragment is cut before decoding, so an escaped "#" stays part of the name:
        // "a%23b.md#c" gives "a#b.md".
        const std::string_view path = unicode::trim(dest.substr(0, dest.find('#')));
        std::string target = percent_decode(path);
        if (ascii_iends_with(target, ".md") && target.find("://") == std::string::npos)
            links.push(std::move(target), "md");
        pos = end + 1;
        resume = end;
    }
}

// A quoted value of blanks, such as '" "', gets through front_matter_value and is made absent
// here. Other values are returned untrimmed.
std::optional<std::string> non_blank(std::optional<std::string> value) {
    if (value && unicode::trim(*value).empty()) return std::nullopt;
    return value;
}

// Reads whole decimal numbers, with one "+" allowed: "+12" gives 12, while "-1", "1.5" and an
// empty value give nothing.
std::optional<std::uint32_t> parse_cover_y(std::string_view value) {
    value = unicode::trim(value);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the number is at most 32 bits wide before the next step and
        // the 64-bit sum cannot overflow. 4294967295 is accepted and 4294967296 is not.
        if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

// A title that is missing or blank falls back to the file name.
std::string title_of(std::string_view rel, const FrontMatterSplit& split) {
    if (split.front_matter) {
        std::optional<std::string> title = front_matter_value(*split.front_matter, "title");
        if (title && !unicode::trim(*title).empty()) return std::move(*title);
    }
    return title_from_path(rel);
}

bool is_cjk_word(char32_t c) {
    // Scripts commonly written without spaces between words: Chinese ideographs, Japanese kana and
    // Thai. Each of their characters is counted as a word of its own. Hangul is not among the
    // ranges.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x0E00 && c <= 0x0E7F);
}

// Replaces every embed "![[...]]" and image "![...](...)" by one space.
std::string drop_images(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    // The first "\n" or "]" at or after a position, searched again only when the scan passes
    // it, so that a long line of "![" stays linear.
    std::size_t bracket_stop = 0, paren_stop = 0;
    // Works only for positions that never go back, and each stored position must always be used
    // with the same set of characters. It starts at 0, which lies before every position asked for,
    // so the first call searches.
    const auto stop_after = [&](std::size_t& cached, std::string_view chars, std::size_t from) {
        if (cached != npos && cached < from) cached = text.find_first_of(chars, from);
        return cached;
    };
    std::size_t pos = 0;
    while (true) {
        const std::size_t bang = text.find("![", pos);
        if (bang == npos) break;
        std::size_t end = npos;  // one past the construct
        // The two closing characters must be adjacent and on the same line as the opening; a
        // single "]" or a line break first means that this is no embed.
        if (bang + 2 < text.size() && text[bang + 2] == '[') {
            const std::size_t stop = stop_after(bracket_stop, "\n]", bang + 3);
            if (stop != npos && text[stop] == ']' && stop + 1 < text.size() &&
                text[stop + 1] == ']')
                end = stop + 2;
        } else {
            const std::size_t stop = stop_after(bracket_stop, "\n]", bang + 2);
            if (stop != npos && text[stop] == ']' && stop + 1 < text.size() &&
                text[stop + 1] == '(') {
                const std::size_t paren = stop_after(paren_stop, "\n)", stop + 2);
                if (paren != npos && text[paren] == ')') end = paren + 1;
            }
        }
        // An incomplete construct keeps its "![" as text and the scan goes on behind it, so a
        // complete one further on is still found. A complete one becomes a space, which keeps the
        // words on both sides apart.
        if (end == npos) {
            out.append(text.substr(pos, bang + 2 - pos));
            pos = bang + 2;
        } else {
            out.append(text.substr(pos, bang - pos));
            out.push_back(' ');
            pos = end;
        }
    }
    out.append(text.substr(pos));
    return out;
}

// The readers below take the body after prose_text and strip_comments, so that
// extract_note_meta cleans a note once for all of them.
std::vector<std::string> tags_in_cleaned(std::string_view cleaned) {
    // Decoded to code points, so that one position is one character for the blanking and the
    // character tests. Display math goes before inline math, since a "$$" would otherwise be read
    // as two single delimiters.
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
        // A "\r" is dropped only where a "\n" follows, the same rule as in line_text.
        if (eol < all.size() && line.ends_with(U'\r')) line.remove_suffix(1);
        if (!is_heading_line(line)) scan_tag_line(unique, line);
        pos = eol + 1;
    }
    return tags;
}

std::vector<NoteLink> links_in_cleaned(std::string_view cleaned) {
    std::vector<NoteLink> links;
    UniqueLinks unique(links);
    // All wiki links come before the Markdown links in the result; within each kind they keep the
    // order of the text.
    wiki_links(cleaned, unique);
    markdown_links(cleaned, unique);
    return links;
}

std::vector<NoteHeading> headings_in_cleaned(std::string_view cleaned) {
    std::vector<NoteHeading> headings;
    for_each_line(cleaned, [&](std::string_view line) {
        if (std::optional<NoteHeading> heading = heading_from_line(line))
            headings.push_back(std::move(*heading));
    });
    return headings;
}

// Takes prose in which comments are still present, so a task inside a comment is counted. "- [x]
// Buy milk" adds one to both counts, and "3. [ ] Call" only to the total.
TaskCounts tasks_in_prose(std::string_view prose) {
    TaskCounts counts;
    for_each_line(prose, [&](std::string_view line) {
        std::string_view text = unicode::trim_start(line);
        if (text.size() >= 2 && (text[0] == '-' || text[0] == '*' || text[0] == '+') &&
            text[1] == ' ') {
            text.remove_prefix(2);
        } else {
            std::size_t digits = 0;
            // Reads up to ten digits so that a number longer than nine can be told apart and
            // refused.
            while (digits < text.size() && digits < 10 && text[digits] >= '0' &&
                   text[digits] <= '9')
                ++digits;
            // After the digits there must be room for the delimiter, a space and at least one more
            // character, which keeps the index in the next line within the text.
            if (digits == 0 || digits > 9 || text.size() < digits + 3) return;
            if ((text[digits] != '.' && text[digits] != ')') || text[digits + 1] != ' ') return;
            text.remove_prefix(digits + 2);
        }
        if (text.size() < 3 || text[0] != '[' || text[2] != ']') return;
        const char mark = text[1];
        if (mark != ' ' && mark != 'x' && mark != 'X') return;
        // A box with nothing after it is not counted as a task.
        if (unicode::trim(text.substr(3)).empty()) return;
        ++counts.total;
        if (mark != ' ') ++counts.done;
    });
    return counts;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
    const std::string_view rest = strip_bom(text);
    std::size_t pos;
    // The first line must be exactly "---"; with a blank after it, the whole text is body.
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
        if (line == "---" || line == "...") {
            // Front matter loses the line breaks at its end, and the body starts right after the
            // closing fence line. "---\n---\nx" gives front matter that is present but empty, and
            // the body "x".
            return {strip_trailing(rest.substr(content, line_start - content), "\r\n"),
                    rest.substr(pos)};
        }
    }
    // An opening fence that is never closed is ordinary text, so nothing of the note is lost.
    return {std::nullopt, rest};
}

std::optional<std::string> front_matter_value(std::string_view front_matter, std::string_view key) {
    std::size_t pos = 0;
    while (pos < front_matter.size()) {
        const std::string_view line = line_text(take_line(front_matter, pos));
        const std::optional<std::string_view> rest = after_key(line, key);
        if (!rest) continue;
        std::string_view value = unicode::trim(*rest);
        // The first line with the key decides, even when it is empty; later lines with the same
        // key are not looked at.
        if (value.empty()) return std::nullopt;
        // The length test keeps a lone quote from being taken as both ends of a pair. A value
        // written as two quotes gives a present, empty string.
        if (value.size() >= 2 && is_quote(value.front()) && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string front_matter_scalar(std::string_view value) {
    // Words that YAML readers may take for a boolean or null when they stand unquoted.
    static constexpr std::string_view kReserved[] = {"no",   "on",   "yes",  "off",
                                                     "true", "null", "false"};
    const auto plain = [&] {
        // A trailing space would be trimmed away on reading, so such a value is quoted.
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
            // The first character must be a letter or digit, since marks such as "-" can mean
            // something else at the start of a YAML value. "v1.2 (draft)" stays plain; "-x" and
            // "a, b" are quoted.
            if (first && !alnum) return false;
            first = false;
            if (!alnum && std::u32string_view(U" ()-./_").find(c) == std::u32string_view::npos)
                return false;
        }
        return true;
    };
    if (plain()) return std::string(value);
    std::string out = "\"";
    // Works byte by byte, which is sound for UTF-8: the bytes of a longer character never equal a
    // quote or a backslash.
    for (const char c : value) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Expects lines without their breaks and puts the separator after each of them and after both
// fences.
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

// Finds the block, splits it into lines, changes the entry and joins it with the untouched rest.
// The byte-order mark is set aside first and put in front of each rebuilt text.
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
        // With no block there is nothing to remove. Setting a key puts a new block and an empty
        // line before the text: "x" with title "A" becomes "---\ntitle: A\n---\n\nx".
        if (!value) return std::string(text);
        const std::string_view sep = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        std::string out = bom;
        out.append("---").append(sep).append(key).append(": ").append(front_matter_scalar(*value));
        out.append(sep).append("---").append(sep).append(sep).append(rest);
        return out;
    }

    // Only the block decides on the line break of the rewritten lines, because the body after it
    // is copied as it is.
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
            // The content ends with a line break, so the piece after it is empty; keeping that
            // piece would add a blank line at each update.
            if (!piece.empty()) lines.emplace_back(strip_trailing(piece, "\r"));
            break;
        }
        lines.emplace_back(strip_trailing(piece, "\r"));
        start = eol + 1;
    }

    // The key must start in the first column, so an indented key inside another entry is not
    // touched.
    const auto key_line = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return after_key(line, key).has_value();
    });
    const std::string_view after = rest.substr(close_end);

    if (value) {
        std::string entry = std::string(key) + ": " + front_matter_scalar(*value);
        if (key_line == lines.end()) {
            lines.push_back(std::move(entry));
        } else {
            // The old value may go on over several lines, which have to go with it. Setting "tags"
            // over "tags:", "- a", "- b" leaves a single line. Indented lines and "- " items
            // belong to the value; a blank line or another key ends it.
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
            // The key line is overwritten in place, so the entry keeps its position among the
            // others and only the lines behind it are erased.
            lines.erase(key_line + 1, entry_end);
        }
    } else {
        if (key_line == lines.end()) return std::string(text);
        lines.erase(key_line);
        // When the last line is gone the block goes too, along with one line break after it. This
        // undoes the empty line written when a block is created, so adding a key and removing it
        // gives back "x".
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
    // Both fences are written anew as "---", so a closing "..." and blanks after a fence do not
    // survive an update.
    return bom + render_frontmatter_block(sep, lines) + std::string(after);
}

std::optional<FenceMarker> fence_marker(std::string_view line) {
    // Accepts a run of any length from one on; the minimum of three is left to FenceTracker. The
    // line has to start with the marker, so indents must be trimmed before.
    if (line.empty() || (line.front() != '`' && line.front() != '~')) return std::nullopt;
    const std::size_t run = line.find_first_not_of(line.front());
    return FenceMarker{line.front(), run == std::string_view::npos ? line.size() : run};
}

// Drops fenced blocks only, leaving empty lines in their place. Inline and indented code stay,
// which is why note_words counts them.
std::string strip_fenced_code(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    FenceTracker fence;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = take_line(text, pos);
        out.append(fence.step(line) == FenceTracker::Line::Outside ? line : line_break_of(line));
    }
    return out;
}

std::string prose_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    FenceTracker fence;
    // The start of the text counts as a blank line, so an indented first line can be code.
    bool prev_blank = true;
    bool in_indented_code = false;
    bool prev_list_item = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = take_line(text, pos);
        switch (fence.step(line)) {
            case FenceTracker::Line::Opening:
                // Lines inside the fence leave these flags alone, so they still hold after it: an
                // indented line right below a closed fence is prose and not code.
                prev_blank = in_indented_code = prev_list_item = false;
                out.append(line_break_of(line));
                continue;
            case FenceTracker::Line::Inside:
                out.append(line_break_of(line));
                continue;
            case FenceTracker::Line::Outside:
                break;
        }
        if (is_blank(line)) {
            out.append(line_break_of(line));
            prev_blank = true;
            // A blank line ends the hold of a list item, so an indented line after it is taken as
            // code.
            prev_list_item = false;
            continue;
        }
        const std::string_view bare = strip_trailing(line, "\r\n");
        const bool indented =
            (bare.size() >= 4 && bare.starts_with("    ")) || line.starts_with('\t');
        const bool list_item = is_list_item(line);
        // An indented line is code only after a blank line or more code. In "a\n    b" it
        // continues the paragraph, while in "a\n\n    b\n    c" both b and c are code, c because b
        // was. An indented item, or a line right below an item, belongs to the list.
        if (indented && !list_item && !prev_list_item && (prev_blank || in_indented_code)) {
            out.append(line_break_of(line));
            in_indented_code = true;
            prev_blank = prev_list_item = false;
            continue;
        }
        append_prose_line(out, line);
        in_indented_code = prev_blank = false;
        prev_list_item = list_item;
    }
    return out;
}

std::string strip_comments(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // The next opener of each kind, searched again only once the scan has passed it.
    std::size_t html = text.find("<!--");
    std::size_t wiki = text.find("%%");
    while (true) {
        // Moves past openers that lay inside a comment just removed, so they do not start another
        // one.
        if (html != npos && html < pos) html = text.find("<!--", pos);
        if (wiki != npos && wiki < pos) wiki = text.find("%%", pos);
        if (html == npos && wiki == npos) {
            out.append(text.substr(pos));
            return out;
        }
        // npos is the largest value, so a kind with no opener left loses this comparison by
        // itself.
        const bool is_html = html < wiki;
        const std::size_t open = is_html ? html : wiki;
        out.append(text.substr(pos, open - pos));
        const std::size_t body = open + (is_html ? 4 : 2);
        const std::size_t close = text.find(is_html ? "-->" : "%%", body);
        // The space keeps neighbouring words apart: "a%%x%%b" becomes "a b". Line breaks within a
        // comment are lost with it.
        out.push_back(' ');
        // A comment that is not closed takes the rest of the text with it.
        if (close == npos) return out;
        pos = close + (is_html ? 3 : 2);
    }
}

std::vector<std::string> note_tags(std::string_view text) {
    const FrontMatterSplit split = split_front_matter(text);
    std::vector<std::string> tags;
    if (split.front_matter) tags = front_matter_tags(*split.front_matter);
    // Made only after the front-matter tags are in place, so that a body tag repeating one of them
    // is dropped. Front-matter tags thus come first.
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

// For adding a single item to an existing list. The list is searched from the start each time, so
// its tags should already be in the normal form.
void push_front_matter_tag(std::vector<std::string>& tags, std::string_view item) {
    std::string tag = normal_front_matter_tag(item);
    if (!tag.empty() && !contains(tags, tag)) tags.push_back(std::move(tag));
}

std::vector<std::string> body_tags(std::string_view body) {
    // Normalised first, so that one tag typed with composed and with separate accents is listed
    // once.
    return tags_in_cleaned(cleaned_prose(unicode::nfc(body)));
}

std::vector<NoteLink> note_links(std::string_view body) {
    return links_in_cleaned(cleaned_prose(body));
}

// The rule of UniqueLinks for a single link, found by a walk over the list instead of a set.
void push_link(std::vector<NoteLink>& links, std::string target, std::string_view kind) {
    if (target.empty()) return;
    for (const NoteLink& link : links)
        if (link.target == target && link.kind == kind) return;
    links.push_back({std::move(target), std::string(kind)});
}

std::vector<NoteHeading> note_headings(std::string_view body) {
    return headings_in_cleaned(cleaned_prose(body));
}

std::optional<NoteHeading> heading_from_line(std::string_view line) {
    line = unicode::trim_start(line);
    const std::size_t run = line.find_first_not_of('#');
    // No "#", nothing but "#", and more than six of them are all refused; the length of the run is
    // the heading's level.
    if (run == 0 || run == std::string_view::npos || run > 6) return std::nullopt;
    if (line[run] != ' ' && line[run] != '\t') return std::nullopt;
    std::string_view text = unicode::trim(line.substr(run));
    // A closing run is dropped, so "## Plan ##" is "Plan" at level 2. If no text is left, as in
    // "## #", there is no heading.
    text = unicode::trim(strip_trailing(text, "#"));
    if (text.empty()) return std::nullopt;
    return NoteHeading{static_cast<std::uint8_t>(run), std::string(text)};
}

IndexEntry extract_note_meta(std::string_view rel, std::string_view text, std::int64_t updated_ms,
                             std::uint64_t size) {
    const FrontMatterSplit split = split_front_matter(text);
    IndexEntry entry;
    entry.rel = std::string(rel);
    if (split.front_matter) {
        const std::string_view fm = *split.front_matter;
        entry.icon = non_blank(front_matter_value(fm, "icon"));
        entry.category = non_blank(front_matter_value(fm, "category"));
        // The first of the three keys with a value wins. A quoted blank one also stops the search,
        // and non_blank then makes it absent.
        std::optional<std::string> header = front_matter_value(fm, "cover");
        if (!header) header = front_matter_value(fm, "banner");
        if (!header) header = front_matter_value(fm, "headerImage");
        entry.header_image = non_blank(std::move(header));
        if (const auto cover_y = front_matter_value(fm, "coverY"))
            entry.cover_y = parse_cover_y(*cover_y);
        if (const auto gray = front_matter_value(fm, "coverGrayscale"))
            entry.cover_grayscale = unicode::trim(*gray) == "true";
        if (const auto tasks = front_matter_value(fm, "tasks"))
            entry.tasks_hidden = ascii_iequals(unicode::trim(*tasks), "hidden");
        entry.aliases = front_matter_aliases(fm);
    }
    entry.title = title_of(rel, split);

    // Both stages are kept: tasks are counted in the prose, the other readers take the cleaned
    // text.
    const std::string prose = prose_text(split.body);
    const std::string cleaned = strip_comments(prose);
    if (split.front_matter) entry.tags = front_matter_tags(*split.front_matter);
    // Tags need normalised text, while links and headings keep the note's own spelling. A body
    // that is already normalised shares the cleaned text; any other is normalised and cleaned
    // again for its tags alone.
    std::vector<std::string> inline_tags =
        unicode::is_nfc(split.body) ? tags_in_cleaned(cleaned) : body_tags(split.body);
    UniqueStrings unique_tags(entry.tags);
    for (std::string& tag : inline_tags) unique_tags.push(std::move(tag));
    entry.links = links_in_cleaned(cleaned);
    entry.headings = headings_in_cleaned(cleaned);
    const TaskCounts tasks = tasks_in_prose(prose);
    entry.tasks_done = tasks.done;
    entry.tasks_total = tasks.total;
    entry.words = note_words(text);
    // A note above the size limit is never reported as blank, whatever text was passed with it.
    entry.blank = size <= MAX_INDEXED_NOTE_BYTES && unicode::trim(split.body).empty();
    entry.updated_ms = updated_ms;
    entry.size = size;
    return entry;
}

std::string note_title(std::string_view rel, std::string_view text) {
    return title_of(rel, split_front_matter(text));
}

// "a/b/Note.MD" gives "Note"; a name without the extension is returned whole.
std::string title_from_path(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    if (ascii_iends_with(name, ".md")) name.remove_suffix(3);
    return std::string(name);
}

std::vector<std::string> front_matter_aliases(std::string_view front_matter) {
    std::vector<std::string> aliases;
    UniqueStrings unique(aliases);
    read_front_matter_list(front_matter, {"aliases", "alias"}, [&](std::string_view item) {
        if (std::string alias = normal_alias(item); !alias.empty()) unique.push(std::move(alias));
    });
    return aliases;
}

// Adds one alias under the rules of front_matter_aliases. Case counts when comparing, so "Plan"
// and "plan" are two aliases.
void push_alias(std::vector<std::string>& aliases, std::string_view item) {
    std::string alias = normal_alias(item);
    if (!alias.empty() && !contains(aliases, alias)) aliases.push_back(std::move(alias));
}

TaskCounts count_tasks(std::string_view body) {
    return tasks_in_prose(prose_text(body));
}

std::uint32_t note_words(std::string_view text) {
    const FrontMatterSplit split = split_front_matter(text);
    // Fenced code goes first, so that a comment marker inside it cannot swallow the text that
    // follows.
    return count_words(drop_images(strip_comments(strip_fenced_code(split.body))));
}

std::uint32_t count_words(std::string_view text) {
    std::uint32_t words = 0;
    bool in_run = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decode_next(text, pos);
        // White space and the characters of is_cjk_word end a run of letters. Punctuation neither
        // starts nor ends one, so "don't" and "well-known" are one word each, while "ab漢c" counts
        // three.
        if (is_white_space(c)) {
            in_run = false;
        } else if (is_cjk_word(c)) {
            ++words;
            in_run = false;
        } else if (unicode::is_alphanumeric(c)) {
            if (!in_run) ++words;
            in_run = true;
        }
    }
    return words;
}

}  // namespace korvane
