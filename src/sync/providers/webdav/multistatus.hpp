// The body of a WebDAV PROPFIND and the reader of the multistatus answer. Elements are matched
// by local name whatever their prefix; a property counts only under a successful propstat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::sync {

// One resource of a PROPFIND answer.
struct DavEntry {
    std::optional<std::int64_t> modified_ms;  // getlastmodified, ms since the Unix epoch
    std::string name;                         // last segment of the href, percent-decoded
    bool is_collection = false;
    std::optional<std::uint64_t> size;  // getcontentlength, when it was asked for
    friend bool operator==(const DavEntry&, const DavEntry&) = default;
};

// Asks for the modification time and the resource type only.
inline constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getlastmodified/><d:resourcetype/></d:prop>"
    "</d:propfind>";
// The same with the content length, for listing blobs with their sizes.
inline constexpr std::string_view kPropfindWithSizeBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getlastmodified/><d:resourcetype/>"
    "<d:getcontentlength/></d:prop></d:propfind>";

// The entries in document order; malformed XML is `Sync` "Bad XML in the server's reply: {}".
Result<std::vector<DavEntry>> parse_propfind(std::string_view body);

}  // namespace korvane::sync
