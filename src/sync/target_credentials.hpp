// Where the secret of a sync target lives in the credential store, and the three operations the
// credential commands run on it (on the blocking pool: each call blocks on the keyring).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/sync_config.hpp"

namespace korvane::sync {

// None for a local folder; the normalised address for WebDAV; the account e-mail otherwise.
std::optional<std::string> target_credential_id(const SyncTarget& target);

Status set_credential(const SyncTarget& target, std::string_view secret);
Result<bool> has_credential(const SyncTarget& target);
Status forget_credential(const SyncTarget& target);

}  // namespace korvane::sync
