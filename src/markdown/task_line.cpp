/*
 * Turns one Markdown checkbox line into a TaskLine, or nothing when the line has another shape.
 * parse_task_line peels off the list marker and the box, then cuts the remaining text into words
 * once; tags and due date are both read from those words, while the stored text keeps them in
 * place. The words are views into the text they were cut from, and only what ends up in the result
 * is copied into strings. A tag or due value that fails its check is passed over without rejecting
 * the task.
 */
#include "markdown/task_line.hpp"

#include "base/text/unicode.hpp"

namespace korvane {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True for an empty view as well, so callers settle the length before asking.
bool all_digits(std::string_view text) {
    for (const char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// Both characters must already be known to be digits within `text`; nothing is checked here.
int two_digits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The maximal runs of non-whitespace.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        // decode_next moves `pos` past the character, so its first byte is noted beforehand: a
        // word ends before the white space, not after it.
        const std::size_t here = pos;
        const bool space = unicode::is_white_space(decode_next(text, pos));
        if (space && start != std::string_view::npos) {
            words.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::string_view strip_ends(std::string_view text, std::string_view chars) {
    const std::size_t start = text.find_first_not_of(chars);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(chars) + 1 - start);
}

// The first word that yields a valid value wins. "(@2026-04-01)," is stripped to "@2026-04-01" and
// gives that date.
std::optional<DueValue> due_of(const std::vector<std::string_view>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = strip_ends(words[i], "()[],.");
        if (word.empty()) continue;
        std::string_view candidate;
        if (word.starts_with('@')) {
            candidate = word.substr(1);
        } else if (word.size() >= 4 && word.starts_with("due:")) {
            candidate = word.substr(4);
        } else if (word == kCalendarEmoji && i + 1 < words.size()) {
            // The date is the following word, which has not been through the strip above; its
            // trailing ")", "," and "." go in the call below.
            candidate = words[i + 1];
        } else {
            continue;
        }
        // A failed parse moves on to later words, so in "@bob due:2026-04-01" the mention does not
        // hide the date.
        if (std::optional<DueValue> due = parse_due_value(strip_ends(candidate, "),."))) return due;
    }
    return std::nullopt;
}

}  // namespace

bool is_tag_char(char32_t c) {
    return c == U'-' || c == U'/' || c == U'_' || unicode::is_alphanumeric(c);
}

std::string_view strip_non_tag_ends(std::string_view text) {
    while (!text.empty()) {
        std::size_t pos = 0;
        if (is_tag_char(decode_next(text, pos))) break;
        text.remove_prefix(pos);
    }
    while (!text.empty()) {
        // Here `pos` starts at the end and decode_prev moves it back to where the last character
        // begins, so a character of several bytes is removed whole.
        std::size_t pos = text.size();
        if (is_tag_char(decode_prev(text, pos))) break;
        text.remove_suffix(text.size() - pos);
    }
    return text;
}

std::optional<ListMarker> split_list_marker(std::string_view text) {
    if (text.size() >= 3 && (text[0] == '-' || text[0] == '*' || text[0] == '+') &&
        text[1] == ' ' && text[2] == '[')
        return ListMarker{text.substr(0, 1), text.substr(2)};
    std::size_t digits = 0;
    while (digits < text.size() && digits < 10 && is_digit(text[digits])) ++digits;
    // Counting stops at ten digits, enough to tell that a number exceeds the nine allowed. The
    // size test makes the three reads after the digits valid: "12. [ ] x" has two digits, giving
    // the marker "12." and a rest that begins at "[".
    if (digits == 0 || digits > 9 || text.size() < digits + 3) return std::nullopt;
    if ((text[digits] != '.' && text[digits] != ')') || text[digits + 1] != ' ' ||
        text[digits + 2] != '[')
        return std::nullopt;
    return ListMarker{text.substr(0, digits + 1), text.substr(digits + 2)};
}

std::optional<TaskLine> parse_task_line(std::string_view line) {
    const std::optional<ListMarker> marker = split_list_marker(unicode::trim_start(line));
    if (!marker) return std::nullopt;
    const std::string_view rest = marker->rest;
    // split_list_marker has already matched the "[", so only the box character and "]" remain to
    // be checked. No space is required after "]".
    if (rest.size() < 3 || rest[2] != ']') return std::nullopt;
    const char box = rest[1];
    if (box != ' ' && box != 'x' && box != 'X') return std::nullopt;
    const std::string_view text = unicode::trim(rest.substr(3));
    if (text.empty()) return std::nullopt;

    TaskLine item;
    item.text = std::string(text);
    item.completed = box != ' ';

    const std::vector<std::string_view> words = words_of(text);
    for (std::string_view word : words) {
        if (word.size() <= 1 || !word.starts_with('#')) continue;
        while (word.starts_with('#')) word.remove_prefix(1);
        // Trailing punctuation goes first, so "#home," gives "home". Repeated tags are kept, in
        // the order of the text.
        if (std::optional<std::string> tag = normalize_task_tag(strip_non_tag_ends(word)))
            item.tags.push_back(std::move(*tag));
    }
    if (std::optional<DueValue> due = due_of(words)) {
        item.due_date = std::move(due->date);
        item.due_time = std::move(due->time);
    }
    return item;
}

std::optional<std::string> normalize_task_tag(std::string_view text) {
    text = unicode::trim(text);
    while (text.starts_with('#')) text.remove_prefix(1);
    // A slash may only separate parts inside a tag: "home/garden" passes, "/home" and "home/" do
    // not.
    if (text.empty() || text.front() == '/' || text.back() == '/') return std::nullopt;
    std::size_t pos = 0;
    while (pos < text.size())
        if (!is_tag_char(decode_next(text, pos))) return std::nullopt;
    return std::string(text);
}

std::optional<DueValue> parse_due_value(std::string_view text) {
    const std::size_t t = text.find('T');
    if (t == std::string_view::npos) {
        if (!is_valid_due_date(text)) return std::nullopt;
        return DueValue{std::string(text), std::nullopt};
    }
    const std::string_view date = text.substr(0, t);
    const std::string_view time = text.substr(t + 1);
    // A bad time rejects the whole value; the date is not kept alone.
    if (!is_valid_due_date(date) || !is_valid_due_time(time)) return std::nullopt;
    return DueValue{std::string(date), std::string(time)};
}

bool is_valid_due_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) ||
        !all_digits(text.substr(8, 2)))
        return false;
    const int year = two_digits(text, 0) * 100 + two_digits(text, 2);
    const int month = two_digits(text, 5);
    const int day = two_digits(text, 8);
    // The month has to be in range before it indexes kDays below.
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000-02-29 is valid, 1900-02-29 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool is_valid_due_time(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return false;
    if (!all_digits(text.substr(0, 2)) || !all_digits(text.substr(3, 2))) return false;
    // The last time accepted is 23:59; "24:00" is refused.
    return two_digits(text, 0) <= 23 && two_digits(text, 3) <= 59;
}

}  // namespace korvane
