// The vault identity file `.korvane/vault.json`: a random UUID that stays with the folder
// across moves, copies and sync, so a vault is recognised whatever its path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane::vault {

namespace fs = std::filesystem;

fs::path vault_id_path(const fs::path& root);

// Whether `text` is a UUID in one of the accepted spellings: 32 hex digits, hyphenated,
// hyphenated in braces, or the "urn:uuid:" form; hex digits in either case.
bool is_uuid_text(std::string_view text);

// The `id` stored for the vault, exactly as stored; none when there is no usable one or the
// file cannot be read. Never writes.
std::optional<std::string> read_vault_id(const fs::path& root);

// The vault's identity, created when the vault has none. A file whose contents were read and
// hold no usable identity (or something that is not a file at all) is renamed aside first.
// A file that exists but cannot be read after the retries is left alone and gives `Io`: a
// passing read fault must never give a vault a new identity. When the new file cannot be
// written the fresh identity is still returned.
Result<std::string> ensure_vault_id(const fs::path& root);

}  // namespace korvane::vault
