/*
 * Turns a password and salt into two 32-byte login keys: Argon2id makes a master key, then
 * HKDF-SHA256 expands it twice under different labels. Parameters are checked against fixed bounds
 * before any hashing, and the lower bounds relax only when the build flag and an environment
 * variable are both set. Rejected input and Argon2 errors come back as a Result, while an HKDF
 * failure throws. The blocking forms run the same derivation as a runtime task and wait for it.
 */
#include "cloud/kdf.hpp"

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "base/text/utf8.hpp"
#include "cloud/labels.hpp"

namespace korvane::cloud {
namespace {

// Process-wide and off by default; atomic because a derivation task may read it on another thread
// while it is being set.
std::atomic<bool> g_e2e_build{false};

}  // namespace

void set_cloud_e2e_build(bool on) {
    g_e2e_build.store(on);
}
bool cloud_e2e_build() {
    return g_e2e_build.load();
}

// The variable alone changes nothing: the build flag must be on too. Beyond being valid UTF-8 its
// value is not looked at, so KORVANE_TEST_KDF=0 also turns the mode on.
bool kdf_test_mode() {
    const char* value = std::getenv("KORVANE_TEST_KDF");
    return value != nullptr && is_valid_utf8(value) && cloud_e2e_build();
}

// These values sit exactly on the lower bounds for m and t outside test mode, so raising those
// bounds without raising these would make new keys fail the check.
KdfParams new_key_kdf_params() {
    return KdfParams{"argon2id", 19, 65536, 3, 1};
}

Status check_kdf_params(const KdfParams& params, bool test_mode) {
    if (params.alg != "argon2id")
        return fail(ErrorKind::Validation,
                    fmt::format("Unsupported KDF algorithm: {}", params.alg));
    if (params.v != 19)
        return fail(ErrorKind::Validation, fmt::format("Unsupported KDF version: {}", params.v));
    // Argon2 counts memory in KiB, so the normal range is 64 MiB to 1 GiB. With m=1024 and t=1 the
    // check passes in test mode and fails outside it.
    const std::uint32_t m_min = test_mode ? 1024 : 65536;
    if (params.m < m_min || params.m > 1048576)
        return fail(
            ErrorKind::Validation,
            fmt::format("KDF memory cost m={} out of bounds [{}, 1048576]", params.m, m_min));
    const std::uint32_t t_min = test_mode ? 1 : 3;
    if (params.t < t_min || params.t > 10)
        return fail(ErrorKind::Validation,
                    fmt::format("KDF time cost t={} out of bounds [{}, 10]", params.t, t_min));
    if (params.p < 1 || params.p > 16)
        return fail(ErrorKind::Validation,
                    fmt::format("KDF parallelism p={} out of bounds [1, 16]", params.p));
    return {};
}

Result<Key32> derive_master_key(std::string_view password, std::span<const unsigned char> salt,
                                const KdfParams& params) {
    TRY(check_kdf_params(params, kdf_test_mode()));
    if (salt.size() < 8) return fail(ErrorKind::Validation, "KDF salt must be at least 8 bytes");
    Key32 master;
    argon2_context ctx{};
    ctx.out = master.data();
    ctx.outlen = 32;
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    // These casts can cut a length above 32 bits, so the size check below must stay ahead of the
    // argon2_ctx call.
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = params.t;
    ctx.m_cost = params.m;
    // Lanes change the resulting key, threads only how the lanes are computed; both follow p.
    ctx.lanes = params.p;
    ctx.threads = params.p;
    // Version 0x13 is 19, the one value check_kdf_params lets through, so params.v need not be
    // passed on.
    ctx.version = ARGON2_VERSION_13;
    // The default flags leave the password buffer unmodified, which the const_cast above depends
    // on.
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // A password longer than the library's 32-bit length cannot be derived.
    if (password.size() > 0xFFFFFFFFu || salt.size() > 0xFFFFFFFFu)
        return fail(ErrorKind::Validation, "Invalid Argon2 params: input too long");
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc == ARGON2_OK) return master;
    const bool param_error = rc == ARGON2_MEMORY_TOO_LITTLE || rc == ARGON2_MEMORY_TOO_MUCH ||
                             rc == ARGON2_TIME_TOO_SMALL || rc == ARGON2_TIME_TOO_LARGE ||
                             rc == ARGON2_LANES_TOO_FEW || rc == ARGON2_LANES_TOO_MANY ||
                             rc == ARGON2_SALT_TOO_SHORT || rc == ARGON2_THREADS_TOO_FEW ||
                             rc == ARGON2_THREADS_TOO_MANY || rc == ARGON2_INCORRECT_PARAMETER;
    return fail(
        ErrorKind::Validation,
        fmt::format("{}{}", param_error ? "Invalid Argon2 params: " : "Argon2 hash failed: ",
                    argon2_error_message(rc)));
}

Result<LoginKeys> derive_login_keys(std::string_view password, std::span<const unsigned char> salt,
                                    const KdfParams& params) {
    Key32 master = TRY(derive_master_key(password, salt, params));
    return LoginKeys{hkdf_sha256(master, kAuthKeyLabel), hkdf_sha256(master, kEncKeyLabel)};
}

Result<LoginKeys> derive_login_keys_blocking(Runtime& runtime, SecretString password,
                                             std::vector<unsigned char> salt, KdfParams params) {
    return runtime
        .spawn_blocking([password = std::move(password), salt = std::move(salt),
                         params = std::move(params)]() mutable -> Result<LoginKeys> {
            auto keys = derive_login_keys(password.str(), salt, params);
            password = SecretString();  // the task's copy is wiped before it is released
            return keys;
        })
        .wait();
}

Result<LoginKeys> derive_login_keys_blocking(Runtime& runtime, SecretString password,
                                             const std::array<unsigned char, 16>& salt,
                                             KdfParams params) {
    return derive_login_keys_blocking(runtime, std::move(password),
                                      std::vector<unsigned char>(salt.begin(), salt.end()),
                                      std::move(params));
}

Key32 hkdf_sha256(std::span<const unsigned char> ikm, std::string_view info) {
    Key32 out;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the algorithm, so it outlives this release; a null
    // pointer from a failed fetch is accepted too.
    EVP_KDF_free(kdf);
    if (ctx == nullptr) throw std::runtime_error("HKDF is not available");
    char digest[] = "SHA256";
    // No salt parameter is given, which HKDF treats as 32 zero bytes for SHA-256. The digest size
    // of 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                          const_cast<unsigned char*>(ikm.data()), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(ctx);  // clears its own copies of the key material
    // Tested after the free, so the context is released on both paths.
    if (ok != 1) throw std::runtime_error("HKDF derivation failed");
    return out;
}

}  // namespace korvane::cloud
