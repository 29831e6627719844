// What a pass does with each note, the counts behind its safety guards, and conflict-copy names.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/engine/manifest.hpp"

namespace korvane::sync {

namespace fs = std::filesystem;

using Resources = std::map<std::string, Resource>;

// Besides the plain cases, a note renamed on one side and edited on the other is merged, not
// copied: `UploadAtRemotePath` moves this device's edited note to the location's new path and
// sends it; `DownloadAtLocalPath` writes the location's edit into this device's moved note and
// sends the record of both changes.
enum class SyncAction {
    Keep,
    Upload,
    PushDelete,
    Download,
    DeleteLocal,
    ConflictCopy,
    UploadAtRemotePath,
    DownloadAtLocalPath,
};

SyncAction classify_note(const std::string& id, const Resources& base, const Resources& local,
                         const Resources& remote, bool has_base);
// The same for the note's records as found (null where a side has none).
SyncAction classify_records(const Resource* b, const Resource* l, const Resource* r, bool has_base);

std::size_t count_live_notes(const Resources& resources);
std::size_t count_local_deletions(const Resources& local, const Resources& base);
std::size_t count_rollbacks(const Resources& remote, const Resources& base);
// One note's action in a pass's plan, beside its id, which the pass's list of ids holds.
using PlanEntry = std::pair<const std::string&, SyncAction>;

std::size_t count_local_files_to_delete(const std::vector<PlanEntry>& plan, const Resources& remote,
                                        const fs::path& root);
std::vector<std::string> folders_gone_remotely(const std::set<std::string>& base,
                                               const std::set<std::string>& local,
                                               const std::set<std::string>& remote);
// `a` minus `b`, in order.
std::vector<std::string> set_difference(const std::set<std::string>& a,
                                        const std::set<std::string>& b);

// "Ideas/Draft (conflict from device 89abcdef, 2025-11-30).md"; an existing name gets " (2)",
// " (3)" and so on, so a copy never replaces a file.
std::string conflict_copy_rel(const fs::path& root, std::string_view note_path,
                              std::string_view device_id, std::string_view date);

}  // namespace korvane::sync
