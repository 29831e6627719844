// The line and character rules that the Markdown readers share: taking lines, front-matter keys
// and lists, quotes, lists without repeats and matching parentheses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text/unicode.hpp"
#include "markdown/prose.hpp"
#include "markdown/scan.hpp"

namespace korvane::markdown_rules {

using unicode::is_white_space;

// The line starting at `pos`, its "\n" included; moves `pos` past it.
inline std::string_view take_line(std::string_view text, std::size_t& pos) {
    const std::size_t eol = find_byte(text, '\n', pos);
    const std::size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

// A line's text: without its "\n" and the one "\r" before it.
inline std::string_view line_text(std::string_view line) {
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

inline std::string_view strip_trailing(std::string_view text, std::string_view chars) {
    // `chars` is a few characters: looked through in place rather than by a search for each.
    const auto listed = [chars](char c) {
        for (const char listed_char : chars)
            if (c == listed_char) return true;
        return false;
    };
    while (!text.empty() && listed(text.back())) text.remove_suffix(1);
    return text;
}

// unicode::trim_start, without its call for a text that starts with a visible ASCII character,
// as most lines of a note do: the readers trim every line, several times over.
// ASCII white space (a blank line's "\n", an indent) is passed over here too; the call is made
// only from the first other byte on.
inline std::string_view trim_leading(std::string_view text) {
    std::size_t pos = 0;
    for (; pos < text.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) return unicode::trim_start(text.substr(pos));
        if (!is_white_space(byte)) break;
    }
    return text.substr(pos);
}

// unicode::trim, without its calls for a text that starts and ends with a visible ASCII
// character, as most link targets and headings do.
inline std::string_view trim_text(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first < 0x80 && last < 0x80 && !is_white_space(first) && !is_white_space(last))
            return text;
    }
    return unicode::trim(text);
}

inline bool is_blank(std::string_view text) {
    return trim_leading(text).empty();
}

// The key test shared by the front-matter readers: the key in the first column, then
// optional whitespace and ":". Returns the text after the colon.
inline std::optional<std::string_view> after_key(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = unicode::trim_start(line.substr(key.size()));
    if (!rest.starts_with(':')) return std::nullopt;
    return rest.substr(1);
}

inline bool is_quote(char c) {
    return c == '"' || c == '\'';
}

inline std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
    return text;
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends strings not yet listed. Short lists, as most notes have, are searched in place; from
// a few dozen on a set keeps them linear: a note of 2 MiB may hold hundreds of thousands of
// tags or links.
class UniqueStrings {
  public:
    explicit UniqueStrings(std::vector<std::string>& list) : list_(list) {}

    void push(std::string value) {
        if (list_.size() < kScanned) {
            if (contains(list_, value)) return;
        } else {
            if (seen_.empty()) seen_.insert(list_.begin(), list_.end());
            if (!seen_.insert(value).second) return;
        }
        list_.push_back(std::move(value));
    }

  private:
    static constexpr std::size_t kScanned = 32;
    std::vector<std::string>& list_;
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
        for (std::string_view key : keys)
            if ((rest = after_key(line, key))) break;
        if (!rest) continue;

        std::string_view value = unicode::trim(*rest);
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

inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// For every "(" the ")" that closes it on the same line, nested pairs counted. Pairs never
// cross a line, so they are found for one whole line at a time, the first time a position of
// that line is asked for: a line of many unclosed destinations is not scanned again for each
// of them, and lines without a question cost nothing. Positions are asked for in rising order.
class ParenMatches {
  public:
    explicit ParenMatches(std::string_view text) : text_(text) {}

    // The ")" closing the "(" at `open`, or kNoMatch.
    std::size_t operator[](std::size_t open) {
        if (open < begin_ || open >= end_) match_line(open);
        // The line's "(" in order of position, each with its ")"; asked for in rising order,
        // they are walked once.
        if (next_ < pairs_.size() && pairs_[next_].open > open) next_ = 0;
        while (next_ < pairs_.size() && pairs_[next_].open < open) ++next_;
        return next_ < pairs_.size() && pairs_[next_].open == open ? pairs_[next_].close : kNoMatch;
    }

  private:
    struct Pair {
        std::size_t open;
        std::size_t close;
    };

    void match_line(std::size_t pos) {
        // The library's search backwards: a paragraph is one long line.
        const void* before = ::memrchr(text_.data(), '\n', pos);
        begin_ = before == nullptr ? 0 : static_cast<const char*>(before) - text_.data() + 1;
        const std::size_t eol = find_byte(text_, '\n', pos);
        end_ = eol == std::string_view::npos ? text_.size() : eol;
        pairs_.clear();
        unclosed_.clear();
        next_ = 0;
        for (std::size_t i = begin_; (i = find_either(text_, '(', ')', i, end_)) < end_; ++i) {
            if (text_[i] == '(') {
                unclosed_.push_back(pairs_.size());
                pairs_.push_back({i, kNoMatch});
            } else if (text_[i] == ')' && !unclosed_.empty()) {
                pairs_[unclosed_.back()].close = i;
                unclosed_.pop_back();
            }
        }
    }

    std::string_view text_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::vector<Pair> pairs_;
    std::vector<std::size_t> unclosed_;  // indexes into pairs_
    std::size_t next_ = 0;               // the first pair not before the last question
};

inline std::string cleaned_prose(std::string_view body) {
    return strip_comments(prose_text(body));
}

}  // namespace korvane::markdown_rules
