// The account's X25519 key pair, its wrapped secret key, vault keys with their self-grants and
// member grants, the vault's sub-keys and the safety number of a public key.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/secret.hpp"
#include "base/error.hpp"

namespace korvane::cloud {

using PublicKey = std::array<unsigned char, 32>;

struct KeyPair {
    Key32 secret_key;
    PublicKey public_key{};
};

struct VaultSubkeys {
    Key32 blob_key;
    Key32 manifest_key;
    Key32 name_key;
};

// Bytes from the system random-number generator.
void random_bytes(std::span<unsigned char> out);
Key32 random_key();

KeyPair new_key_pair();
PublicKey public_key_of(const Key32& secret_key);

Result<std::vector<unsigned char>> wrap_secret_key(const Key32& wrap_key, const Key32& secret_key,
                                                   std::string_view user_id);
Result<std::string> wrap_secret_key_b64(const Key32& wrap_key, const Key32& secret_key,
                                        std::string_view user_id);
Result<Key32> unwrap_secret_key(const Key32& wrap_key, std::span<const unsigned char> wrapped,
                                std::string_view user_id);
Result<Key32> unwrap_secret_key_b64(const Key32& wrap_key, std::string_view wrapped,
                                    std::string_view user_id);
// Opens `wrapped_sk_pw` and hands the key's hexadecimal text to `store` once.
Result<Key32> unlock_user_secret_key(const Key32& enc_key, std::string_view wrapped,
                                     std::string_view user_id,
                                     const std::function<Status(const std::string&)>& store);

bool keys_equal(const Key32& a, const Key32& b);
// Whether the key is acceptable: false for the small-order encodings X25519 refuses.
bool check_public_key(std::span<const unsigned char, 32> key);
// The safety number: six groups of five upper-case hex digits of the key's SHA-256.
std::string key_fingerprint(std::span<const unsigned char, 32> key);

std::string new_vault_id();
Result<std::string> create_self_grant(const Key32& user_sk, const Key32& vault_key,
                                      std::string_view vault_id, std::uint64_t generation,
                                      std::string_view user_id);
Result<Key32> open_self_grant(const Key32& user_sk, std::string_view grant,
                              std::string_view vault_id, std::uint64_t generation,
                              std::string_view user_id);
Key32 grant_binding(std::string_view vault_id, std::uint64_t generation,
                    std::string_view member_id);
Result<std::string> create_member_grant(const Key32& owner_sk, const PublicKey& member_pk,
                                        const Key32& vault_key, std::string_view vault_id,
                                        std::uint64_t generation, std::string_view member_id);
Result<Key32> open_member_grant(const Key32& own_sk, const PublicKey& pinned_owner_pk,
                                const PublicKey& owner_pk, std::string_view grant,
                                std::string_view vault_id, std::uint64_t generation,
                                std::string_view own_user_id);

VaultSubkeys derive_vault_subkeys(const Key32& vault_key);
// Lower-case hex HMAC-SHA256 of the text's bytes.
std::string hmac_sha256(const Key32& key, std::string_view text);
// Lower-case hex SHA-256.


}  // namespace korvane::cloud
