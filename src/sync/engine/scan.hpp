// What the sync pass sees of the vault's notes, and the gate for paths that come from a sync
// location before any local file is touched.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::sync {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxSyncNotes = 50'000;
inline constexpr std::uint64_t kMaxSyncNoteBytes = 8'388'608;

struct ScannedNote {
    std::string rel;
    std::string hash;
    std::optional<std::string> id;
};

struct LocalScan {
    // Notes found but not read: unreadable, too large, or named in a way no path can address.
    std::vector<std::string> skipped;
    // Places where the walk failed; "" when the failure has no path.
    std::vector<std::string> walk_errors;
    std::map<std::string, ScannedNote> notes;
    // The vault's folders the walk went through (hidden places and unaddressable names left
    // out), as vault-relative paths.
    std::set<std::string> folders;
};

struct ScanCache;

struct WalkedNote {
    std::string path;
    std::string rel;
    bool addressable = true;
};

// What a walk of the vault found before any note is read.
struct VaultWalk {
    std::int64_t started_ns = 0;  // when the walk began (ns since the Unix epoch)
    std::vector<WalkedNote> notes;
    std::set<std::string> folders;
    std::vector<std::string> walk_errors;
};

// Walks the vault (links never followed, hidden places pruned), reading and hashing every note
// once; the hashing runs on several threads but the result is the same as one thread's. With a
// cache, a note whose file has not changed since the cached scan is taken from it unread, and
// the cache is filled anew with what this scan found.
Result<LocalScan> scan_vault_notes(const fs::path& root, ScanCache* cache = nullptr);
// The same in two steps, for a caller with other work to do between them.
VaultWalk walk_vault(const fs::path& root);
Result<LocalScan> read_walked_notes(VaultWalk walk, ScanCache* cache = nullptr);

// The absolute path inside the vault for a path from a sync location or a manifest, or the
// refusal text.
std::expected<fs::path, std::string> check_sync_path(const fs::path& root, std::string_view rel,
                                                     bool is_folder);

}  // namespace korvane::sync
