// One entry of the vault trash, with its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json.hpp"

namespace korvane {

struct TrashItem {
    // Also the front part of the payload's file name.
    std::string id;
    // The entry's own file name, without its folder.
    std::string name;
    // Where a restore puts the entry back. An item made up from a found payload has only its name
    // here.
    std::string original_rel;
    // RFC 3339 text; the list is sorted by comparing it as text.
    std::string deleted_at;
    // In bytes, and 0 for a folder, whose content is not added up.
    std::uint64_t size = 0;
    bool is_dir = false;
    std::optional<std::string> preview;  // always written, null when there is none
    friend bool operator==(const TrashItem&, const TrashItem&) = default;
};
KORVANE_JSON_RECORD(TrashItem,
                    json::record<TrashItem>("TrashItem", json::field("id", &TrashItem::id),
                                            json::field("name", &TrashItem::name),
                                            json::field("originalRel", &TrashItem::original_rel),
                                            json::field("deletedAt", &TrashItem::deleted_at),
                                            json::field("size", &TrashItem::size),
                                            json::field("isDir", &TrashItem::is_dir),
                                            json::field("preview", &TrashItem::preview)));

}  // namespace korvane
