// The one-time values of an OAuth sign-in with PKCE (S256).
#pragma once

#include <string>
#include <string_view>

namespace korvane::sync {

struct PkceValues {
    std::string code_verifier;   // 43 characters of URL-safe base64: two random UUIDs' bytes
    std::string code_challenge;  // URL-safe base64 of the verifier's SHA-256
    std::string state;           // a random UUID as lower-case hyphenated text
};

PkceValues make_pkce_values();
std::string pkce_challenge(std::string_view code_verifier);

}  // namespace korvane::sync
