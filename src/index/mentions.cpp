/*
 * Answers where a note's name is mentioned as plain text in the vault's other notes. The command
 * raises a shared generation number and calls the search, which folds the terms, walks the notes
 * in parallel and rules out the ones whose folded bytes lack a piece of every term. The rest have
 * links, tags and addresses blanked to spaces and are matched line by line. Positions found in the
 * blanked text are applied to the note's own line to cut the snippet, so the steps in between must
 * keep code points and line breaks in place. Hits are then ranked and written as JSON.
 */
#include "index/mentions.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "index/search.hpp"
#include "markdown/markdown_meta.hpp"

namespace korvane {

// Raised once by each command that gets past its checks. A running search keeps the value it read
// at its start and gives up when it sees another, so a newer request ends the older one.
std::atomic<std::uint64_t> MENTIONS_GENERATION{0};

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Scripts written without spaces between words never count as word characters, so names
// inside such text still stand on a boundary.
bool is_word_char(char32_t c) {
    if (c < 0x80)
        return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_';
    // Must come before the general test below, which would take these letters for word characters.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
        (c >= 0xF900 && c <= 0xFAFF))
        return false;
    return unicode::is_alphanumeric(c);
}

// Keeps a bare `<` in prose, as in "a < b" or "<3", from being taken for a tag.
bool is_html_start(char32_t c) {
    return c == U'/' || c == U'!' || unicode::is_alphabetic(c);
}

// `prefix` must be given in lower case, as only the text's side is folded. `at` must not lie past
// the end of `text`, or the unsigned subtraction wraps.
bool starts_with_ci(std::u32string_view text, std::size_t at, std::u32string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (unicode::lower_first(text[at + i]) != prefix[i]) return false;
    return true;
}

// Position of `c` in `text` from `from` on, before the end of the line; npos when none.
std::size_t find_in_line(std::u32string_view text, std::size_t from, char32_t c) {
    for (std::size_t i = from; i < text.size() && text[i] != U'\n'; ++i)
        if (text[i] == c) return i;
    return std::u32string_view::npos;
}

// Overwrites one code point with one space, so the length and the line breaks stay as they were
// and later positions still fit the original line.
void blank(std::u32string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (text[i] != U'\n') text[i] = U' ';
}

// End (one past) of the construct that starts at `i`, or npos when none starts there.
std::size_t construct_end(const std::u32string& text, std::size_t i, bool line_start) {
    constexpr std::size_t npos = std::u32string::npos;
    const char32_t c = text[i];
    const std::size_t n = text.size();
    if (c == U'<') {
        if (i + 1 >= n || !is_html_start(text[i + 1])) return npos;
        const std::size_t close = find_in_line(text, i + 1, U'>');
        return close == npos ? npos : close + 1;
    }
    if (c == U'h' || c == U'H') {
        if (i > 0 && is_word_char(text[i - 1])) return npos;
        if (!starts_with_ci(text, i, U"http://") && !starts_with_ci(text, i, U"https://"))
            return npos;
        std::size_t end = i;
        while (end < n && !unicode::is_white_space(text[end])) ++end;
        return end;
    }
    if (c != U'[') return npos;
    if (i + 1 < n && text[i + 1] == U'[') {
        // For "[[ab]]" at 0 the loop stops at j = 4 and returns 6. With no "]]" on the line,
        // control falls through to the single bracket cases.
        for (std::size_t j = i + 2; j + 1 < n && text[j] != U'\n'; ++j)
            if (text[j] == U']' && text[j + 1] == U']') return j + 2;
    }
    const std::size_t close = find_in_line(text, i + 1, U']');
    // Also guards the reads of `close + 1` below when the text ends with the bracket.
    if (close == npos || close + 1 >= n) return npos;
    if (text[close + 1] == U'(') {
        const std::size_t paren = find_in_line(text, close + 2, U')');
        if (paren != npos) return paren + 1;
    }
    // A link definition such as "[id]: target" is blanked to the end of its line, but only at the
    // line's start. Elsewhere "[word]: more" stays as prose, and so does a plain "[word]".
    if (line_start && text[close + 1] == U':') {
        std::size_t end = close + 1;
        while (end < n && text[end] != U'\n') ++end;
        return end;
    }
    return npos;
}

struct Range {
    std::size_t start;
    std::size_t end;
};

struct NoteMentions {
    std::uint32_t count = 0;
    std::uint32_t line = 0;
    MentionSnippet snippet;
};

// Counts the mentions in a note's text; `first` gets the line and snippet of the first one.
NoteMentions count_mentions(std::string_view text, const std::vector<FoldedText>& terms) {
    NoteMentions found;
    const FrontMatterSplit split = split_front_matter(text);
    const std::string_view body = split.body;
    // `body` must be a view into `text`, as the line breaks between the two starts are counted.
    // With 3 of them, the first body line (k = 0) is reported as 3 + 0 + 1 = 4.
    const auto line_offset = static_cast<std::uint32_t>(std::count(text.data(), body.data(), '\n'));
    const std::string blanked = mention_text(body);

    // Two cursors are needed because blanking changes byte lengths: a two-byte "é" becomes a
    // one-byte space. Only the line number and the code point positions agree between both texts.
    std::size_t body_pos = 0;
    std::size_t text_pos = 0;
    std::uint32_t k = 0;
    std::vector<Range> taken;
    while (body_pos <= body.size() && text_pos <= blanked.size()) {
        std::size_t body_end = body.find('\n', body_pos);
        if (body_end == std::string_view::npos) body_end = body.size();
        std::size_t text_end = blanked.find('\n', text_pos);
        if (text_end == std::string::npos) text_end = blanked.size();
        const std::u32string folded = fold_code_points(
            utf8_to_u32_lossy(std::string_view(blanked).substr(text_pos, text_end - text_pos)));
        taken.clear();
        for (const FoldedText& term : terms) {
            // A boundary is asked for only where the term itself ends in a word character: "cat"
            // is not found in "cats", but "c++" is found in "c++11".
            const bool check_before = is_word_char(term.front());
            const bool check_after = is_word_char(term.back());
            std::size_t from = 0;
            while (from <= folded.size()) {
                const std::size_t at = folded.find(term, from);
                if (at == std::u32string::npos) break;
                const std::size_t end = at + term.size();
                if ((check_before && at > 0 && is_word_char(folded[at - 1])) ||
                    (check_after && end < folded.size() && is_word_char(folded[end]))) {
                    // Moves on by one, not past the rejected match, since an acceptable one may
                    // begin inside it.
                    from = at + 1;
                    continue;
                }
                // With "new york" ahead of "york", the text "new york" takes 0 to 8, and "york" at
                // 4 to 8 overlaps it, so one mention is counted rather than two.
                const bool overlaps = std::ranges::any_of(
                    taken, [&](const Range& r) { return at < r.end && r.start < end; });
                if (overlaps) {
                    from = at + 1;
                    continue;
                }
                taken.push_back({at, end});
                if (found.count++ == 0) {
                    found.line = line_offset + k + 1;
                    std::string_view line = body.substr(body_pos, body_end - body_pos);
                    while (line.ends_with('\r')) line.remove_suffix(1);
                    // `at` and `end` were found in the folded, blanked line but are used on the
                    // original one, so folding must yield exactly one code point for each code
                    // point.
                    found.snippet = mention_snippet(utf8_to_u32_lossy(line), at, end);
                }
                from = end;
            }
        }
        body_pos = body_end + 1;
        text_pos = text_end + 1;
        ++k;
    }
    return found;
}

// A part of the term without spaces: blanking only ever writes spaces, so a mention in the
// blanked text has this part at the same place in the note's own folded text.
std::string term_anchor(const FoldedText& term) {
    std::u32string_view best;
    std::size_t pos = 0;
    while (pos < term.size()) {
        std::size_t end = term.find(U' ', pos);
        if (end == FoldedText::npos) end = term.size();
        // The strict comparison keeps the first of equally long parts: "new york city" gives
        // "york".
        if (end - pos > best.size()) best = std::u32string_view(term).substr(pos, end - pos);
        pos = end + 1;
    }
    return to_utf8(best);
}

struct Scratch {
    std::string text;
    std::string folded;
};

}  // namespace

// Duplicates are looked for after trimming and folding, so "Anna" and " anna " count as one term.
// Short and repeated terms do not use up the maximum.
std::vector<FoldedText> mention_terms(const std::vector<std::string>& terms) {
    std::vector<FoldedText> out;
    for (const std::string& term : terms) {
        FoldedText folded = lowercase_terms(unicode::trim(term));
        if (folded.size() < MIN_MENTION_TERM_CHARS || std::ranges::find(out, folded) != out.end())
            continue;
        out.push_back(std::move(folded));
        if (out.size() == MAX_MENTION_TERMS) break;
    }
    return out;
}

std::string mention_text(std::string_view body) {
    std::u32string text = utf8_to_u32_lossy(prose_text(body));
    bool line_start = true;  // only whitespace so far on this line
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = text[i];
        if (c == U'\n') {
            line_start = true;
            ++i;
            continue;
        }
        // Asked before `line_start` is cleared, so a bracket that is itself the first visible
        // character still counts as standing at the line's start, even when indented.
        const std::size_t end = construct_end(text, i, line_start);
        if (!unicode::is_white_space(c)) line_start = false;
        if (end == std::u32string::npos) {
            ++i;
            continue;
        }
        blank(text, i, end);
        i = end;
    }
    return to_utf8(text);
}

// Takes `s` and `e` in code points, with s <= e <= line.size(), but returns the match in UTF-16
// units of the snippet. An emoji before the match therefore moves it by 2, and a leading ellipsis
// by 1.
MentionSnippet mention_snippet(std::u32string_view line, std::size_t s, std::size_t e) {
    const std::size_t n = line.size();
    // Subtracts only when the result cannot fall below zero, as the unsigned value would wrap.
    const std::size_t begin = s <= MENTION_CONTEXT_CHARS ? 0 : s - MENTION_CONTEXT_CHARS;
    const std::size_t end = std::min(n, e + MENTION_CONTEXT_CHARS);
    MentionSnippet out;
    const bool leading = s > MENTION_CONTEXT_CHARS;
    if (leading) out.snippet += kEllipsis;
    out.snippet += to_utf8(line.substr(begin, end - begin));
    if (e + MENTION_CONTEXT_CHARS < n) out.snippet += kEllipsis;
    out.match_start = (leading ? 1 : 0) + static_cast<std::uint32_t>(
                                              unicode::utf16_length(line.substr(begin, s - begin)));
    out.match_end =
        out.match_start + static_cast<std::uint32_t>(unicode::utf16_length(line.substr(s, e - s)));
    return out;
}

std::vector<MentionHit> find_mentions(const fs::path& root, std::string_view rel,
                                      const std::vector<std::string>& given_terms,
                                      std::uint64_t limit) {
    const std::uint64_t generation = MENTIONS_GENERATION.load();
    std::vector<FoldedText> terms = mention_terms(given_terms);
    if (terms.empty()) return {};
    struct stat root_st {};
    if (::stat(root.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode)) return {};
    // Longest first, so that a short term cannot claim part of a longer one in count_mentions.
    std::ranges::stable_sort(
        terms, [](const FoldedText& a, const FoldedText& b) { return a.size() > b.size(); });
    std::vector<std::string> anchors;
    for (const FoldedText& term : terms) anchors.push_back(term_anchor(term));

    std::string own = std::string(rel);
    std::ranges::replace(own, '\\', '/');
    // The same key is made for each file below, so the note itself is left out even if `rel`
    // differs in case or uses backslashes.
    own = index_sort_key(own);

    const std::vector<SearchCandidate> files = walk_search_notes(root);
    // Call `i` writes only slot `i`, so no lock is needed, and the slots keep the walk's order
    // whichever thread finishes first.
    std::vector<std::optional<MentionHit>> results(files.size());
    std::atomic<bool> cancelled{false};
    run_in_parallel(files.size(), [&](std::size_t i) {
        if (cancelled.load(std::memory_order_relaxed)) return;
        // The shared number is looked at only at every MENTIONS_CANCEL_INTERVAL-th index; the
        // local flag then makes the remaining calls return at once.
        if (i % MENTIONS_CANCEL_INTERVAL == MENTIONS_CANCEL_INTERVAL - 1 &&
            MENTIONS_GENERATION.load() != generation) {
            cancelled = true;
            return;
        }
        const SearchCandidate& file = files[i];
        if (index_sort_key(file.rel) == own) return;
        struct stat st {};
        if (::stat(file.path.c_str(), &st) != 0 ||
            static_cast<std::uint64_t>(st.st_size) > MAX_MENTION_NOTE_BYTES)
            return;
        // One pair of buffers per thread, reused from note to note to save allocations.
        thread_local Scratch scratch;
        if (!read_note_file(file.path, scratch.text)) return;
        if (!is_ascii_text(scratch.text) && !is_valid_utf8(scratch.text)) return;
        // Most notes never name the term: one byte search over the folded text rules them out
        // before the costlier cleaning.
        fold_utf8(scratch.text, scratch.folded, false);
        // A hit here proves nothing yet: the part may stand in a link, in front matter or inside a
        // longer word. count_mentions decides.
        const bool maybe = std::ranges::any_of(anchors, [&](const std::string& anchor) {
            return find_bytes(scratch.folded, anchor, 0) != std::string::npos;
        });
        if (!maybe) return;
        NoteMentions found = count_mentions(scratch.text, terms);
        if (found.count == 0) return;
        results[i] = MentionHit{file.rel,
                                note_title(file.rel, scratch.text),
                                found.line,
                                found.count,
                                std::move(found.snippet.snippet),
                                found.snippet.match_start,
                                found.snippet.match_end};
    });
    // A cancelled search returns an empty list, which the caller cannot tell from one without
    // hits.
    if (cancelled) return {};

    // `hit` points into `results`, which must not be resized while these are in use. The key is
    // made once per hit rather than in each comparison.
    struct Ranked {
        MentionHit* hit;
        std::string key;
    };
    std::vector<Ranked> ranked;
    for (auto& r : results)
        if (r) ranked.push_back({&*r, unicode::lower_full(r->title)});
    // Most mentions first, then by title; full ties keep the walk's order because the sort is
    // stable.
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
        if (a.hit->count != b.hit->count) return a.hit->count > b.hit->count;
        return a.key < b.key;
    });
    // A limit of 0 is treated as 1, so with 3 hits it returns one, while a limit of 10 returns all
    // 3.
    const std::size_t keep =
        std::min<std::size_t>(ranked.size(), std::max<std::uint64_t>(limit, 1));
    std::vector<MentionHit> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(*ranked[i].hit));
    return out;
}

void write_mention_hits(std::string& out, const std::vector<MentionHit>& hits) {
    json::Writer w(out);
    w.begin_array();
    for (const MentionHit& hit : hits) json::write(w, hit);
    w.end_array();
}

CommandResult mentions_find_cmd(const std::optional<fs::path>& root, const json::Value& args) {
    const auto rel = read_argument<std::string>(args, "rel");
    if (!rel) return std::unexpected(rel.error());
    const auto terms = read_argument<std::vector<std::string>>(args, "terms");
    if (!terms) return std::unexpected(terms.error());
    const auto limit = read_argument<std::optional<std::uint64_t>>(args, "limit");
    if (!limit) return std::unexpected(limit.error());
    if (!root) return std::unexpected(CoreError{ErrorKind::NoVault, {}, 0});
    // Raised only after the arguments and the vault are checked, so a refused request does not
    // stop a running search, and before find_mentions reads it, so this search does not cancel
    // itself.
    MENTIONS_GENERATION.fetch_add(1);
    std::string out;
    write_mention_hits(out,
                       find_mentions(*root, *rel, *terms, limit->value_or(DEFAULT_MENTIONS_LIMIT)));
    return out;
}

}  // namespace korvane
