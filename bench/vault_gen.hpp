// Generated vaults of realistic notes for the benchmarks: 2 to 5 KB each, with front matter,
// headings, lists, tasks, links and tags, and non-ASCII text (accents, other scripts, emoji) in
// about 60% of them. The same count always yields the same vault.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace korvane::bench {

// The rare word that about one note in twenty holds, for search and mention timings.
inline constexpr const char* kRareWord = "meridian";

// The text of note number `i`.
std::string make_note(std::size_t i);

// Writes `notes` notes below `root` (created when missing) in nested folders of about 50
// notes each, with a few hidden and non-note files beside them.
void generate_vault(const std::filesystem::path& root, std::size_t notes);

}  // namespace korvane::bench
