// The record of one note as the index lists it, and its links and headings, with their JSON
// form for the front end. Everything in it is read from the note's text (extract_note_meta), so
// it sits here and the index keeps it. Keys, their order and which keys may be left out are part
// of the front end's contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

// A link's kind, "wiki" or "md" in JSON. Kept as a byte: a vault's notes hold hundreds of
// thousands of links, and a text for each kind would be most of their size.
enum class LinkKind : std::uint8_t { wiki, md };

inline std::string_view link_kind_name(LinkKind kind) {
    return kind == LinkKind::wiki ? "wiki" : "md";
}

struct IndexLink {
    std::string target;
    LinkKind kind = LinkKind::wiki;

    friend bool operator==(const IndexLink&, const IndexLink&) = default;
};

template <>
struct json::Codec<LinkKind> {
    template <class Src>
    static Expected<void> read(Src& src, LinkKind& out) {
        static constexpr std::string_view names[] = {"wiki", "md"};
        auto v = src.scalar();
        if (!v) return std::unexpected(std::move(v).error());
        const std::string* name = (*v)->template get<std::string>();
        if (name == nullptr) return src.fail(invalid_type(**v, "a string"));
        if (*name == names[0]) {
            out = LinkKind::wiki;
        } else if (*name == names[1]) {
            out = LinkKind::md;
        } else {
            return src.fail(unknown_variant(*name, names, 2));
        }
        return {};
    }
    static void write(Writer& w, LinkKind kind) { w.string(link_kind_name(kind)); }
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
