/*
 * Makes the one-time values of a PKCE sign-in from random UUIDs; the challenge is hashed from the
 * verifier's finished base64 text, not from the 32 bytes under it.
 */
#include "sync/oauth/pkce.hpp"

#include <sodium.h>

#include <array>
#include <span>

#include "base/digest.hpp"
#include "base/uuid.hpp"

namespace korvane::sync {
namespace {

std::string base64url(std::span<const unsigned char> bytes) {
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The macro's length counts the closing NUL that sodium_bin2base64 writes: 32 bytes need 44
    // here, and the resize below cuts the string to 43.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.find('\0'));
    return out;
}

}  // namespace

std::string pkce_challenge(std::string_view code_verifier) {
    return base64url(sha256(code_verifier));
}

PkceValues make_pkce_values() {
    const Uuid first = random_uuid();
    const Uuid second = random_uuid();
    std::array<unsigned char, 32> joined{};
    std::copy(first.begin(), first.end(), joined.begin());
    std::copy(second.begin(), second.end(), joined.begin() + 16);
    PkceValues out;
    out.code_verifier = base64url(joined);
    out.code_challenge = pkce_challenge(out.code_verifier);
    out.state = uuid_text(random_uuid());
    return out;
}

}  // namespace korvane::sync
