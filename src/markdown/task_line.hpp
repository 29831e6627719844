// Task lines ("- [ ] Pay rent #home @2026-04-01"): checkbox list items, with the tags and due
// date they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view kCalendarEmoji = "\xF0\x9F\x93\x85";  // U+1F4C5

struct ListMarker {
    std::string_view marker;  // "-", "*", "+", or digits with "." or ")"
    std::string_view rest;    // from the "[" on
};

struct DueValue {
    std::string date;
    std::optional<std::string> time;

    friend bool operator==(const DueValue&, const DueValue&) = default;
};

// What one task line says: its trimmed text after the checkbox, whether it is ticked, and the
// tags and due date read from that text. The tasks module adds where the line sits.
struct TaskLine {
    std::string text;
    bool completed = false;
    std::optional<std::string> due_date;
    std::optional<std::string> due_time;
    std::vector<std::string> tags;

    friend bool operator==(const TaskLine&, const TaskLine&) = default;
};

// `line` is one line without its line ending; none when it is no task line.
std::optional<TaskLine> parse_task_line(std::string_view line);
// `text` has its leading whitespace removed.
std::optional<ListMarker> split_list_marker(std::string_view text);
std::optional<std::string> normalize_task_tag(std::string_view text);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM".
std::optional<DueValue> parse_due_value(std::string_view text);
bool is_valid_due_date(std::string_view text);
bool is_valid_due_time(std::string_view text);

// Alphabetic or numeric in Unicode, or one of "-", "/" and "_".
bool is_tag_char(char32_t c);
// `text` without the characters at either end that are no tag characters.
std::string_view strip_non_tag_ends(std::string_view text);

}  // namespace korvane
