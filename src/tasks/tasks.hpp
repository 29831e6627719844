// Tasks inside notes: the vault-wide list of task lines, and the two edits of one line (its
// checkbox, its due date and tags) that write the note back through the checked writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "commands/command.hpp"
#include "index/index.hpp"
#include "markdown/note_entry.hpp"
#include "tasks/task_item.hpp"

namespace korvane {

namespace fs = std::filesystem;

// Notes above this size are left out of the task list.
inline constexpr std::uint64_t kMaxTaskNoteBytes = 2'097'152;

// The change of a task's due date and tags; every key may be missing.
struct TaskMetaPatch {
    std::vector<std::string> add_tags;
    std::vector<std::string> remove_tags;
    std::optional<std::string> due_date;
    std::optional<std::string> due_time;  // only used together with `due_date`
    bool clear_due = false;               // removes every due token; wins over `due_date`

    friend bool operator==(const TaskMetaPatch&, const TaskMetaPatch&) = default;
};
KORVANE_JSON_RECORD(
    TaskMetaPatch,
    json::record<TaskMetaPatch>("TaskMetaPatch", json::field("addTags", &TaskMetaPatch::add_tags),
                                json::field("removeTags", &TaskMetaPatch::remove_tags),
                                json::field("dueDate", &TaskMetaPatch::due_date),
                                json::field("dueTime", &TaskMetaPatch::due_time),
                                json::field("clearDue", &TaskMetaPatch::clear_due))
        .with_defaults());

// The reply of a task edit: the task as it now reads and the note's whole new text (never with
// a byte-order mark, so an open editor can take it as it is).
struct TaskUpdate {
    TaskItem task;
    std::string updated_content;
};
KORVANE_JSON_RECORD(TaskUpdate,
                    json::record<TaskUpdate>("TaskUpdate", json::field("task", &TaskUpdate::task),
                                             json::field("updatedContent",
                                                         &TaskUpdate::updated_content)));

// The task on `line` (one line without its line ending) of the note `rel`, titled `note_title`
// in the folder `folder_rel`, at 1-based `line_number`; none when the line is no task line.
std::optional<TaskItem> task_item_of(std::string_view rel, std::string_view note_title,
                                     std::string_view folder_rel, std::uint32_t line_number,
                                     std::string_view line);

// Rewrites the trimmed text after a checkbox; every word the patch does not touch, and the
// whitespace before it, stays as written. Fails with Validation and gives no text at all.
Result<std::string> apply_task_meta_patch(std::string_view text, const TaskMetaPatch& patch);
// Whether a word of a task's text names its due date ("@2026-03-01", "(due:2026-03-01),", or
// anything that begins with the calendar emoji).
bool is_due_token(std::string_view word);
// The tag a word starting with "#" stands for, without any validity test.
std::optional<std::string> tag_in_word(std::string_view word);

// The notes worth reading for tasks, in the index's order: those it counts tasks in and whose
// tasks are hidden exactly when `only_hidden` is set.
std::vector<std::string> select_task_notes(std::span<const IndexEntry* const> entries,
                                           bool only_hidden);

// Brings the vault index in `index` up to date and selects from it as above. The index lock is
// held only for that; the notes are read after it is released.
Result<std::vector<std::string>> index_task_notes(IndexState& index, const fs::path& root,
                                                  bool only_hidden);

// Every task of the notes named by `rels`, open ones first, then by rel (bytes) and line.
// A note that cannot be resolved or read, is too large or is not UTF-8 is left out silently.
std::vector<TaskItem> scan_vault_tasks(const fs::path& root, std::span<const std::string> rels);

// Ticks (true), unticks (false) or flips the checkbox of one line. `expected_line` is the line
// as the caller listed it; a line changed since then is refused with Modified.
Result<TaskUpdate> toggle_task_line(const fs::path& root, std::string_view rel,
                                    std::uint32_t line_number, std::optional<bool> target_state,
                                    std::optional<std::string_view> expected_line);
Result<TaskUpdate> set_task_meta_line(const fs::path& root, std::string_view rel,
                                      std::uint32_t line_number,
                                      std::optional<std::string_view> expected_line,
                                      const TaskMetaPatch& patch);

// The rels of the notes to scan: brings the vault index up to date under its lock and applies
// `select_task_notes` to its entries.
using TaskNotes =
    std::function<Result<std::vector<std::string>>(const fs::path& root, bool only_hidden)>;

// `tasks_scan_vault`, `task_toggle` and `task_set_meta`.
std::vector<Command> task_commands(TaskNotes task_notes);

}  // namespace korvane
