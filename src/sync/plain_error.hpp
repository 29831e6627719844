// The sentence a failed sync operation shows the user. The engine and the providers keep the
// raw texts of the HTTP client, the server and the JSON reader in their errors (retries are
// decided on them); at the command boundary they become a plain sentence that says what went
// wrong and where, and the raw text goes to the log.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "config/sync_config.hpp"

namespace korvane::sync {

// `error` with its detail in plain words; kind and status are kept. `target` names the location
// (null when unknown) and `vault_root` lets a disk failure say which side it was on.
CoreError plain_sync_error(CoreError error, const SyncTarget* target,
                           const std::optional<std::filesystem::path>& vault_root = std::nullopt);

}  // namespace korvane::sync
