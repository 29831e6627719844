// The front matter of a note: splitting it off, reading and setting its keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Both views point into the text given to split_front_matter; neither holds the byte-order mark.
struct FrontMatterSplit {
    std::optional<std::string_view> front_matter;
    std::string_view body;
};

FrontMatterSplit split_front_matter(std::string_view text);
// The value of the first line "key: value" (a blank may precede the colon). An empty value is
// absent; one pair of matching surrounding quotes is removed.
std::optional<std::string> front_matter_value(std::string_view front_matter, std::string_view key);
// front_matter_value of each of `keys` into `values` (as many), all from one pass over the lines.
void front_matter_values(std::string_view front_matter, std::span<const std::string_view> keys,
                         std::span<std::optional<std::string>> values);
// Sets `key` (or removes it when `value` is absent); everything but the touched lines and the
// fences stays byte for byte.
std::string update_front_matter(std::string_view text, std::string_view key,
                                std::optional<std::string_view> value);
// The value as written after "key: ": plain when that is unambiguous, else double-quoted.
std::string front_matter_scalar(std::string_view value);
std::string render_frontmatter_block(std::string_view separator,
                                     const std::vector<std::string>& lines);

}  // namespace korvane
