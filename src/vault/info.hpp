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
