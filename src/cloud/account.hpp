// The account requests that the account commands and the storage figures use: the derivation
// parameters of an address, the signed-in account, the password reset and the members waiting
// for a key grant; and the errors for a secret missing from the credential store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "cloud/api.hpp"
#include "cloud/records.hpp"

namespace korvane::cloud {

// POST `auth/prelogin` with the address exactly as given; no token headers.
Result<PreloginResponse> api_prelogin(const ApiClient& client, std::string_view email);
// GET `me` with the token headers.
Result<MeResponse> api_me(const ApiClient& client);
// POST `auth/password/reset` with the caller's body unchanged; the reply's body is not read.
Status api_password_reset(const ApiClient& client, const json::Value& body);
// GET `vault/grants/pending` with the token headers.
Result<std::vector<PendingGrantItem>> api_pending_grants(const ApiClient& client);

Result<std::string> owner_sk_missing(std::optional<std::string> stored);
Result<std::string> vault_key_missing(std::optional<std::string> stored);
// `Io` "Failed to save account export: {}" when writing the export failed.
Status export_save_error(const Status& written);

}  // namespace korvane::cloud
