// Full-text search of the vault: every candidate note is read on each call, its lines matched
// against the query, and notes ranked by title, heading and match points, newest first on ties.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.hpp"
#include "base/text/ascii.hpp"
#include "index/index.hpp"
#include "index/search_query.hpp"
#include "index/text_scan.hpp"

namespace korvane {

inline constexpr std::uint64_t DEFAULT_SEARCH_LIMIT = 200;
inline constexpr std::uint64_t MAX_SEARCH_LIMIT = 500;
inline constexpr std::uint64_t MAX_SEARCH_NOTE_BYTES = 2'097'152;
inline constexpr std::size_t SEARCH_CANCEL_INTERVAL = 32;
inline constexpr std::uint32_t TITLE_TERM_POINTS = 50;
inline constexpr std::uint32_t EXACT_TITLE_POINTS = 100;
inline constexpr std::uint32_t MAX_COUNT_POINTS = 10;
inline constexpr std::size_t MAX_LINE_HITS_PER_NOTE = 3;
inline constexpr std::size_t MAX_LINE_HITS_COLLECTED = 12;
inline constexpr std::size_t LINE_SNIPPET_CHARS = 160;
inline constexpr std::size_t SNIPPET_LEAD_CHARS = 80;
inline constexpr std::uint32_t HEADING_TERM_POINTS = 20;

// Byte-level helpers of the scanners of search and mentions.
bool is_ascii_text(std::string_view text);
// The per-code-point fold of lowercase_terms over valid UTF-8, written as UTF-8: the result has
// as many code points as `text` (less its carriage returns when `drop_cr`).
void fold_utf8(std::string_view text, std::string& out, bool drop_cr);
// Position of `needle` in `haystack` at or after `from`, or npos.
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from);
// What fold_utf8 of a text (carriage returns dropped) does to its ASCII, told from its bytes.
enum class AsciiFold : std::uint8_t {
    kept,      // ASCII letters lowered, every other code point folded to one that is not ASCII
    dotted_i,  // the same, except that U+0130 folds to "i"
    unknown,   // a carriage return, or a code point that fails the NFC quick check
};
// With `kept`, an ASCII term is in the fold exactly where find_ascii_nocase finds it in the text;
// with `dotted_i` too when the term has no "i". The text is then in NFC.
AsciiFold ascii_fold_of(std::string_view text);
std::size_t count_code_points(std::string_view utf8);

// Raised by every search command; a running search that sees another value stops empty.
extern std::atomic<std::uint64_t> SEARCH_GENERATION;

struct SearchHit {
    std::string rel;
    std::string name;
    std::string folder_rel;
    std::uint32_t line = 0;
    std::uint32_t start = 0;  // UTF-16 offsets into `snippet`
    std::uint32_t end = 0;
    std::string snippet;
    std::string kind;  // "title", "heading" or "body"
    std::uint32_t score = 0;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};
KORVANE_JSON_RECORD(SearchHit,
                    json::record<SearchHit>("SearchHit", json::field("rel", &SearchHit::rel),
                                            json::field("name", &SearchHit::name),
                                            json::field("folderRel", &SearchHit::folder_rel),
                                            json::field("line", &SearchHit::line),
                                            json::field("start", &SearchHit::start),
                                            json::field("end", &SearchHit::end),
                                            json::field("snippet", &SearchHit::snippet),
                                            json::field("kind", &SearchHit::kind),
                                            json::field("score", &SearchHit::score)));

// A note to examine: its absolute path, rel and file name.
using SearchCandidate = VaultNote;

struct LineScanState {
    bool in_fence = false;
    bool in_ink_block = false;
};

struct NoteMatchTotals {
    std::uint32_t content_mask = 0;
    std::uint32_t hit_count = 0;
    std::uint32_t line_score = 0;
    std::vector<std::pair<std::uint32_t, SearchHit>> line_hits;  // (rank, row), line order
    bool excluded = false;
};

struct SearchLineContext {
    const SearchQuery& query;
    std::string_view rel;
    std::string_view name;
    std::string_view folder_rel;
};

// Matches every line of a note's text (already in NFC) in order, as search does: carriage
// returns removed, code fences and ink blocks tracked, stopping at an excluded term.
NoteMatchTotals match_search_note(const SearchLineContext& context, std::string_view content);

std::vector<SearchCandidate> walk_search_notes(const fs::path& root);

// Never fails: what cannot be read is skipped or matched by its title only.
std::vector<SearchHit> search_vault(const fs::path& root, std::string_view query,
                                    std::optional<std::uint64_t> limit,
                                    const std::optional<std::vector<std::string>>& candidates);

void write_search_hits(std::string& out, const std::vector<SearchHit>& hits);

struct SearchVaultArgs {
    std::string query;
    std::optional<std::uint64_t> limit;
};
KORVANE_JSON_RECORD(SearchVaultArgs,
                    json::record<SearchVaultArgs>("SearchVaultArgs",
                                                  json::field("query", &SearchVaultArgs::query),
                                                  json::field("limit", &SearchVaultArgs::limit)));
// `search_vault_cmd`; tag and folder filters take their candidates from `index`.
Command search_vault_command(IndexHandle index);

}  // namespace korvane
