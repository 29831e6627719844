// The result of one sync pass, with its JSON form for the front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

struct SyncConflict {
    std::string original_rel;
    std::string copy_rel;
};
KORVANE_JSON_RECORD(SyncConflict,
                    json::record<SyncConflict>("SyncConflict",
                                               json::field("originalRel",
                                                           &SyncConflict::original_rel),
                                               json::field("copyRel", &SyncConflict::copy_rel)));

struct SyncRename {
    std::string id;
    std::string from_rel;
    std::string to_rel;
};
KORVANE_JSON_RECORD(SyncRename,
                    json::record<SyncRename>("SyncRename", json::field("id", &SyncRename::id),
                                             json::field("fromRel", &SyncRename::from_rel),
                                             json::field("toRel", &SyncRename::to_rel)));

// The result of one sync pass.
struct SyncReport {
    std::uint64_t uploaded = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t deleted = 0;
    std::vector<SyncConflict> conflicts;
    std::vector<SyncRename> renames;
    std::vector<std::string> skipped;
    std::vector<std::string> downloaded_paths;
    // Blobs sent again because they were found missing or damaged at the location.
    std::optional<std::uint64_t> repaired;
    // What the user should know about this pass beyond the counts, one plain sentence each.
    std::vector<std::string> notices;
};
KORVANE_JSON_RECORD(
    SyncReport,
    json::record<SyncReport>("SyncReport", json::field("uploaded", &SyncReport::uploaded),
                             json::field("downloaded", &SyncReport::downloaded),
                             json::field("deleted", &SyncReport::deleted),
                             json::field("conflicts", &SyncReport::conflicts),
                             json::field("renames", &SyncReport::renames),
                             json::field("skipped", &SyncReport::skipped),
                             json::field("downloadedPaths", &SyncReport::downloaded_paths),
                             json::field("repaired", &SyncReport::repaired, json::omit_empty),
                             json::field("notices", &SyncReport::notices,
                                         json::defaulted | json::omit_empty)));

}  // namespace korvane
