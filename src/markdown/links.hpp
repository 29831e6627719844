// The wiki and Markdown links and the headings of a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown/note_entry.hpp"

namespace korvane {

using NoteLink = IndexLink;
using NoteHeading = IndexHeading;

std::vector<NoteLink> note_links(std::string_view body);
std::vector<NoteHeading> note_headings(std::string_view body);
std::optional<NoteHeading> heading_from_line(std::string_view line);
// The links and headings of a body already cleaned by prose_text and strip_comments, so that
// extract_note_meta cleans a note once for all its readers.
std::vector<NoteLink> links_in_cleaned(std::string_view cleaned);
// The same, appended to `links`, where a link already there is not taken again.
void links_in_cleaned(std::string_view cleaned, std::vector<NoteLink>& links);
std::vector<NoteHeading> headings_in_cleaned(std::string_view cleaned);

}  // namespace korvane
