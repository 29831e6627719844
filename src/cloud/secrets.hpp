// The cloud secrets this device keeps in the credential store: the 1 KiB rule, the trusted
// safety numbers ("pins"), the index of stored vault keys and their clearing at sign-out.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cloud/credentials.hpp"
#include "cloud/keys.hpp"

namespace korvane::cloud {

inline constexpr std::size_t kCloudSecretLimit = 1024;
inline constexpr std::string_view kVaultKeysIndexId = "vault_keys_index";

using Pins = std::map<std::string, std::string>;

// Values are capped at 1 KiB (a `Validation` error past that): no secret of the account is
// longer, so a bigger one is a bug.
Status store_cloud_secret(CredentialStore& store, std::string_view kind, std::string_view id,
                          std::string_view text);
Status store_user_secret_key(CredentialStore& store, std::string_view hex_key);

Result<Pins> parse_pins(std::string_view text);
Result<Pins> read_pins(CredentialStore& store);
Result<std::optional<std::string>> get_pin(CredentialStore& store, std::string_view key);
Status set_pin(CredentialStore& store, std::string_view key, std::string_view value);
Status remove_pin(CredentialStore& store, std::string_view key);
Pins bind_pins_to_account(Pins pins, std::string_view user_id);
// Pins as stored: compact JSON.
std::string pins_to_json(const Pins& pins);

// White space removed, upper-cased.
std::string normalize_fingerprint(std::string_view text);
Result<PublicKey> check_member_pin(std::string_view key_text, std::string_view expected,
                                   const std::optional<std::string>& pinned);

Status add_to_vault_keys_index(CredentialStore& store, std::string_view entry_id);
// Forgets what the account left in the credential store: the sign-in, the secret key and every
// vault key the index lists. Given the application-data folder it also drops the cloud target
// and its vault's keys. Best effort, so a sign-out always completes.
void clear_cloud_secrets(CredentialStore& store,
                         const std::optional<std::filesystem::path>& app_dir);

// The cloud vault key entry of one generation, "{vault id}:{generation}".
std::string vault_key_entry_id(std::string_view vault_id, std::uint64_t generation);

}  // namespace korvane::cloud
