/*
 * Finds the checkbox lines in a vault's notes, lists them, and rewrites one such line when its
 * box, due date or tags change. A scan takes the rels picked from the index, reads each note,
 * masks front matter and fenced code, and turns the remaining lines into items. An edit reads the
 * note afresh, checks the line against what the caller saw, builds its replacement and hands it
 * with the note's hash to the atomic writer. Both paths end in task_item_of, so the list and the
 * reply to an edit agree on what a task is.
 */
#include "tasks/tasks.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/fs/within_root.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "index/index.hpp"
#include "markdown/markdown_meta.hpp"
#include "markdown/task_line.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"

namespace korvane {
namespace {

// The UTF-8 byte-order mark. A scan cuts it off, since a first line of "---" would not match as
// front matter behind it, and an edit puts it back in front of a note that had one.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Cuts characters of `chars` from both ends, in any order and number: "(due:2026-03-01)," with
// "()[],." gives "due:2026-03-01".
std::string_view strip_ends(std::string_view text, std::string_view chars) {
    const std::size_t start = text.find_first_not_of(chars);
    // Text made up only of such characters ends here, because substr throws when its start is
    // npos.
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(chars) + 1 - start);
}

// Byte for byte, with only ASCII letters folded.
bool same_tag(std::string_view a, std::string_view b) {
    // So "#Work" and "#work" are one tag, while "É" and "é" stay different.
    return ascii_iequals(a, b);
}

// One word of a task's text with the whitespace in front of it, kept so that words an edit leaves
// alone join up again as they were written.
struct Token {
    std::string space;  // the whitespace before the word
    std::string word;
};

// Whitespace gathers in the pending token until a word starts, and whitespace after that word
// closes the token. "a  b" gives "a" with no space before it and "b" with two.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    Token pending;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // decode_next moves `pos` past one character, so `piece` is exactly the bytes of that
        // character and Unicode white space splits words too.
        const bool space = unicode::is_white_space(decode_next(text, pos));
        const std::string_view piece = text.substr(start, pos - start);
        // The exchange leaves a fresh token behind, which then receives this same whitespace as
        // its own.
        if (space && !pending.word.empty()) tokens.push_back(std::exchange(pending, Token{}));
        (space ? pending.space : pending.word).append(piece);
    }
    // Whitespace at the very end belongs to no word and is dropped with the pending token.
    if (!pending.word.empty()) tokens.push_back(std::move(pending));
    return tokens;
}

// The calendar emoji written as a word of its own takes the date after it along, so that the
// pair is replaced or removed as one due token.
void merge_calendar_dates(std::vector<Token>& tokens) {
    // The size is read again on each pass because a merge shortens the vector. Writing the test as
    // `i + 1 <` also keeps an empty list from wrapping below zero.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        // Only the bare emoji needs merging; one with the date attached is a single word already.
        if (tokens[i].word != kCalendarEmoji) continue;
        // The punctuation is stripped for the test alone: "2026-03-01)," counts as a date but
        // enters the token as written.
        if (!parse_due_value(strip_ends(tokens[i + 1].word, "),."))) continue;
        // The space between the two is kept inside the word, so a merged token that no edit
        // touches joins back to the same text.
        tokens[i].word += tokens[i + 1].space + tokens[i + 1].word;
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

// Applies the date part of a patch. When a date is set, it and the time are validated before any
// token changes, so a refused patch leaves the tokens as they were. Clearing returns first and
// looks at neither value.
Status apply_due(std::vector<Token>& tokens, const TaskMetaPatch& patch) {
    if (patch.clear_due) {
        std::erase_if(tokens, [](const Token& t) { return is_due_token(t.word); });
        return {};
    }
    if (!patch.due_date) return {};
    if (!is_valid_due_date(*patch.due_date))
        return fail(ErrorKind::Validation, fmt::format("Invalid due date: {}", *patch.due_date));
    // The new token is written with "@" whatever form the old one had, and a time follows the date
    // after a "T".
    std::string word = "@" + *patch.due_date;
    if (patch.due_time) {
        if (!is_valid_due_time(*patch.due_time))
            return fail(ErrorKind::Validation,
                        fmt::format("Invalid due time: {}", *patch.due_time));
        word += "T" + *patch.due_time;
    }
    bool placed = false;
    // The first due token is overwritten where it stands and later ones are dropped: "a
    // @2026-01-01 b due:2026-02-02" set to 2026-03-01 becomes "a @2026-03-01 b".
    std::erase_if(tokens, [&](Token& t) {
        if (!is_due_token(t.word)) return false;
        if (placed) return true;
        t.word = word;
        placed = true;
        return false;
    });
    // With no due token to take over, the date goes to the end of the text.
    if (!placed) tokens.push_back(Token{" ", std::move(word)});
    return {};
}

// Looks at the tokens as they are now, so tags added earlier by the same patch count and an entry
// repeated in `add_tags` is added once.
bool has_tag(const std::vector<Token>& tokens, std::string_view tag) {
    return std::ranges::any_of(tokens, [&](const Token& t) {
        const std::optional<std::string> in_word = tag_in_word(t.word);
        return in_word && same_tag(*in_word, tag);
    });
}

// Turns the tokens back into text. The space of the first token is left out, since the text would
// otherwise begin with a blank once the words before it are removed.
std::string join_tokens(const std::vector<Token>& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += tokens[i].space.empty() ? std::string_view(" ") : tokens[i].space;
        out += tokens[i].word;
    }
    return out;
}

// Scanning.

// The note's lines, each with its own ending.
std::vector<std::string_view> edit_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        // The newline stays with the line it ends, so the views put end to end give the text back
        // byte for byte, which write_task_line depends on. "a\nb" gives "a\n" and "b"; empty text
        // gives no lines.
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

// Lines without their "\n" and a "\r" before it; a final "\n" starts no further line.
std::vector<std::string_view> scan_lines(std::string_view text) {
    std::vector<std::string_view> lines = edit_lines(text);
    for (std::string_view& line : lines) {
        // Only the last line can lack a newline, and it is then kept whole, with a "\r" at its end
        // if there is one.
        if (!line.ends_with('\n')) continue;
        line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    }
    return lines;
}

// Front matter and fenced code, where a checkbox is no task.
std::vector<bool> lines_to_skip(const std::vector<std::string_view>& lines) {
    std::vector<bool> skip(lines.size(), false);
    // Index of the first line after the front matter. It stays 0 when the closing line is missing,
    // so a lone "---" at the top hides nothing.
    std::size_t start = 0;
    // Front matter can only begin on the very first line, and without indentation.
    if (!lines.empty() && unicode::trim_end(lines[0]) == "---") {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string_view closing = unicode::trim_end(lines[i]);
            if (closing == "---" || closing == "...") {
                // The closing line is hidden as well: for "---", "a: 1", "---" and a task, `start`
                // becomes 3, the index of the task.
                start = i + 1;
                break;
            }
        }
        std::fill(skip.begin(), skip.begin() + static_cast<std::ptrdiff_t>(start), true);
    }
    // The fence that opened the current code block, or empty outside of one. Its character and
    // length decide which later fence can close it.
    std::optional<FenceMarker> open;
    for (std::size_t i = start; i < lines.size(); ++i) {
        const std::string_view text = unicode::trim_start(lines[i]);
        const std::optional<FenceMarker> marker = fence_marker(text);
        if (!open) {
            if (marker && marker->length >= 3) {
                open = marker;
                skip[i] = true;
            }
            continue;
        }
        // Inside a block each line is hidden, the closing fence included, and a block that is not
        // closed hides the rest of the note.
        skip[i] = true;
        // A closing fence has the opener's character, at least its length and nothing but
        // whitespace after it. A run of three inside a block opened by four is therefore still
        // code, and so is a fence followed by a language name.
        if (marker && marker->fence_char == open->fence_char && marker->length >= open->length &&
            unicode::trim(text.substr(marker->length)).empty())
            open.reset();
    }
    return skip;
}

// The file whole, or nothing when it cannot be read.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators stop at a read error just as they do at the end of the file, so only this test
    // tells a partial read from a whole one.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// `path` relative to `root` with "/" separators, or nothing when it does not lie below it.
std::optional<std::string> rel_below(const fs::path& root, const fs::path& path) {
    if (!path_within_root(path, root, false)) return std::nullopt;
    // Works on the spelling of the paths alone, so both must be written in the same form; the scan
    // passes the canonical root for that reason.
    return forward_slashes(utf8_lossy(path.lexically_relative(root).generic_string()));
}

// Appends the tasks of one note to `out`. A failure returns without adding anything, so one bad
// note does not stop the scan. The cheap tests on size and on the presence of a box come before
// the work on single lines.
void scan_note_tasks(const fs::path& root, const fs::path& canonical_root, std::string_view rel,
                     std::vector<TaskItem>& out) {
    const Result<fs::path> path = notes::resolve_vault_path(root, rel);
    if (!path) return;
    struct stat st {};
    // Only regular files: opening anything else (a pipe put in a note's place) could block.
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxTaskNoteBytes)
        return;

    // Taken from the resolved path rather than from the argument; a path that does not lie below
    // the canonical root is given whole.
    std::string item_rel =
        rel_below(canonical_root, *path).value_or(forward_slashes(utf8_lossy(path->native())));
    // Stays empty for a note directly in the vault's root, the same value write_task_line gives
    // for a rel without a slash.
    std::string folder_rel;
    if (const fs::path parent = path->parent_path(); parent != canonical_root)
        folder_rel = rel_below(canonical_root, parent).value_or("");
    if (folder_rel == ".") folder_rel.clear();

    std::optional<std::string> bytes = read_whole(*path);
    if (!bytes || !is_valid_utf8(*bytes)) return;
    // `text` and the lines cut from it point into `bytes`. The items outlive both because
    // task_item_of copies what it keeps.
    std::string_view text = *bytes;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // A note without any of the three box spellings is left here, before its title and lines are
    // worked out.
    if (text.find("[ ]") == std::string_view::npos && text.find("[x]") == std::string_view::npos &&
        text.find("[X]") == std::string_view::npos)
        return;

    const std::string title = note_title(item_rel, text);
    const std::vector<std::string_view> lines = scan_lines(text);
    const std::vector<bool> skip = lines_to_skip(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Skipped lines still count in the numbering, since an edit later uses the number to index
        // the lines of the whole note.
        if (skip[i]) continue;
        if (std::optional<TaskItem> task = task_item_of(
                item_rel, title, folder_rel, static_cast<std::uint32_t>(i + 1), lines[i]))
            out.push_back(std::move(*task));
    }
}

// Editing.

std::string_view strip_trailing(std::string_view text, std::string_view chars) {
    // Takes any number of the characters off the end, so "\r\r\n" goes as a whole when `chars` is
    // "\r\n".
    while (!text.empty() && chars.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

// The line an edit is told about, checked against the note as it is now.
struct TaskLineAt {
    // Borrowed, and still needed after the checks: the writer takes the byte-order mark flag and
    // the hash from it.
    const notes::NoteReadResult* note;
    // All the lines and not just the edited one, because the writer puts the note together from
    // them.
    std::vector<std::string_view> lines;  // point into `note->raw`
    // Either "\r\n", "\n" or empty, and put back after the new text, so an edit changes no line
    // ending.
    std::string_view ending;
    std::string_view content;
    std::string_view indentation;
    ListMarker marker;
    // The task's text starts one past this index.
    std::size_t close;  // of the first "]" in `marker.rest`
};

// Only picks the wording of the error for a line without a list marker; the checks are the same
// for both edits.
enum class EditKind { Toggle, SetMeta };

// `note` must outlive the answer, which points into its text.
Result<TaskLineAt> locate_task_line(const notes::NoteReadResult& note, std::uint32_t line_number,
                                    std::optional<std::string_view> expected_line, EditKind kind) {
    TaskLineAt at;
    at.note = &note;
    // Without it the line number alone would be trusted, and a line inserted further up would send
    // the edit to a different task.
    if (!expected_line) return fail(ErrorKind::Validation, "expected_line is required");
    at.lines = edit_lines(note.raw);
    // Zero is a bad request, since lines count from 1, and it would wrap in the index below. A
    // number past the end can come from a note that got shorter since the listing, so that case is
    // reported as Modified.
    if (line_number == 0)
        return fail(ErrorKind::InvalidName, fmt::format("Invalid line number: {}", line_number));
    if (line_number > at.lines.size())
        return fail(ErrorKind::Modified, fmt::format("Line {} no longer exists (file has {} lines)",
                                                     line_number, at.lines.size()));

    const std::string_view line = at.lines[line_number - 1];
    // The longer ending is tested first because "\r\n" also ends with "\n".
    at.ending = line.ends_with("\r\n") ? "\r\n" : line.ends_with('\n') ? "\n" : "";
    at.content = strip_trailing(line, "\r\n");
    // Trailing whitespace and line endings are ignored on both sides; a difference in the
    // indentation counts as a change.
    if (unicode::trim_end(at.content) != unicode::trim_end(strip_trailing(*expected_line, "\r\n")))
        return fail(ErrorKind::Modified,
                    fmt::format("Task at line {} changed since it was listed", line_number));

    const std::string_view rest = unicode::trim_start(at.content);
    // `rest` is the tail of `content`, so the difference in length is the indentation: "  - [ ] a"
    // has 9 bytes, `rest` has 7, and 2 are left.
    at.indentation = at.content.substr(0, at.content.size() - rest.size());
    const std::optional<ListMarker> marker = split_list_marker(rest);
    if (!marker) {
        if (kind == EditKind::Toggle)
            return fail(ErrorKind::InvalidName, fmt::format("Line {} is not a task list item: {}",
                                                            line_number, at.content));
        return fail(ErrorKind::InvalidName,
                    fmt::format("Line {} is not a task list item", line_number));
    }
    at.marker = *marker;
    // For "[]" this is 1 and for "[x]" it is 2, which is how the toggle recognises a box of one
    // character.
    at.close = at.marker.rest.find(']');
    if (at.close == std::string_view::npos)
        return fail(ErrorKind::InvalidName,
                    fmt::format("Line {} has unclosed checkbox", line_number));
    return at;
}

// Checks the rewritten line before anything is written: an edit that would leave the line no
// task (its text emptied, say) is refused rather than written and then reported as failed.
Result<TaskUpdate> write_task_line(const fs::path& root, std::string_view rel,
                                   std::uint32_t line_number, const TaskLineAt& at,
                                   std::string new_line) {
    // The note is rebuilt from its lines. Each line but the edited one is copied with its ending,
    // so its bytes stay the same.
    std::string updated;
    for (std::size_t i = 0; i < at.lines.size(); ++i) {
        if (i + 1 == line_number)
            updated += new_line + std::string(at.ending);
        else
            updated += at.lines[i];
    }

    // "a/b/c.md" gives the folder "a/b", and a rel without a slash gives an empty one.
    const std::size_t slash = rel.rfind('/');
    const std::string_view folder_rel =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    // Worked out from the edited text, so the title in the reply fits the note as it will be
    // written.
    const std::string title = note_title(rel, updated);
    std::optional<TaskItem> task = task_item_of(rel, title, folder_rel, line_number, new_line);
    if (!task)
        return fail(ErrorKind::Validation,
                    fmt::format("Line {} would no longer be a task", line_number));

    // The mark goes only into the bytes for the file; `updated` is returned without it.
    const std::string contents = at.note->bom ? std::string(kBom) + updated : updated;
    // Passing the hash from the read lets the writer notice a note that changed in between. If it
    // refuses, the error is returned instead of an update.
    TRY(notes::write_note_atomic(root, rel, contents, at.note->hash));
    return TaskUpdate{std::move(*task), std::move(updated)};
}

struct ScanArgs {
    // Missing counts as false, which selects the notes whose tasks are not hidden.
    std::optional<bool> only_hidden;
    // Leaves the done tasks out of the reply, for the views that show open ones alone.
    std::optional<bool> open_only;
};
KORVANE_JSON_RECORD(ScanArgs,
                    json::record<ScanArgs>("ScanArgs",
                                           json::field("onlyHidden", &ScanArgs::only_hidden),
                                           json::field("openOnly", &ScanArgs::open_only)));

struct ToggleArgs {
    std::string rel;
    // Counts from 1, so the default of 0 is refused as an invalid line number.
    std::uint32_t line_number = 0;
    std::optional<bool> target_state;
    // Optional in the JSON only: locate_task_line refuses an edit without it.
    std::optional<std::string> expected_line;
};
KORVANE_JSON_RECORD(ToggleArgs,
                    json::record<ToggleArgs>("ToggleArgs", json::field("rel", &ToggleArgs::rel),
                                             json::field("lineNumber", &ToggleArgs::line_number),
                                             json::field("targetState", &ToggleArgs::target_state),
                                             json::field("expectedLine",
                                                         &ToggleArgs::expected_line)));

struct SetMetaArgs {
    std::string rel;
    std::uint32_t line_number = 0;
    std::optional<std::string> expected_line;
    TaskMetaPatch patch;
};
KORVANE_JSON_RECORD(SetMetaArgs,
                    json::record<SetMetaArgs>("SetMetaArgs", json::field("rel", &SetMetaArgs::rel),
                                              json::field("lineNumber", &SetMetaArgs::line_number),
                                              json::field("expectedLine",
                                                          &SetMetaArgs::expected_line),
                                              json::field("patch", &SetMetaArgs::patch)));

// The view points into `text`, which must outlive it. The commands pass fields of their input, and
// those last for the whole call.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Both edits answer the update and record the written note as the application's own change.
template <class Args>
Result<std::string> reply_edit(const CommandInput<Args>& in, Result<TaskUpdate> update) {
    // A failed edit passes its error on and records no write.
    if (!update) return std::unexpected(std::move(update).error());
    // The note is already written here, so a path that does not resolve only skips the record and
    // the edit is still answered as done.
    if (const Result<fs::path> path = notes::resolve_vault_path(in.vault_root(), in.args.rel))
        in.services.record_write(*path);
    return json::to_string(*update);
}

}  // namespace

// The parser alone decides whether the line is a task, and this adds where it was found. The id is
// built from rel and line number, as in "a/b.md:12", so it changes when lines are inserted above
// the task.
std::optional<TaskItem> task_item_of(std::string_view rel, std::string_view note_title,
                                     std::string_view folder_rel, std::uint32_t line_number,
                                     std::string_view line) {
    std::optional<TaskLine> task = parse_task_line(line);
    if (!task) return std::nullopt;
    return TaskItem{
        .id = std::string(rel) + ":" + std::to_string(line_number),
        .rel = std::string(rel),
        .note_title = std::string(note_title),
        .folder_rel = std::string(folder_rel),
        .line_number = line_number,
        .raw_line = std::string(line),
        .text = std::move(task->text),
        .completed = task->completed,
        .due_date = std::move(task->due_date),
        .due_time = std::move(task->due_time),
        .tags = std::move(task->tags),
    };
}

// The steps run in a fixed order: due date, removed tags, added tags. A tag named in both lists is
// taken out and then added again at the end, so it is present afterwards.
Result<std::string> apply_task_meta_patch(std::string_view text, const TaskMetaPatch& patch) {
    std::vector<Token> tokens = tokenize(text);
    // Must come before the due step, which would otherwise replace or remove the emoji alone and
    // leave its date behind as a plain word.
    merge_calendar_dates(tokens);
    TRY(apply_due(tokens, patch));
    for (const std::string& entry : patch.remove_tags) {
        const std::optional<std::string> tag = normalize_task_tag(entry);
        // An entry that is no valid tag is passed over here, whereas the same entry in `add_tags`
        // fails the whole patch.
        if (!tag) continue;
        // The whole word goes, with the whitespace before it and anything attached to the tag.
        std::erase_if(tokens, [&](const Token& t) {
            const std::optional<std::string> in_word = tag_in_word(t.word);
            return in_word && same_tag(*in_word, *tag);
        });
    }
    for (const std::string& entry : patch.add_tags) {
        const std::optional<std::string> tag = normalize_task_tag(entry);
        if (!tag) return fail(ErrorKind::Validation, fmt::format("Invalid tag: {}", entry));
        if (!has_tag(tokens, *tag)) tokens.push_back(Token{" ", "#" + *tag});
    }
    return join_tokens(tokens);
}

bool is_due_token(std::string_view word) {
    // Tokens joined by merge_calendar_dates, which hold a space, are recognised by this test.
    if (word.starts_with(kCalendarEmoji)) return true;
    // The wrapping goes first so that the prefix can be tested: "(due:2026-03-01)," is not seen to
    // start with "due:" before that.
    word = strip_ends(word, "()[],.");
    if (word.empty()) return false;
    if (word.starts_with('@'))
        word.remove_prefix(1);
    else if (word.starts_with("due:"))
        word.remove_prefix(4);
    else
        return false;
    // What follows the prefix must parse as a due value, which keeps an ordinary word with "@"
    // from being taken for a date.
    return parse_due_value(strip_ends(word, "),.")).has_value();
}

std::optional<std::string> tag_in_word(std::string_view word) {
    // Several "#" count as one, so "##work" gives "work", and a word of nothing but "#" gives no
    // tag.
    if (!word.starts_with('#')) return std::nullopt;
    while (word.starts_with('#')) word.remove_prefix(1);
    word = strip_non_tag_ends(word);
    if (word.empty()) return std::nullopt;
    return std::string(word);
}

std::vector<std::string> select_task_notes(std::span<const IndexEntry* const> entries,
                                           bool only_hidden) {
    std::vector<std::string> rels;
    for (const IndexEntry* entry : entries)
        if (entry->tasks_total > 0 && entry->tasks_hidden == only_hidden)
            rels.push_back(entry->rel);
    return rels;
}

Result<std::vector<std::string>> index_task_notes(IndexState& index, const fs::path& root,
                                                  bool only_hidden) {
    // Held until the return because the entries are pointers into the index. The result is made of
    // copied strings, so it can be used after the lock is gone.
    std::lock_guard lock(index.mutex);
    const std::vector<const IndexEntry*> entries = TRY(index_build(current_index(index), root));
    return select_task_notes(entries, only_hidden);
}

std::vector<TaskItem> scan_vault_tasks(const fs::path& root, std::span<const std::string> rels) {
    // Resolved once for the whole scan, so each note's path is compared with the same spelling of
    // the root.
    const fs::path canonical_root = canonicalize_plain(root);
    std::vector<TaskItem> tasks;
    for (const std::string& rel : rels) scan_note_tasks(root, canonical_root, rel, tasks);
    // The command that asks for open tasks alone relies on this order. Being stable, the sort also
    // keeps the items of a rel named twice in the order they were read.
    std::ranges::stable_sort(tasks, [](const TaskItem& a, const TaskItem& b) {
        if (a.completed != b.completed) return !a.completed;
        if (const int order = a.rel.compare(b.rel); order != 0) return order < 0;
        return a.line_number < b.line_number;
    });
    return tasks;
}

Result<TaskUpdate> toggle_task_line(const fs::path& root, std::string_view rel,
                                    std::uint32_t line_number, std::optional<bool> target_state,
                                    std::optional<std::string_view> expected_line) {
    const notes::NoteReadResult note = TRY(notes::read_note(root, rel));
    const TaskLineAt at = TRY(locate_task_line(note, line_number, expected_line, EditKind::Toggle));
    const std::string_view rest = at.marker.rest;
    // A one-character box flips; an empty or longer one ("[]", "[ab]") is ticked.
    bool ticked = true;
    // With "]" at index 2 the single character of the box is at index 1. An "x" or "X" is
    // unticked, and any other character becomes a tick.
    if (at.close == 2) ticked = rest[1] != 'x' && rest[1] != 'X';
    if (target_state) ticked = *target_state;
    // The box is written anew, so "[X]" or "[]" comes out as "[x]" or "[ ]", while the text after
    // "]" is copied as it stands.
    std::string new_line = fmt::format("{}{} {}{}", at.indentation, at.marker.marker,
                                       ticked ? "[x]" : "[ ]", rest.substr(at.close + 1));
    return write_task_line(root, rel, line_number, at, std::move(new_line));
}

Result<TaskUpdate> set_task_meta_line(const fs::path& root, std::string_view rel,
                                      std::uint32_t line_number,
                                      std::optional<std::string_view> expected_line,
                                      const TaskMetaPatch& patch) {
    const notes::NoteReadResult note = TRY(notes::read_note(root, rel));
    const TaskLineAt at =
        TRY(locate_task_line(note, line_number, expected_line, EditKind::SetMeta));
    const std::string_view rest = at.marker.rest;
    // The text is trimmed because the line gets exactly one space after the box; whitespace at the
    // end of the line is lost with it.
    const std::string text =
        TRY(apply_task_meta_patch(unicode::trim(rest.substr(at.close + 1)), patch));
    // The box is copied unchanged, so a ticked task stays ticked. "- [ ]   call #home" without the
    // tag "home" becomes "- [ ] call".
    std::string new_line = fmt::format("{}{} {} {}", at.indentation, at.marker.marker,
                                       rest.substr(0, at.close + 1), text);
    return write_task_line(root, rel, line_number, at, std::move(new_line));
}

std::vector<Command> task_commands(TaskNotes task_notes) {
    return {
        // Without a vault there are no tasks rather than an error.
        command<ScanArgs>({.name = "tasks_scan_vault", .needs_vault = false, .blocking = true},
                          [task_notes](const CommandInput<ScanArgs>& in) -> Result<std::string> {
                              if (!in.root) return std::string("[]");
                              // Calling an empty std::function would throw, so a missing selector
                              // is answered as an error.
                              if (!task_notes)
                                  return fail(ErrorKind::Io, "the vault index is unavailable");
                              // The index lock is held only inside `task_notes`; the notes are read
                              // without it.
                              const std::vector<std::string> rels =
                                  TRY(task_notes(*in.root, in.args.only_hidden.value_or(false)));
                              // Done tasks come last here, so the next step can cut them off in
                              // one piece. When none is done, find_if gives the end and nothing is
                              // erased.
                              std::vector<TaskItem> tasks = scan_vault_tasks(*in.root, rels);
                              // Open tasks come first.
                              if (in.args.open_only.value_or(false))
                                  tasks.erase(std::ranges::find_if(tasks, &TaskItem::completed),
                                              tasks.end());
                              return json::to_string(tasks);
                          }),
        command<ToggleArgs>({.name = "task_toggle", .blocking = true},
                            [](const CommandInput<ToggleArgs>& in) {
                                const ToggleArgs& a = in.args;
                                return reply_edit(
                                    in, toggle_task_line(in.vault_root(), a.rel, a.line_number,
                                                         a.target_state, view_of(a.expected_line)));
                            }),
        command<SetMetaArgs>({.name = "task_set_meta", .blocking = true},
                             [](const CommandInput<SetMetaArgs>& in) {
                                 const SetMetaArgs& a = in.args;
                                 return reply_edit(
                                     in, set_task_meta_line(in.vault_root(), a.rel, a.line_number,
                                                            view_of(a.expected_line), a.patch));
                             }),
    };
}

}  // namespace korvane
