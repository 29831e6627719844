// Reading the location's manifest; a location without one holds the empty manifest.
#pragma once

#include "sync/engine/manifest.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

Result<Manifest> read_remote_manifest(const SyncProvider& provider);

}  // namespace korvane::sync
