// Before a join that replaces this vault's notes with a location's: a zip of the whole vault,
// then every note moved to the vault trash.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/error.hpp"
#include "notes/entries.hpp"

namespace korvane::sync {

// Writes "{vault}-backup-{stamp}.zip" into `destination` (created when missing) and, only once
// the archive is complete under its final name, moves every note the sync scan sees into the
// vault trash. Returns how many notes moved; the first failure ends it (the archive stays).
Result<std::size_t> write_sync_backup(const std::filesystem::path& root,
                                      const std::filesystem::path& destination,
                                      const notes::TrashService& trash);

}  // namespace korvane::sync
