// The Drive folder tree of a vault ("Korvane", "blobs", one folder per shard) and the file
// lookups inside it. Drive lets two items in a folder share a name, so every device settles on
// the oldest, and a folder this device made in a race with another is removed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.hpp"
#include "sync/providers/gdrive/client.hpp"

namespace korvane::sync {

inline constexpr std::string_view kDriveFolderMime = "application/vnd.google-apps.folder";

// A name or id for the inside of single quotes of a Drive query: "\" as "\\", "'" as "\'".
std::string drive_query_escape(std::string_view text);
// A file id as a URL path segment. Drive's ids need no encoding; one from a broken or hostile
// answer must still not reach another path.
std::string drive_id_segment(std::string_view id);
// The URL of a files search: `fields` as given, the query escaped and percent-encoded.
std::string drive_files_query_url(const DriveAccount& account, std::string_view query,
                                  std::string_view tail);

Result<std::optional<std::string>> drive_find_folder(const DriveAccount& account,
                                                     std::string_view name,
                                                     std::optional<std::string_view> parent);
struct DriveFile {
    std::string id;
    std::uint64_t size = 0;
};
Result<std::optional<DriveFile>> drive_find_file_with_size(const DriveAccount& account,
                                                           std::string_view name,
                                                           std::string_view parent);
Result<std::string> drive_create_folder(const DriveAccount& account,
                                        std::optional<std::string_view> parent,
                                        std::string_view name);
Result<std::string> drive_root_folder(const DriveAccount& account);
Result<std::string> drive_blobs_folder(const DriveAccount& account, std::string_view shard);
Result<std::optional<std::string>> drive_read_file_version(const DriveAccount& account,
                                                           std::string_view file_id);
// "version" of an object: a number as its decimal text, a string unchanged, otherwise none.
std::optional<std::string> json_version_text(const json::Value& value);
Status drive_delete_file(const DriveAccount& account, std::string_view file_id);

// Which same-named folder wins (the older, so devices agree); true when ours must go.
std::pair<std::string, bool> pick_older_folder(const std::optional<std::string>& found,
                                               const std::string& created);

// Decimal digits with an optional leading "+" that fit 64 bits.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);

}  // namespace korvane::sync
