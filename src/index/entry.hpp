// The index record of one note and its parts, with their JSON form for the front end. Keys,
// their order and which keys may be left out are part of the front end's contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

struct IndexLink {
    std::string target;
    std::string kind;  // "wiki" or "md"

    friend bool operator==(const IndexLink&, const IndexLink&) = default;
};
KORVANE_JSON_RECORD(IndexLink,
                    json::record<IndexLink>("IndexLink", json::field("target", &IndexLink::target),
                                            json::field("kind", &IndexLink::kind)));

struct IndexHeading {
    std::uint8_t level = 0;
    std::string text;

    friend bool operator==(const IndexHeading&, const IndexHeading&) = default;
};
KORVANE_JSON_RECORD(IndexHeading,
                    json::record<IndexHeading>("IndexHeading",
                                               json::field("level", &IndexHeading::level),
                                               json::field("text", &IndexHeading::text)));

// The index record of one note. The optional members, an empty alias list and a shown task
// list are left out of the JSON; the front end reads a missing key as "none".
struct IndexEntry {
    std::string rel;
    std::string title;
    std::optional<std::string> icon;
    std::optional<std::string> header_image;
    std::optional<std::uint32_t> cover_y;
    std::optional<bool> cover_grayscale;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::vector<std::string> aliases;
    std::vector<IndexLink> links;
    std::vector<IndexHeading> headings;
    std::uint32_t tasks_done = 0;
    std::uint32_t tasks_total = 0;
    bool tasks_hidden = false;
    std::uint32_t words = 0;
    bool blank = false;
    std::int64_t updated_ms = 0;
    std::uint64_t size = 0;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};
KORVANE_JSON_RECORD(
    IndexEntry,
    json::record<IndexEntry>(
        "IndexEntry", json::field("rel", &IndexEntry::rel),
        json::field("title", &IndexEntry::title),
        json::field("icon", &IndexEntry::icon, json::omit_empty),
        json::field("headerImage", &IndexEntry::header_image, json::omit_empty),
        json::field("coverY", &IndexEntry::cover_y, json::omit_empty),
        json::field("coverGrayscale", &IndexEntry::cover_grayscale, json::omit_empty),
        json::field("category", &IndexEntry::category, json::omit_empty),
        json::field("tags", &IndexEntry::tags),
        json::field("aliases", &IndexEntry::aliases, json::omit_empty | json::defaulted),
        json::field("links", &IndexEntry::links), json::field("headings", &IndexEntry::headings),
        json::field("tasksDone", &IndexEntry::tasks_done),
        json::field("tasksTotal", &IndexEntry::tasks_total),
        json::field("tasksHidden", &IndexEntry::tasks_hidden, json::omit_empty | json::defaulted),
        json::field("words", &IndexEntry::words), json::field("blank", &IndexEntry::blank),
        json::field("updatedMs", &IndexEntry::updated_ms), json::field("size", &IndexEntry::size)));

}  // namespace korvane
