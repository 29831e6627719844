// The plain records the note store answers with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::notes {

struct NoteReadResult {
    std::string rel;
    std::string raw;  // the text without one leading byte-order mark
    std::string hash;
    bool bom = false;
    friend bool operator==(const NoteReadResult&, const NoteReadResult&) = default;
};

struct NoteWriteResult {
    std::string rel;
    std::uint64_t bytes = 0;
    std::string saved_at;
    std::string hash;
};

// A note or folder after it was created, renamed or moved.
struct MovedEntry {
    std::string rel;
    std::string name;
    std::string parent_rel;
    friend bool operator==(const MovedEntry&, const MovedEntry&) = default;
};

// One entry of the vault tree; `kind` is "folder" or "note".
struct TreeNode {
    std::string kind;
    std::string name;
    std::string rel;
    std::vector<TreeNode> children;
    std::string updated_at;
    std::uint64_t size = 0;
};

struct DailyMove {
    std::string from;
    std::string to;
    friend bool operator==(const DailyMove&, const DailyMove&) = default;
};

struct ReorganiseResult {
    std::vector<DailyMove> moved;
    std::vector<std::string> skipped;
};

}  // namespace korvane::notes
