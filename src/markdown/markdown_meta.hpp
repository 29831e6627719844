// Note metadata read from Markdown text: front matter, cleaned prose, tags, links, headings,
// task and word counts. There is no Markdown or YAML parser here: every reader is a small set
// of line and character rules, and the cleaners make sure nothing inside code or comments
// counts. All functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/entry.hpp"

namespace korvane {

// Notes above this size are not read; they are indexed from an empty text.
inline constexpr std::uint64_t MAX_INDEXED_NOTE_BYTES = 2'097'152;

// Front matter.

// Both views point into the text given to split_front_matter; neither holds the byte-order mark.
struct FrontMatterSplit {
    std::optional<std::string_view> front_matter;
    std::string_view body;
};

FrontMatterSplit split_front_matter(std::string_view text);
// The value of the first line "key: value" (a blank may precede the colon). An empty value is
// absent; one pair of matching surrounding quotes is removed.
std::optional<std::string> front_matter_value(std::string_view front_matter, std::string_view key);
// Sets `key` (or removes it when `value` is absent); everything but the touched lines and the
// fences stays byte for byte.
std::string update_front_matter(std::string_view text, std::string_view key,
                                std::optional<std::string_view> value);
// The value as written after "key: ": plain when that is unambiguous, else double-quoted.
std::string front_matter_scalar(std::string_view value);
std::string render_frontmatter_block(std::string_view separator,
                                     const std::vector<std::string>& lines);

// Text cleaning.

struct FenceMarker {
    char fence_char;  // '`' or '~'
    std::size_t length;

    friend bool operator==(const FenceMarker&, const FenceMarker&) = default;
};

// `line` has its leading whitespace removed already.
std::optional<FenceMarker> fence_marker(std::string_view line);
// Every line of fenced code reduced to its line break.
std::string strip_fenced_code(std::string_view text);
// Fenced, indented and inline code blanked; keeps every line, and every character position of
// prose lines.
std::string prose_text(std::string_view text);
// Every "<!-- -->" and "%% %%" comment replaced by one space; an unterminated one swallows the
// rest.
std::string strip_comments(std::string_view text);

// Tags.

std::vector<std::string> note_tags(std::string_view text);
std::vector<std::string> front_matter_tags(std::string_view front_matter);
void push_front_matter_tag(std::vector<std::string>& tags, std::string_view item);
std::vector<std::string> body_tags(std::string_view body);

// Links and headings.

using NoteLink = IndexLink;
using NoteHeading = IndexHeading;

std::vector<NoteLink> note_links(std::string_view body);
void push_link(std::vector<NoteLink>& links, std::string target, std::string_view kind);
std::vector<NoteHeading> note_headings(std::string_view body);
std::optional<NoteHeading> heading_from_line(std::string_view line);

// Note metadata.

struct TaskCounts {
    std::uint32_t done = 0;
    std::uint32_t total = 0;

    friend bool operator==(const TaskCounts&, const TaskCounts&) = default;
};

// `rel`, `updated_ms` and `size` are copied into the entry unchanged.
IndexEntry extract_note_meta(std::string_view rel, std::string_view text, std::int64_t updated_ms,
                             std::uint64_t size);
// The front-matter title, else the file name without ".md".
std::string note_title(std::string_view rel, std::string_view text);
std::string title_from_path(std::string_view rel);
std::vector<std::string> front_matter_aliases(std::string_view front_matter);
void push_alias(std::vector<std::string>& aliases, std::string_view item);
TaskCounts count_tasks(std::string_view body);
std::uint32_t note_words(std::string_view text);
std::uint32_t count_words(std::string_view text);

}  // namespace korvane
