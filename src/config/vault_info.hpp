// The vault as the configuration stores it, and what the configuration must know of its file
// system. The vault module answers with the same record and keeps the flag current.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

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

// Whether the open vault's file system compares names without regard to case. Set from the
// case probe whenever a vault is opened, created or moved; read without a lock.
inline std::atomic<bool> vault_case_insensitive{true};

}  // namespace korvane
