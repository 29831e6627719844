// The tags of a note: front-matter lists and inline #tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

std::vector<std::string> note_tags(std::string_view text);
std::vector<std::string> front_matter_tags(std::string_view front_matter);
std::vector<std::string> body_tags(std::string_view body);
// The inline tags of a body already cleaned by prose_text and strip_comments, so that
// extract_note_meta cleans a note once for all its readers.
std::vector<std::string> tags_in_cleaned(std::string_view cleaned);
// The same, appended to `tags`, where a tag already there is not taken again.
void tags_in_cleaned(std::string_view cleaned, std::vector<std::string>& tags);

}  // namespace korvane
