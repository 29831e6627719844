// Unlinked mentions: the other notes whose running text names a note as a whole word without
// linking to it. Code, HTML tags, bare web addresses and links never count.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.hpp"
#include "base/json/json.hpp"
#include "index/search_query.hpp"

namespace korvane {

inline constexpr std::uint64_t DEFAULT_MENTIONS_LIMIT = 200;
inline constexpr std::size_t MIN_MENTION_TERM_CHARS = 3;
inline constexpr std::size_t MAX_MENTION_TERMS = 6;
inline constexpr std::size_t MENTION_CONTEXT_CHARS = 70;
inline constexpr std::uint64_t MAX_MENTION_NOTE_BYTES = 2'097'152;
inline constexpr std::size_t MENTIONS_CANCEL_INTERVAL = 32;

// Raised by every mention lookup; a running lookup that sees another value stops empty.
extern std::atomic<std::uint64_t> MENTIONS_GENERATION;

struct MentionHit {
    std::string rel;
    std::string title;
    std::uint32_t line = 0;
    std::uint32_t count = 0;
    std::string snippet;
    std::uint32_t match_start = 0;  // UTF-16 offsets into `snippet`
    std::uint32_t match_end = 0;

    friend bool operator==(const MentionHit&, const MentionHit&) = default;
};
KORVANE_JSON_RECORD(MentionHit,
                    json::record<MentionHit>("MentionHit", json::field("rel", &MentionHit::rel),
                                             json::field("title", &MentionHit::title),
                                             json::field("line", &MentionHit::line),
                                             json::field("count", &MentionHit::count),
                                             json::field("snippet", &MentionHit::snippet),
                                             json::field("matchStart", &MentionHit::match_start),
                                             json::field("matchEnd", &MentionHit::match_end)));

struct MentionSnippet {
    std::string snippet;
    std::uint32_t match_start = 0;
    std::uint32_t match_end = 0;

    friend bool operator==(const MentionSnippet&, const MentionSnippet&) = default;
};

// Trimmed and folded, at least three code points, repeats dropped, at most six.
std::vector<FoldedText> mention_terms(const std::vector<std::string>& terms);
// The body with code, HTML tags, bare web addresses, links and link definitions blanked; every
// line kept, and every code point position of lines that are not code.
std::string mention_text(std::string_view body);
// The line cut to 70 code points either side of the mention at [s, e).
MentionSnippet mention_snippet(std::u32string_view line, std::size_t s, std::size_t e);
// Never fails: what cannot be read is skipped. `limit` 0 counts as 1.
std::vector<MentionHit> find_mentions(const fs::path& root, std::string_view rel,
                                      const std::vector<std::string>& terms, std::uint64_t limit);

void write_mention_hits(std::string& out, const std::vector<MentionHit>& hits);

CommandResult mentions_find_cmd(const std::optional<fs::path>& root, const json::Value& args);

}  // namespace korvane
