#include "index/search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "index/open_folder.hpp"
#include "markdown/markdown_meta.hpp"

namespace korvane {

std::atomic<std::uint64_t> SEARCH_GENERATION{0};

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

std::uint32_t term_bit(std::size_t i) {
    return 1u << std::min<std::size_t>(i, 31);
}

// A term as the byte search sees it: its fold in UTF-8 and its length in code points. Lines
// hold no line feed, so a term with one can never match.
struct Needle {
    std::string bytes;
    std::size_t code_points = 0;
    bool never = false;
    bool ascii = false;
};

Needle make_needle(const FoldedText& term) {
    Needle n{to_utf8(term), term.size(), false, false};
    n.never = term.find(U'\n') != FoldedText::npos;
    n.ascii = is_ascii_text(n.bytes);
    return n;
}

constexpr auto kLowerTable = [] {
    std::array<char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = ascii_lower(static_cast<char>(i));
    return t;
}();

// Where a needle next occurs in the folded note, searched lazily line by line: one byte
// search per matching line instead of one per line.
struct Cursor {
    std::size_t pos = 0;
    bool searched = false;
};

constexpr std::size_t kNone = std::string_view::npos;

// The needle's first occurrence inside the folded line [begin, end), or kNone.
std::size_t occurrence_in_line(std::string_view folded, const Needle& needle, Cursor& cursor,
                               std::size_t begin, std::size_t end) {
    if (needle.never) return kNone;
    if (!cursor.searched || (cursor.pos != kNone && cursor.pos < begin)) {
        cursor.pos = find_bytes(folded, needle.bytes, begin);
        cursor.searched = true;
    }
    if (cursor.pos == kNone || cursor.pos + needle.bytes.size() > end) return kNone;
    return cursor.pos;
}

// Byte position of the first non-whitespace code point of `line`.
std::size_t first_non_space(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (static_cast<unsigned char>(line[pos]) < 0x80) {
            if (!unicode::is_white_space(static_cast<unsigned char>(line[pos]))) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!unicode::is_white_space(decode_next(line, next))) break;
        pos = next;
    }
    return pos;
}

// The first whitespace-separated word of `text`.
std::string_view first_word(std::string_view text) {
    text = text.substr(first_non_space(text));
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (unicode::is_white_space(decode_next(text, next))) break;
        pos = next;
    }
    return text.substr(0, pos);
}

std::uint32_t utf16_of(std::u32string_view cps) {
    return static_cast<std::uint32_t>(unicode::utf16_length(cps));
}

// The row text around a match at code points [s, e) of `line`, with UTF-16 offsets.
void line_snippet(std::string_view line, std::size_t s, std::size_t e, SearchHit& hit) {
    const std::u32string cps = utf8_to_u32_lossy(line);
    const std::size_t n = cps.size();
    s = std::min(s, n);
    e = std::min(e, n);
    if (n <= LINE_SNIPPET_CHARS) {
        hit.snippet = std::string(line);
        const std::u32string_view all = cps;
        hit.start = utf16_of(all.substr(0, s));
        hit.end = hit.start + utf16_of(all.substr(s, e - s));
        return;
    }
    const std::size_t w = s < SNIPPET_LEAD_CHARS ? 0 : s - SNIPPET_LEAD_CHARS;
    std::size_t begin = w;
    std::size_t end = w + LINE_SNIPPET_CHARS;
    bool trailing = true;
    if (end >= n) {
        begin = n - LINE_SNIPPET_CHARS;
        end = n;
        trailing = false;
    }
    const bool leading = begin > 0;
    const std::u32string_view window = std::u32string_view(cps).substr(begin, end - begin);
    hit.snippet.clear();
    if (leading) hit.snippet += kEllipsis;
    hit.snippet += to_utf8(window);
    if (trailing) hit.snippet += kEllipsis;
    const std::size_t cs = std::clamp(s, begin, end) - begin;
    const std::size_t ce = std::clamp(e, begin, end) - begin;
    hit.start = (leading ? 1 : 0) + utf16_of(window.substr(0, cs));
    hit.end = hit.start + utf16_of(window.substr(cs, ce - cs));
}

// The query's terms as byte needles, made once per search.
struct Needles {
    std::vector<Needle> terms;
    std::vector<Needle> excludes;
};

Needles make_needles(const SearchQuery& query) {
    Needles n;
    for (const FoldedText& t : query.terms) n.terms.push_back(make_needle(t));
    for (const FoldedText& t : query.exclude_terms) n.excludes.push_back(make_needle(t));
    return n;
}

// A line row before its snippet is cut, which is done only for the rows the reply takes.
struct LineRow {
    std::uint32_t rank = 0;
    std::uint32_t line = 0;  // from 1
    bool heading = false;
    std::size_t start = 0;  // code points of `text`
    std::size_t end = 0;
    std::string_view text;  // the line as written: into the note's text, or `kept`
    std::string kept;
    bool is_kept = false;

    std::string_view line_text() const { return is_kept ? std::string_view(kept) : text; }
    // Copies the line, so that the row outlives the note's text.
    void keep() {
        if (is_kept) return;
        kept.assign(text);
        is_kept = true;
    }
};

struct NoteScan {
    std::string_view folded;  // the whole note folded, carriage returns removed
    const std::vector<Needle>& terms;
    const std::vector<Needle>& excludes;
    std::vector<Cursor> term_cursors;
    std::vector<Cursor> exclude_cursors;
    std::vector<LineRow>& rows;  // in line order, at most MAX_LINE_HITS_COLLECTED
};

// One line: `line` as written (`copied` when it lies in a buffer that the next line reuses)
// and its fold at [begin, end) of the folded note.
void match_search_line(NoteScan& scan, std::uint32_t line_index, std::string_view line, bool copied,
                       std::size_t begin, std::size_t end, LineScanState& state,
                       NoteMatchTotals& totals) {
    const std::size_t first = first_non_space(line);
    const std::string_view rest = line.substr(first);
    if (rest.starts_with("```") || rest.starts_with("~~~")) {
        if (state.in_fence) {
            state.in_fence = false;
            if (state.in_ink_block) {
                state.in_ink_block = false;
                return;
            }
        } else {
            state.in_fence = true;
            const std::size_t run = rest.find_first_not_of("`~");
            const std::string_view word =
                first_word(run == std::string_view::npos ? std::string_view() : rest.substr(run));
            if (ascii_iequals(word, "korvane-ink")) {
                state.in_ink_block = true;
                return;
            }
        }
    } else if (state.in_ink_block) {
        return;
    }

    for (std::size_t i = 0; i < scan.excludes.size(); ++i) {
        if (occurrence_in_line(scan.folded, scan.excludes[i], scan.exclude_cursors[i], begin,
                               end) != kNone) {
            totals.excluded = true;
            return;
        }
    }

    bool heading = false;
    if (!state.in_fence && rest.starts_with('#')) {
        const std::size_t run = rest.find_first_not_of('#');
        heading = run != std::string_view::npos && rest[run] == ' ';
    }

    std::uint32_t mask = 0;
    std::size_t best = kNone;
    std::size_t best_term = 0;
    for (std::size_t i = 0; i < scan.terms.size(); ++i) {
        const std::size_t at =
            occurrence_in_line(scan.folded, scan.terms[i], scan.term_cursors[i], begin, end);
        if (at == kNone) continue;
        mask |= term_bit(i);
        ++totals.hit_count;
        if (best == kNone || at < best) {
            best = at;
            best_term = i;
        }
    }
    totals.content_mask |= mask;
    if (mask == 0) return;
    const auto bits = static_cast<std::uint32_t>(std::popcount(mask));
    if (heading) totals.line_score += HEADING_TERM_POINTS * bits;
    if (scan.rows.size() >= MAX_LINE_HITS_COLLECTED) return;

    LineRow& row = scan.rows.emplace_back();
    row.rank = (heading ? 5 : 0) + 10 * bits;
    row.line = line_index + 1;
    row.heading = heading;
    row.start = count_code_points(scan.folded.substr(begin, best - begin));
    row.end = row.start + scan.terms[best_term].code_points;
    row.text = line;
    if (copied) row.keep();
}

SearchHit line_hit(const SearchLineContext& context, const LineRow& row) {
    SearchHit hit;
    hit.rel = std::string(context.rel);
    hit.name = std::string(context.name);
    hit.folder_rel = std::string(context.folder_rel);
    hit.line = row.line;
    line_snippet(row.line_text(), row.start, row.end, hit);
    hit.kind = row.heading ? "heading" : "body";
    return hit;
}

// Scans the lines of `content`; `title_mask` lets the scan give up at once when a term that
// the title lacks occurs nowhere in the note (`hopeless`).
NoteMatchTotals scan_note(const Needles& needles, std::string_view content,
                          std::string& folded_buffer, std::string& line_buffer,
                          std::optional<std::uint32_t> title_mask, bool* hopeless,
                          std::vector<LineRow>& rows) {
    NoteMatchTotals totals;
    fold_utf8(content, folded_buffer, /*drop_cr=*/true);
    NoteScan scan{folded_buffer, needles.terms, needles.excludes, {}, {}, rows};
    scan.rows.clear();
    scan.term_cursors.resize(scan.terms.size());
    scan.exclude_cursors.resize(scan.excludes.size());

    if (title_mask) {
        std::uint32_t all = 0;
        std::uint32_t present = 0;
        for (std::size_t i = 0; i < scan.terms.size(); ++i) {
            all |= term_bit(i);
            if (occurrence_in_line(scan.folded, scan.terms[i], scan.term_cursors[i], 0,
                                   scan.folded.size()) != kNone)
                present |= term_bit(i);
        }
        if ((all & ~(*title_mask | present)) != 0) {
            *hopeless = true;
            return totals;
        }
    }

    LineScanState state;
    std::size_t pos = 0;
    std::size_t fold_pos = 0;
    std::uint32_t index = 0;
    const std::string_view folded = scan.folded;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        if (last) nl = content.size();
        std::string_view line = content.substr(pos, nl - pos);
        const bool copied = line.find('\r') != std::string_view::npos;
        if (copied) {
            line_buffer.assign(line);
            std::erase(line_buffer, '\r');
            line = line_buffer;
        }
        std::size_t fold_end = folded.find('\n', fold_pos);
        if (fold_end == std::string_view::npos) fold_end = folded.size();
        // The text after the last line feed is a line only when something is left of it.
        if (!(last && line.empty())) {
            match_search_line(scan, index, line, copied, fold_pos, fold_end, state, totals);
            if (totals.excluded) break;
        }
        pos = nl + 1;
        fold_pos = fold_end + 1;
        ++index;
    }
    return totals;
}

// A note's rows, made into SearchHit rows only when the reply takes them.
struct NoteHits {
    const SearchCandidate* candidate = nullptr;
    bool title = false;
    std::vector<LineRow> lines;  // best first, at most MAX_LINE_HITS_PER_NOTE
    std::int64_t modified_ns = 0;
    std::uint32_t score = 0;
};

struct Scratch {
    std::string name;  // the note's name or path, for the system calls
    int at = AT_FDCWD;
    std::string content;
    std::string folded;
    std::string line;
    std::vector<LineRow> rows;
    OpenFolder folder;
};

std::string_view folder_of(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

bool matches_filter(std::string_view value, std::string_view filter) {
    return value.starts_with(filter) &&
           (value.size() == filter.size() || value[filter.size()] == '/');
}

// Whether the fold of `text` (AsciiFold::dotted_i) has the ASCII needle `lower` where
// find_ascii_nocase does not see it in `text`: such a match holds at least one U+0130 for an
// "i" of the needle, so the needle is tried around each U+0130, read as "i" wherever the
// needle has one.
bool has_dotted_match(std::string_view text, std::string_view lower) {
    constexpr std::string_view kDotted = "\xC4\xB0";
    const auto dotted_at = [&](std::size_t pos) { return text.substr(pos, 2) == kDotted; };
    // The needle's [from, to) matched forwards from `pos` or backwards to it.
    const auto forwards = [&](std::size_t from, std::size_t pos) {
        for (std::size_t k = from; k < lower.size(); ++k) {
            if (pos < text.size() &&
                kLowerTable[static_cast<unsigned char>(text[pos])] == lower[k]) {
                ++pos;
            } else if (lower[k] == 'i' && dotted_at(pos)) {
                pos += 2;
            } else {
                return false;
            }
        }
        return true;
    };
    const auto backwards = [&](std::size_t to, std::size_t pos) {
        for (std::size_t k = to; k-- > 0;) {
            if (pos > 0 && kLowerTable[static_cast<unsigned char>(text[pos - 1])] == lower[k]) {
                --pos;
            } else if (lower[k] == 'i' && pos >= 2 && dotted_at(pos - 2)) {
                pos -= 2;
            } else {
                return false;
            }
        }
        return true;
    };
    for (std::size_t at = text.find(kDotted); at != std::string_view::npos;
         at = text.find(kDotted, at + 2)) {
        for (std::size_t k = lower.find('i'); k != std::string_view::npos;
             k = lower.find('i', k + 1))
            if (backwards(k, at) && forwards(k + 1, at + 2)) return true;
    }
    return false;
}

// True when a term is surely in neither the title nor the text, told from the text as read,
// without the checks and the copy that matching takes: an ASCII term is looked for in the bytes
// themselves when the fold keeps ASCII as it is, else in the fold. A text that is not UTF-8
// cannot give a row either, so any answer is right for it.
bool surely_lacks_a_term(const Needles& needles, std::string_view rel, std::string_view text,
                         Scratch& scratch) {
    const std::string title = title_from_path(rel);
    const bool ascii_title = is_ascii_text(title);
    if (!ascii_title) fold_utf8(unicode::nfc(title), scratch.line, /*drop_cr=*/false);
    std::optional<AsciiFold> fold;
    for (const Needle& needle : needles.terms) {
        if (!needle.ascii) continue;
        if (ascii_title ? find_ascii_nocase(title, needle.bytes) != kNone
                        : find_bytes(scratch.line, needle.bytes, 0) != kNone)
            continue;
        if (find_ascii_nocase(text, needle.bytes) != kNone) continue;
        if (!fold) fold = ascii_fold_of(text);
        if (*fold == AsciiFold::kept) return true;
        if (*fold == AsciiFold::unknown) return false;
        if (!has_dotted_match(text, needle.bytes)) return true;
    }
    return false;
}

SearchHit title_hit(const SearchQuery& query, const SearchCandidate& candidate,
                    std::uint32_t score) {
    SearchHit row;
    row.rel = candidate.rel;
    row.name = candidate.name;
    row.folder_rel = std::string(folder_of(candidate.rel));
    row.line = 1;
    row.snippet = unicode::nfc(candidate.name);
    row.kind = "title";
    row.score = score;
    if (!query.terms.empty()) {
        const FoldedText folded = lowercase_terms(row.snippet);
        const std::size_t at = folded.find(query.terms[0]);
        if (at != FoldedText::npos) {
            const std::u32string_view view = folded;
            row.start = utf16_of(view.substr(0, at));
            row.end = row.start + utf16_of(view.substr(at, query.terms[0].size()));
        }
    }
    return row;
}

// Runs `work(i, scratch)` for every i below `count` on up to the machine's cores, as
// run_in_parallel does, with a Scratch for each thread (neighbours mostly share a folder, so a
// thread's next note is mostly in the folder it holds open). A search opens and closes
// thousands of notes: each thread started for it keeps a file table of its own.
template <typename Work>
void examine_in_parallel(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    on_threads(
        parallel_threads(count),
        [&](std::size_t) {
            // Made and dropped on the thread itself, with the folder it holds open.
            Scratch scratch;
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                work(i, scratch);
        },
        ThreadFiles::own);
}

std::optional<NoteHits> evaluate(const SearchQuery& query, const Needles& needles,
                                 const SearchCandidate& candidate, Scratch& scratch) {
    const std::string_view folder_rel = folder_of(candidate.rel);
    if (!query.folders.empty() || !query.exclude_folders.empty()) {
        const std::string folder = index_sort_key(unicode::nfc(folder_rel));
        for (const std::string& f : query.folders)
            if (folder_rel.empty() || !matches_filter(folder, f)) return std::nullopt;
        for (const std::string& f : query.exclude_folders)
            if (!folder_rel.empty() && matches_filter(folder, f)) return std::nullopt;
    }

    NoteHits note;
    // The file's time only ranks notes that have rows, so it is looked up for those alone,
    // after the text; the size limit is kept by reading no further than it.
    std::string_view name;
    scratch.at = scratch.folder.at(candidate.path, name);
    scratch.name.assign(name);
    const bool read = read_note_at(scratch.at, scratch.name.c_str(), scratch.content,
                                   MAX_SEARCH_NOTE_BYTES) == NoteRead::text;
    // Most notes lack a term: they give no row whatever the filters say.
    if (read && surely_lacks_a_term(needles, candidate.rel, scratch.content, scratch))
        return std::nullopt;

    const FoldedText title = lowercase_terms(title_from_path(candidate.rel));
    std::uint32_t title_mask = 0;
    for (std::size_t i = 0; i < query.terms.size(); ++i)
        if (title.find(query.terms[i]) != FoldedText::npos) title_mask |= term_bit(i);

    bool has_content = false;
    std::string_view content;
    if (read) {
        if (is_ascii_text(scratch.content)) {
            has_content = true;
        } else if (is_valid_utf8(scratch.content)) {
            has_content = true;
            if (!unicode::is_nfc(scratch.content)) scratch.content = unicode::nfc(scratch.content);
        }
        if (has_content) content = scratch.content;
    }

    if (!query.tags.empty() || (!query.exclude_tags.empty() && has_content)) {
        if (!has_content) return std::nullopt;
        const std::vector<std::string> tags = note_tags(content);
        auto has = [&](const std::string& filter) {
            return std::ranges::any_of(
                tags, [&](const std::string& t) { return matches_filter(t, filter); });
        };
        if (!std::ranges::all_of(query.tags, has)) return std::nullopt;
        if (std::ranges::any_of(query.exclude_tags, has)) return std::nullopt;
    }
    for (const FoldedText& t : query.exclude_terms)
        if (title.find(t) != FoldedText::npos) return std::nullopt;

    NoteMatchTotals totals;
    scratch.rows.clear();
    if (has_content) {
        bool hopeless = false;
        totals = scan_note(needles, content, scratch.folded, scratch.line, title_mask, &hopeless,
                           scratch.rows);
        if (hopeless || totals.excluded) return std::nullopt;
    }
    for (std::size_t i = 0; i < query.terms.size(); ++i)
        if (((title_mask | totals.content_mask) & term_bit(i)) == 0) return std::nullopt;

    std::uint32_t score = TITLE_TERM_POINTS * static_cast<std::uint32_t>(std::popcount(title_mask));
    if (query.terms.size() == 1 && title == query.terms[0]) score += EXACT_TITLE_POINTS;
    score += totals.line_score + std::min(totals.hit_count, MAX_COUNT_POINTS);
    note.score = score;
    note.candidate = &candidate;

    note.title = title_mask != 0 || query.terms.empty();
    std::ranges::stable_sort(scratch.rows,
                             [](const LineRow& a, const LineRow& b) { return a.rank > b.rank; });
    for (std::size_t i = 0; i < scratch.rows.size() && i < MAX_LINE_HITS_PER_NOTE; ++i) {
        note.lines.push_back(std::move(scratch.rows[i]));
        note.lines.back().keep();
    }
    if (!note.title && note.lines.empty()) return std::nullopt;
    struct stat st {};
    if (::fstatat(scratch.at, scratch.name.c_str(), &st, 0) == 0)
        note.modified_ns =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return note;
}

}  // namespace

bool is_ascii_text(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::uint64_t any = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        any |= w[0] | w[1] | w[2] | w[3];
        if (any & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

void fold_utf8(std::string_view text, std::string& out, bool drop_cr) {
    // A lower case takes at most half as many bytes again as its source (U+023A, two bytes,
    // lowers to U+2C65, three), so the result fits in one allocation made up front.
    const std::size_t n = text.size();
    out.resize(n + n / 2 + 4);
    const char* src = text.data();
    char* dst = out.data();
    std::size_t i = 0;
    std::size_t j = 0;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    while (i < n) {
        // Eight ASCII bytes at a time, upper-case letters lowered in the word itself; a word
        // with another byte, or a carriage return to drop, goes byte by byte.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, src + i, 8);
            const std::uint64_t x = w ^ (kOnes * '\r');
            const bool has_cr = ((x - kOnes) & ~x & kHigh) != 0;
            if ((w & kHigh) == 0 && !(drop_cr && has_cr)) {
                const std::uint64_t ge_a = w + kOnes * (0x80 - 'A');
                const std::uint64_t gt_z = w + kOnes * (0x80 - 'Z' - 1);
                w |= ((ge_a & ~gt_z) & kHigh) >> 2;
                std::memcpy(dst + j, &w, 8);
                i += 8;
                j += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(src[i]);
        if (c < 0x80) {
            ++i;
            dst[j] = kLowerTable[c];
            j += !(drop_cr && c == '\r');
            continue;
        }
        // Room for this code point and the rest at the worst ratio; an ill-formed byte, read as
        // U+FFFD, takes three times its size.
        if (const std::size_t room = j + 4 + (n - i) + (n - i) / 2; out.size() < room) {
            out.resize(std::max(room, 2 * out.size()));
            dst = out.data();
        }
        const char32_t lower = unicode::lower_first(decode_next(text, i));
        j += encode_utf8(lower, dst + j);
    }
    out.resize(j);
}

std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (from > haystack.size()) return kNone;
    const void* at =
        ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return at == nullptr ? kNone
                         : static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
}

AsciiFold ascii_fold_of(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    bool dotted_i = false;
    for (std::size_t i = skip_plain_ascii(text, 0); i < n; i = skip_plain_ascii(text, i)) {
        if (p[i] == '\r') return AsciiFold::unknown;
        const std::size_t start = i;
        const char32_t cp = decode_next(text, i);
        if (cp == 0x130) {
            dotted_i = true;
            continue;
        }
        // Below U+0300 every code point passes on its own; an ill-formed one is U+FFFD. The
        // few others that a note holds (emoji, other scripts) recur, so the ones that passed
        // are remembered.
        if (cp < 0x300) continue;
        thread_local std::array<char32_t, 64> passed{};
        char32_t& slot = passed[cp % passed.size()];
        if (slot == cp) continue;
        if (!unicode::passes_nfc_quick_check(text.substr(start, i - start)))
            return AsciiFold::unknown;
        if (cp != 0xFFFD) slot = cp;
    }
    return dotted_i ? AsciiFold::dotted_i : AsciiFold::kept;
}

std::size_t count_code_points(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

NoteMatchTotals match_search_note(const SearchLineContext& context, std::string_view content) {
    std::string folded;
    std::string line;
    std::vector<LineRow> rows;
    NoteMatchTotals totals =
        scan_note(make_needles(context.query), content, folded, line, std::nullopt, nullptr, rows);
    for (const LineRow& row : rows) totals.line_hits.emplace_back(row.rank, line_hit(context, row));
    return totals;
}

std::vector<SearchCandidate> walk_search_notes(const fs::path& root) {
    return list_vault_notes(root);
}

std::vector<SearchHit> search_vault(const fs::path& root, std::string_view query_text,
                                    std::optional<std::uint64_t> limit,
                                    const std::optional<std::vector<std::string>>& candidate_rels) {
    const std::uint64_t generation = SEARCH_GENERATION.load();
    const SearchQuery query = parse_search_query(unicode::trim(query_text));
    if (query.terms.empty() && query.tags.empty() && query.exclude_tags.empty() &&
        query.folders.empty() && query.exclude_folders.empty())
        return {};
    const std::uint64_t max_rows =
        std::clamp<std::uint64_t>(limit.value_or(DEFAULT_SEARCH_LIMIT), 1, MAX_SEARCH_LIMIT);

    std::vector<SearchCandidate> candidates;
    if (candidate_rels) {
        candidates.reserve(candidate_rels->size());
        for (const std::string& given : *candidate_rels) {
            std::string rel = given;
            std::ranges::replace(rel, '\\', '/');
            const std::size_t slash = rel.rfind('/');
            std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
            candidates.push_back({(root / rel).native(), std::move(rel), std::move(name)});
        }
    } else {
        candidates = walk_search_notes(root);
    }

    const Needles needles = make_needles(query);
    // Candidates are examined in parallel; each keeps its slot so that ranking ties still
    // follow the candidate order, and the generation is still checked before every 32nd.
    // Most notes give no row, so a slot is one pointer.
    std::vector<std::unique_ptr<NoteHits>> results(candidates.size());
    std::atomic<bool> cancelled{false};
    examine_in_parallel(candidates.size(), [&](std::size_t i, Scratch& scratch) {
        if (cancelled.load(std::memory_order_relaxed)) return;
        if (i % SEARCH_CANCEL_INTERVAL == SEARCH_CANCEL_INTERVAL - 1 &&
            SEARCH_GENERATION.load() != generation) {
            cancelled = true;
            return;
        }
        if (auto note = evaluate(query, needles, candidates[i], scratch))
            results[i] = std::make_unique<NoteHits>(std::move(*note));
    });
    if (cancelled) return {};

    std::vector<NoteHits*> notes;
    for (auto& r : results)
        if (r) notes.push_back(r.get());
    std::ranges::stable_sort(notes, [](const NoteHits* a, const NoteHits* b) {
        if (a->score != b->score) return a->score > b->score;
        return a->modified_ns > b->modified_ns;
    });
    std::vector<SearchHit> rows;
    for (NoteHits* note : notes) {
        const SearchCandidate& c = *note->candidate;
        if (note->title) {
            if (rows.size() >= max_rows) return rows;
            rows.push_back(title_hit(query, c, note->score));
        }
        const SearchLineContext context{query, c.rel, c.name, folder_of(c.rel)};
        for (const LineRow& line : note->lines) {
            if (rows.size() >= max_rows) return rows;
            rows.push_back(line_hit(context, line));
            rows.back().score = note->score;
        }
    }
    return rows;
}

void write_search_hits(std::string& out, const std::vector<SearchHit>& hits) {
    json::Writer w(out);
    w.begin_array();
    for (const SearchHit& hit : hits) json::write(w, hit);
    w.end_array();
}

Command search_vault_command(IndexHandle index) {
    return command<SearchVaultArgs>(
        {.name = "search_vault_cmd"}, [index](const CommandInput<SearchVaultArgs>& in) {
            SEARCH_GENERATION.fetch_add(1);
            const std::string& query = in.args.query;
            const SearchQuery parsed = parse_search_query(unicode::trim(query));
            std::optional<std::vector<std::string>> candidates;
            if (!parsed.tags.empty() || !parsed.folders.empty()) {
                std::lock_guard lock(index->mutex);
                candidates =
                    index_entries_in_folder(current_index(*index), parsed.tags, parsed.folders);
            }
            std::string out;
            write_search_hits(out, search_vault(in.vault_root(), query, in.args.limit, candidates));
            return Result<std::string>(std::move(out));
        });
}

}  // namespace korvane
