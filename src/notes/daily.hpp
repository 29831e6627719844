// Filing daily notes (2025-03-07.md) into year and month folders (2025/03/07.md).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "notes/entries.hpp"
#include "notes/results.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// "YYYY-MM-DD.md" (extension in any case) naming a real Gregorian date.
bool is_daily_note_name(std::string_view name);

// Moves the daily notes lying directly in `folder` and never replaces anything. Each note's
// self-write records and history move as soon as that note has moved, so a failure later in
// the run leaves the earlier notes fully accounted for.
Result<ReorganiseResult> reorganise_daily_notes(const fs::path& root, std::string_view folder,
                                                const EntryHooks& hooks = {});

}  // namespace korvane::notes
