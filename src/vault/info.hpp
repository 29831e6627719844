// The records the vault commands answer with, and their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace korvane {

// The description of a vault, as the configuration stores it.
struct VaultInfo {
    std::string root;
    std::string name;
    std::uint32_t note_count = 0;
    std::uint32_t folder_count = 0;
    friend bool operator==(const VaultInfo&, const VaultInfo&) = default;
};
KORVANE_JSON_RECORD(VaultInfo,
                    json::record<VaultInfo>("VaultInfo", json::field("root", &VaultInfo::root),
                                            json::field("name", &VaultInfo::name),
                                            json::field("noteCount", &VaultInfo::note_count),
                                            json::field("folderCount", &VaultInfo::folder_count)));

}  // namespace korvane

namespace korvane::vault {

using ::korvane::VaultInfo;

struct VaultProbe {
    bool exists = false;
    std::uint32_t note_count = 0;
    std::uint32_t folder_count = 0;

    friend bool operator==(const VaultProbe&, const VaultProbe&) = default;
};

struct BackupResult {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint32_t file_count = 0;
    std::string created_at;
};

// Compact JSON with the keys in wire order.
std::string to_json(const VaultInfo& info);
std::string to_json(const VaultProbe& probe);
std::string to_json(const BackupResult& result);

}  // namespace korvane::vault
