// Note metadata for the index: title, aliases, task and word counts, and the whole entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/scan_path.hpp"
#include "markdown/note_entry.hpp"

namespace korvane {

// Notes above this size are not read; they are indexed from an empty text.
inline constexpr std::uint64_t MAX_INDEXED_NOTE_BYTES = 2'097'152;

struct TaskCounts {
    std::uint32_t done = 0;
    std::uint32_t total = 0;

    friend bool operator==(const TaskCounts&, const TaskCounts&) = default;
};

// `rel`, `updated_ms` and `size` are copied into the entry unchanged. `passes_nfc_quick_check`
// tells that the caller already found the whole text passing unicode::passes_nfc_quick_check
// (as the index's reader does while it checks the UTF-8), so it is not checked again.
IndexEntry extract_note_meta(std::string_view rel, std::string_view text, std::int64_t updated_ms,
                             std::uint64_t size, bool passes_nfc_quick_check = false);
// The front-matter title, else the file name without ".md".
std::string note_title(std::string_view rel, std::string_view text);
std::string title_from_path(std::string_view rel);
std::vector<std::string> front_matter_aliases(std::string_view front_matter);
std::uint32_t note_words(std::string_view text);
// `path` picks the body that counts blocks of ASCII; each answers alike.
std::uint32_t count_words(std::string_view text, ScanPath path = best_scan_path());

}  // namespace korvane
