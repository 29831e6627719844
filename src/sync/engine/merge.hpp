// The next manifest after a pass's transfers: one record per identifier, tombstones stamped and
// aged out after 180 days, folder sets reconciled.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sync/engine/manifest.hpp"

namespace korvane::sync {

inline constexpr std::int64_t kTombstoneLifetimeSecs = 15'552'000;

// `held_back` are the ids whose transfer or local change this pass skipped or failed: their old
// records stay, so the next pass still finds the change and retries it.
// The local records chosen are moved out of `local`.
Manifest merge_manifests(Manifest local, const Manifest& remote, const Manifest& base,
                         const std::vector<std::string>& ids,
                         const std::set<std::string>& held_back, std::int64_t now_unix_seconds);

}  // namespace korvane::sync
