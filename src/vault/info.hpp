// The records the vault commands answer with, and their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "config/vault_info.hpp"

namespace korvane::vault {

using ::korvane::VaultInfo;

// The default value is itself an answer: `count_vault_entries` returns it, as a success, for a
// root that is not a directory. Zero counts with `exists` true mean a folder in which nothing was
// counted.
struct VaultProbe {
    bool exists = false;
    std::uint32_t note_count = 0;
    std::uint32_t folder_count = 0;

    friend bool operator==(const VaultProbe&, const VaultProbe&) = default;
};
// The key texts are set apart from the member names (`note_count` is written as "noteCount"), so
// renaming a member leaves the JSON as it was, while changing a text breaks its readers.
KORVANE_JSON_RECORD(
    VaultProbe, json::record<VaultProbe>("VaultProbe", json::field("exists", &VaultProbe::exists),
                                         json::field("noteCount", &VaultProbe::note_count),
                                         json::field("folderCount", &VaultProbe::folder_count)));

struct BackupResult {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint32_t file_count = 0;
    std::string created_at;
};
KORVANE_JSON_RECORD(BackupResult, json::record<BackupResult>(
                                      "BackupResult", json::field("path", &BackupResult::path),
                                      json::field("bytes", &BackupResult::bytes),
                                      json::field("fileCount", &BackupResult::file_count),
                                      json::field("createdAt", &BackupResult::created_at)));

// Compact JSON with the keys in wire order.
std::string to_json(const VaultInfo& info);
std::string to_json(const VaultProbe& probe);
std::string to_json(const BackupResult& result);

}  // namespace korvane::vault
