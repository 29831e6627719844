// The records the note store answers with, and their JSON form for the front end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

// Where a note or folder now sits after a create, rename or move, for the tree to redraw it.
struct MovedEntry {
    std::string rel;
    std::string name;
    // The JSON key is parentRel, not the member's own name.
    std::string parent_rel;
};
// The front end reads the quoted keys, so renaming a member leaves the JSON unchanged, while
// changing a quoted key changes what is sent.
KORVANE_JSON_RECORD(MovedEntry,
                    json::record<MovedEntry>("MovedEntry", json::field("rel", &MovedEntry::rel),
                                             json::field("name", &MovedEntry::name),
                                             json::field("parentRel", &MovedEntry::parent_rel)));

// One entry of the vault tree; `kind` is "folder" or "note", copied as it stands.
struct TreeNode {
    std::string kind;
    std::string name;
    // Built by joining names with "/" from the root down, so note "a.md" in folder "work" has
    // "work/a.md". The root's own rel is empty.
    std::string rel;
    // A vector of the type still being defined, which std::vector allows since C++17. A scan
    // leaves it empty for notes and for folders at the depth limit.
    std::vector<TreeNode> children;
    // RFC 3339 text. A scan fills in the entry's modification time, except at the root, which gets
    // the time of the scan.
    std::string updated_at;
    // The file's length in bytes for a note; a scan leaves it 0 for folders.
    std::uint64_t size = 0;
};
// write_listed in tree.cpp writes this same object by hand, with these keys in this order. A key
// added, renamed or moved here needs the same change there, or scan_tree_json and this record
// drift apart.
KORVANE_JSON_RECORD(TreeNode,
                    json::record<TreeNode>("TreeNode", json::field("kind", &TreeNode::kind),
                                           json::field("name", &TreeNode::name),
                                           json::field("rel", &TreeNode::rel),
                                           json::field("children", &TreeNode::children),
                                           json::field("updatedAt", &TreeNode::updated_at),
                                           json::field("size", &TreeNode::size)));

}  // namespace korvane

namespace korvane::notes {

using korvane::MovedEntry;
using korvane::TreeNode;

struct NoteReadResult {
    std::string rel;
    std::string raw;  // the text without one leading byte-order mark
    std::string hash;
    // Tells that a mark was taken off raw, since raw alone no longer shows it.
    bool bom = false;
};
KORVANE_JSON_RECORD(NoteReadResult,
                    json::record<NoteReadResult>("NoteReadResult",
                                                 json::field("rel", &NoteReadResult::rel),
                                                 json::field("raw", &NoteReadResult::raw),
                                                 json::field("hash", &NoteReadResult::hash),
                                                 json::field("bom", &NoteReadResult::bom)));

struct NoteWriteResult {
    std::string rel;
    std::uint64_t bytes = 0;
    std::string saved_at;
    std::string hash;
};
// The time goes out as savedAt, while the other keys match their member names.
KORVANE_JSON_RECORD(
    NoteWriteResult,
    json::record<NoteWriteResult>("NoteWriteResult", json::field("rel", &NoteWriteResult::rel),
                                  json::field("bytes", &NoteWriteResult::bytes),
                                  json::field("savedAt", &NoteWriteResult::saved_at),
                                  json::field("hash", &NoteWriteResult::hash)));

struct DailyMove {
    std::string from;
    std::string to;
    // Two moves are equal only when both from and to match.
    friend bool operator==(const DailyMove&, const DailyMove&) = default;
};
KORVANE_JSON_RECORD(DailyMove,
                    json::record<DailyMove>("DailyMove", json::field("from", &DailyMove::from),
                                            json::field("to", &DailyMove::to)));

// Holds DailyMove by value in a vector, so that type and its JSON record are declared above this
// one.
struct ReorganiseResult {
    std::vector<DailyMove> moved;
    std::vector<std::string> skipped;
};
KORVANE_JSON_RECORD(ReorganiseResult,
                    json::record<ReorganiseResult>("ReorganiseResult",
                                                   json::field("moved", &ReorganiseResult::moved),
                                                   json::field("skipped",
                                                               &ReorganiseResult::skipped)));

}  // namespace korvane::notes
