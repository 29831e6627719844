#include "markdown/note_meta.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "markdown/front_matter.hpp"
#include "markdown/line_rules.hpp"
#include "markdown/links.hpp"
#include "markdown/prose.hpp"
#include "markdown/tags.hpp"
#include "markdown/task_line.hpp"
#include "markdown/word_blocks.hpp"

namespace korvane {

using namespace markdown_rules;

namespace {

std::string normal_alias(std::string_view item) {
    return std::string(unicode::trim(strip_quotes(unicode::trim(item))));
}

std::optional<std::string> non_blank(std::optional<std::string> value) {
    if (value && unicode::trim(*value).empty()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_cover_y(std::string_view value) {
    value = unicode::trim(value);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A daily note filed as ".../YYYY/MM/DD.md" is named by its day of the month alone, so its
// title is the whole date, as a daily note named "YYYY-MM-DD.md" has.
std::optional<std::string> nested_daily_date(std::string_view rel) {
    if (rel.size() < 13 || !has_note_extension(rel)) return std::nullopt;
    const std::string_view tail = rel.substr(rel.size() - 13);  // "YYYY/MM/DD.md"
    if (rel.size() > 13 && rel[rel.size() - 14] != '/') return std::nullopt;
    if (tail[4] != '/' || tail[7] != '/') return std::nullopt;
    const std::string_view year = tail.substr(0, 4), month = tail.substr(5, 2),
                           day = tail.substr(8, 2);
    if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return std::nullopt;
    const std::string date = std::string(year) + '-' + std::string(month) + '-' + std::string(day);
    if (!is_valid_due_date(date)) return std::nullopt;
    return date;
}

// The note's title from its front matter's `title` value, else from its path.
std::string title_of(std::string_view rel, std::optional<std::string> title) {
    if (title && !unicode::trim(*title).empty()) return std::move(*title);
    return title_from_path(rel);
}

std::string title_of(std::string_view rel, const FrontMatterSplit& split) {
    return title_of(
        rel, split.front_matter ? front_matter_value(*split.front_matter, "title") : std::nullopt);
}

bool is_cjk_word(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x0E00 && c <= 0x0E7F);
}

// Replaces every embed "![[...]]" and image "![...](...)" by one space, writing into `out` only
// when there is one: the answer is `text` itself otherwise.
std::string_view drop_images(std::string_view text, std::string& out) {
    constexpr auto npos = std::string_view::npos;
    // Most notes hold no "!" at all, which the library's byte search tells fastest.
    if (text.find('!') == npos || find_pair(text, '!', '[', 0) == npos) return text;
    out.clear();
    out.reserve(text.size());
    // The first "\n" or "]" at or after a position, searched again only when the scan passes
    // it, so that a long line of "![" stays linear.
    std::size_t bracket_stop = 0, paren_stop = 0;
    const auto stop_after = [&](std::size_t& cached, std::string_view chars, std::size_t from) {
        if (cached != npos && cached < from) cached = text.find_first_of(chars, from);
        return cached;
    };
    std::size_t pos = 0;
    while (true) {
        const std::size_t bang = find_pair(text, '!', '[', pos);
        if (bang == npos) break;
        std::size_t end = npos;  // one past the construct
        if (bang + 2 < text.size() && text[bang + 2] == '[') {
            const std::size_t stop = stop_after(bracket_stop, "\n]", bang + 3);
            if (stop != npos && text[stop] == ']' && stop + 1 < text.size() &&
                text[stop + 1] == ']')
                end = stop + 2;
        } else {
            const std::size_t stop = stop_after(bracket_stop, "\n]", bang + 2);
            if (stop != npos && text[stop] == ']' && stop + 1 < text.size() &&
                text[stop + 1] == '(') {
                const std::size_t paren = stop_after(paren_stop, "\n)", stop + 2);
                if (paren != npos && text[paren] == ')') end = paren + 1;
            }
        }
        if (end == npos) {
            out.append(text.substr(pos, bang + 2 - pos));
            pos = bang + 2;
        } else {
            out.append(text.substr(pos, bang - pos));
            out.push_back(' ');
            pos = end;
        }
    }
    out.append(text.substr(pos));
    return out;
}

// The buffers one thread reuses from note to note for the cleaned texts of a note, and for its
// lists while they are gathered.
struct CleanedTexts {
    std::string prose;
    std::string uncommented;
    std::string fenced;
    std::string fenced_uncommented;
    std::string imageless;
    std::vector<std::string> tags;
    std::vector<NoteLink> links;
    std::vector<NoteHeading> headings;
    std::vector<ProseSpan> prose_lines;
};

CleanedTexts& cleaned_texts() {
    thread_local CleanedTexts texts;
    return texts;
}

// Room kept for the next note only up to the size of a usual one: a rare long note's buffers
// are not held by the thread afterwards.
void release_long_texts(CleanedTexts& texts) {
    constexpr std::size_t kKept = 256 * 1024;
    for (std::string* text : {&texts.prose, &texts.uncommented, &texts.fenced,
                              &texts.fenced_uncommented, &texts.imageless})
        if (text->capacity() > kKept) std::string().swap(*text);
    constexpr std::size_t kKeptItems = 1024;
    if (texts.tags.capacity() > kKeptItems) std::vector<std::string>().swap(texts.tags);
    if (texts.links.capacity() > kKeptItems) std::vector<NoteLink>().swap(texts.links);
    if (texts.headings.capacity() > kKeptItems) std::vector<NoteHeading>().swap(texts.headings);
    if (texts.prose_lines.capacity() > kKeptItems) std::vector<ProseSpan>().swap(texts.prose_lines);
}

// The items gathered in `scratch`, moved to a list of exactly their number: the index keeps a
// record for every note of the vault, and spare room from growing would be a third of its
// size. The scratch list keeps its room for the next note.
template <class T>
std::vector<T> take_exact(std::vector<T>& scratch) {
    std::vector<T> list(std::make_move_iterator(scratch.begin()),
                        std::make_move_iterator(scratch.end()));
    scratch.clear();
    return list;
}

// False when `body` opens no comment ("<!--" or "%%"), read in one pass. Its prose and its text
// without fenced code then open none either: cleaning only blanks characters and empties lines,
// whose line breaks stay, so it never brings two characters together.
bool may_hold_comment(std::string_view body) {
    // Most notes hold neither character, which the library's byte search tells fastest.
    constexpr auto npos = std::string_view::npos;
    if (body.find('<') == npos && body.find('%') == npos) return false;
    for (std::size_t at = 0; (at = find_either(body, '<', '%', at, body.size())) < body.size();
         ++at) {
        const std::string_view rest = body.substr(at);
        if (rest.starts_with("<!--") || rest.starts_with("%%")) return true;
    }
    return false;
}

// The words of a note's body, given without its fenced code: prose outside comments and images.
std::uint32_t unfenced_words(std::string_view unfenced, CleanedTexts& texts, bool comments = true) {
    const std::string_view uncommented =
        comments ? strip_comments(unfenced, texts.fenced_uncommented) : unfenced;
    return count_words(drop_images(uncommented, texts.imageless));
}

// The words of a note's body: prose outside fenced code, comments and images.
std::uint32_t body_words(std::string_view body, CleanedTexts& texts) {
    strip_fenced_code(body, texts.fenced);
    return unfenced_words(texts.fenced, texts);
}

// Counts the task of one line of prose, given without its leading white space.
void count_task(std::string_view text, TaskCounts& counts) {
    if (text.size() >= 2 && (text[0] == '-' || text[0] == '*' || text[0] == '+') &&
        text[1] == ' ') {
        text.remove_prefix(2);
    } else {
        std::size_t digits = 0;
        while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        if (digits == 0 || digits > 9 || text.size() < digits + 3) return;
        if ((text[digits] != '.' && text[digits] != ')') || text[digits + 1] != ' ') return;
        text.remove_prefix(digits + 2);
    }
    if (text.size() < 3 || text[0] != '[' || text[2] != ']') return;
    const char mark = text[1];
    if (mark != ' ' && mark != 'x' && mark != 'X') return;
    if (trim_leading(text.substr(3)).empty()) return;
    ++counts.total;
    if (mark != ' ') ++counts.done;
}

TaskCounts tasks_in_prose(std::string_view prose) {
    TaskCounts counts;
    for_each_line(prose, [&](std::string_view line) { count_task(trim_leading(line), counts); });
    return counts;
}

}  // namespace

IndexEntry extract_note_meta(std::string_view rel, std::string_view text, std::int64_t updated_ms,
                             std::uint64_t size, bool passes_nfc_quick_check) {
    const FrontMatterSplit split = split_front_matter(text);
    IndexEntry entry;
    entry.rel = std::string(rel);
    std::optional<std::string> title;
    if (split.front_matter) {
        const std::string_view fm = *split.front_matter;
        // Every key the entry takes, read in one pass over the front matter.
        enum Key {
            kTitle,
            kIcon,
            kCategory,
            kCover,
            kBanner,
            kHeaderImage,
            kCoverY,
            kGray,
            kTasks
        };
        static constexpr std::string_view kKeys[] = {"title",  "icon",           "category",
                                                     "cover",  "banner",         "headerImage",
                                                     "coverY", "coverGrayscale", "tasks"};
        std::array<std::optional<std::string>, std::size(kKeys)> values;
        front_matter_values(fm, kKeys, values);
        title = std::move(values[kTitle]);
        entry.icon = non_blank(std::move(values[kIcon]));
        entry.category = non_blank(std::move(values[kCategory]));
        std::optional<std::string> header = std::move(values[kCover]);
        if (!header) header = std::move(values[kBanner]);
        if (!header) header = std::move(values[kHeaderImage]);
        entry.header_image = non_blank(std::move(header));
        if (values[kCoverY]) entry.cover_y = parse_cover_y(*values[kCoverY]);
        if (values[kGray]) entry.cover_grayscale = unicode::trim(*values[kGray]) == "true";
        if (values[kTasks])
            entry.tasks_hidden = ascii_iequals(unicode::trim(*values[kTasks]), "hidden");
        entry.aliases = front_matter_aliases(fm);
    }
    entry.title = title_of(rel, std::move(title));

    CleanedTexts& texts = cleaned_texts();
    const ProseParts parts = prose_parts(split.body, texts.prose, texts.fenced, texts.prose_lines);
    const std::string_view unfenced = parts.unfenced;
    const std::string_view prose = parts.prose;
    const bool comments = may_hold_comment(split.body);
    const std::string_view cleaned = comments ? strip_comments(prose, texts.uncommented) : prose;
    std::vector<std::string>& tags = texts.tags;
    tags.clear();
    if (split.front_matter)
        for (std::string& tag : front_matter_tags(*split.front_matter))
            tags.push_back(std::move(tag));
    // The quick check alone answers for nearly every note, in one pass; is_nfc would first make
    // a pass of its own to see whether the text is ASCII. The body is the text's tail from the
    // start of a line, so it passes whenever the whole text does.
    if (passes_nfc_quick_check || unicode::passes_nfc_quick_check(split.body) ||
        unicode::is_nfc(split.body)) {
        tags_in_cleaned(cleaned, tags);
    } else {
        UniqueStrings unique_tags(tags);
        for (std::string& tag : body_tags(split.body)) unique_tags.push(std::move(tag));
    }
    entry.tags = take_exact(tags);
    texts.links.clear();
    links_in_cleaned(cleaned, texts.links);
    entry.links = take_exact(texts.links);
    TaskCounts tasks;
    if (cleaned.data() == prose.data()) {
        // Without comments the headings and the tasks are read from the same lines at once, the
        // prose lines alone: a line the prose blanked holds neither.
        for (const ProseSpan span : texts.prose_lines) {
            const std::string_view text =
                trim_leading(line_text(prose.substr(span.begin, span.end - span.begin)));
            if (text.starts_with('#')) {
                if (std::optional<NoteHeading> heading = heading_from_line(text))
                    texts.headings.push_back(std::move(*heading));
            } else {
                count_task(text, tasks);
            }
        }
        entry.headings = take_exact(texts.headings);
    } else {
        entry.headings = headings_in_cleaned(cleaned);
        tasks = tasks_in_prose(prose);
    }
    entry.tasks_done = tasks.done;
    entry.tasks_total = tasks.total;
    entry.words = unfenced_words(unfenced, texts, comments);
    release_long_texts(texts);
    entry.blank = size <= MAX_INDEXED_NOTE_BYTES && trim_leading(split.body).empty();
    entry.updated_ms = updated_ms;
    entry.size = size;
    // The aliases, and the headings of a note with comments, keep no spare room either.
    entry.aliases.shrink_to_fit();
    entry.headings.shrink_to_fit();
    return entry;
}

std::string note_title(std::string_view rel, std::string_view text) {
    return title_of(rel, split_front_matter(text));
}

std::string title_from_path(std::string_view rel) {
    if (std::optional<std::string> date = nested_daily_date(rel)) return std::move(*date);
    const std::size_t slash = rel.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    if (has_note_extension(name)) name.remove_suffix(3);
    return std::string(name);
}

std::vector<std::string> front_matter_aliases(std::string_view front_matter) {
    std::vector<std::string> aliases;
    UniqueStrings unique(aliases);
    read_front_matter_list(front_matter, {"aliases", "alias"}, [&](std::string_view item) {
        if (std::string alias = normal_alias(item); !alias.empty()) unique.push(std::move(alias));
    });
    return aliases;
}

std::uint32_t note_words(std::string_view text) {
    CleanedTexts& texts = cleaned_texts();
    const std::uint32_t words = body_words(split_front_matter(text).body, texts);
    release_long_texts(texts);
    return words;
}

std::uint32_t count_words(std::string_view text, ScanPath path) {
    // How each character counts (bit 0: a word character, bit 1: white space), taken once from
    // the same rules as every other character, so that the runs of ASCII that make up most notes
    // are counted without decoding, read apart from the state, which then takes two plain
    // operations per character. It goes on to the end of Latin Extended-B, which holds no CJK
    // character: accented letters, most of the other characters of notes, are counted without
    // the calls for their properties.
    static const auto kinds = [] {
        std::array<std::uint8_t, 0x250> kinds{};
        for (char32_t c = 0; c < kinds.size(); ++c)
            kinds[c] = is_white_space(c) ? 2 : unicode::is_alphanumeric(c) ? 1 : 0;
        return kinds;
    }();
    std::uint32_t words = 0;
    bool in_run = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // On the vector path whole blocks of ASCII go 64 characters at a time; the rest, and
        // everything on the plain path, one character at a time.
        pos += count_ascii_blocks(text, pos, in_run, words, path);
        unsigned in = in_run ? 1 : 0;
        for (unsigned char byte;
             pos < text.size() && (byte = static_cast<unsigned char>(text[pos])) < 0x80; ++pos) {
            const unsigned kind = kinds[byte];
            const unsigned word = kind & 1;
            words += word & ~in;
            in = (in | word) & ~(kind >> 1);
        }
        in_run = in != 0;
        if (pos == text.size()) break;
        const char32_t c = decode_next(text, pos);
        if (c < kinds.size()) {
            const unsigned kind = kinds[c];
            if (kind & 1) {
                if (!in_run) ++words;
                in_run = true;
            } else if (kind & 2) {
                in_run = false;
            }
        } else if (is_white_space(c)) {
            in_run = false;
        } else if (is_cjk_word(c)) {
            ++words;
            in_run = false;
        } else if (unicode::is_alphanumeric(c)) {
            if (!in_run) ++words;
            in_run = true;
        }
    }
    return words;
}

}  // namespace korvane
