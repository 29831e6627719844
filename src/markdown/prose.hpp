// Cleaning Markdown text so that nothing inside code or comments counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct FenceMarker {
    char fence_char;  // '`' or '~'
    std::size_t length;

    friend bool operator==(const FenceMarker&, const FenceMarker&) = default;
};

// `line` has its leading whitespace removed already.
std::optional<FenceMarker> fence_marker(std::string_view line);
// Every line of fenced code reduced to its line break.
std::string strip_fenced_code(std::string_view text);
// The same into `out`, whose room is reused.
void strip_fenced_code(std::string_view text, std::string& out);
// Fenced, indented and inline code blanked; keeps every line, and every character position of
// prose lines.
std::string prose_text(std::string_view text);
void prose_text(std::string_view text, std::string& out);
// A line that prose_text kept as prose: its bytes [begin, end) in the prose, line break included.
// Every other line of the prose is its line break alone.
struct ProseSpan {
    std::uint32_t begin;
    std::uint32_t end;
};
// What prose_parts answers: views of `text` itself or of the buffers given.
struct ProseParts {
    std::string_view prose;
    std::string_view unfenced;
};
// `prose_text`, and from the same reading of the lines what `strip_fenced_code` gives, each
// written into its buffer (`out`, `unfenced`) only where it differs from `text`: most notes come
// out as they stand. `spans` gets the place of each line kept as prose, in order.
ProseParts prose_parts(std::string_view text, std::string& out, std::string& unfenced,
                       std::vector<ProseSpan>& spans);
// Every "<!-- -->" and "%% %%" comment replaced by one space; an unterminated one swallows the
// rest.
std::string strip_comments(std::string_view text);
// The same, written into `buffer` only when there is a comment: the answer is `text` itself
// otherwise.
std::string_view strip_comments(std::string_view text, std::string& buffer);

}  // namespace korvane
