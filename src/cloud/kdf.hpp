// The password key derivation: Argon2id to a master key, and HKDF-SHA256 from it to the
// authentication key (sent to the service) and the encryption key (never leaves the device).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "cloud/secret.hpp"

namespace korvane::cloud {

struct KdfParams {
    std::string alg;
    std::uint32_t v = 0;
    std::uint32_t m = 0;
    std::uint32_t t = 0;
    std::uint32_t p = 0;
    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// The parameters of every key made on this device.
KdfParams new_key_kdf_params();

struct LoginKeys {
    Key32 auth_key;
    Key32 enc_key;
};

// Set by the set-up step of the end-to-end test build; it lets test accounts use cheap
// derivation parameters (with KORVANE_TEST_KDF) and a loopback service address.
void set_cloud_e2e_build(bool on);
bool cloud_e2e_build();
// True when KORVANE_TEST_KDF is set in the end-to-end test build; read anew at every call.
bool kdf_test_mode();

Status check_kdf_params(const KdfParams& params, bool test_mode);
Result<Key32> derive_master_key(std::string_view password, std::span<const unsigned char> salt,
                                const KdfParams& params);
Result<LoginKeys> derive_login_keys(std::string_view password, std::span<const unsigned char> salt,
                                    const KdfParams& params);

// `derive_login_keys` as one task on the runtime's blocking pool, awaited; the task owns and
// wipes its password copy. The first form takes the account's salt of any length, the second a
// fresh 16-byte one.
Result<LoginKeys> derive_login_keys_blocking(Runtime& runtime, SecretString password,
                                             std::vector<unsigned char> salt, KdfParams params);
Result<LoginKeys> derive_login_keys_blocking(Runtime& runtime, SecretString password,
                                             const std::array<unsigned char, 16>& salt,
                                             KdfParams params);

// HKDF-SHA256 without salt, one 32-byte output block.
Key32 hkdf_sha256(std::span<const unsigned char> ikm, std::string_view info);
inline Key32 hkdf_sha256(const Key32& ikm, std::string_view info) {
    return hkdf_sha256(std::span<const unsigned char>(ikm.bytes), info);
}

}  // namespace korvane::cloud
