// The recovery key: 32 random bytes shown once as 69 characters of Crockford base32 with four
// check symbols, read back tolerantly, and the key that wraps the secret key under it.
#pragma once

#include <string>
#include <string_view>

#include "cloud/secret.hpp"
#include "base/error.hpp"

namespace korvane::cloud {

std::string recovery_key_to_text(const Key32& key);
Result<Key32> decode_recovery_key(std::string_view text);
Key32 derive_recovery_wrap_key(const Key32& key);

}  // namespace korvane::cloud
