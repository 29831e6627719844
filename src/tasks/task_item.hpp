// One task line as the tasks panel lists it, with its JSON form for the front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

// A plain value that owns its strings, so a copy stays valid whatever happens to the note. By
// default it is an open task without a due date; the two due fields are separate optionals, so the
// type itself allows a time without a date.
struct TaskItem {
    std::string id;
    std::string rel;
    std::string note_title;
    std::string folder_rel;
    std::uint32_t line_number = 0;
    std::string raw_line;
    std::string text;
    bool completed = false;
    std::optional<std::string> due_date;
    std::optional<std::string> due_time;
    std::vector<std::string> tags;

    // Compares every field, so a task that only moved to another line is unequal even with the
    // same id.
    friend bool operator==(const TaskItem&, const TaskItem&) = default;
};
// Maps each member to its camelCase key; a new member also needs an entry here to be part of the
// JSON form.
KORVANE_JSON_RECORD(TaskItem,
                    json::record<TaskItem>("TaskItem", json::field("id", &TaskItem::id),
                                           json::field("rel", &TaskItem::rel),
                                           json::field("noteTitle", &TaskItem::note_title),
                                           json::field("folderRel", &TaskItem::folder_rel),
                                           json::field("lineNumber", &TaskItem::line_number),
                                           json::field("rawLine", &TaskItem::raw_line),
                                           json::field("text", &TaskItem::text),
                                           json::field("completed", &TaskItem::completed),
                                           json::field("dueDate", &TaskItem::due_date),
                                           json::field("dueTime", &TaskItem::due_time),
                                           json::field("tags", &TaskItem::tags)));

}  // namespace korvane
