// The folders whose files the asset protocol may serve. Empty at start; each vault that is
// created, opened or moved adds its folder, and the scope never shrinks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane::vault {

// Adds `folder` and everything below it (also under its canonical form).
Status add_asset_scope(const std::filesystem::path& folder);

// The file a request names (the absolute path, percent-encoded as one URI component), after
// canonicalising it; refused with `OutsideVault` when it is outside the scope, names a parent
// segment, or leads out of the scope through a link; `NotFound` when it is no regular file.
Result<std::filesystem::path> resolve_asset_request(std::string_view encoded_path);

// Forgets every folder (tests only).
void clear_asset_scope_for_tests();

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace korvane::vault
