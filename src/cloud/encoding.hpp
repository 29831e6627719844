// The texts in which keys and sealed values are stored and sent: hexadecimal and base64.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text/hex.hpp"
#include "cloud/secret.hpp"

namespace korvane::cloud {

// Surrounding white space is ignored; either digit case is read.
Result<std::vector<unsigned char>> hex_decode(std::string_view text);
// Exactly 32 bytes from 64 hexadecimal digits.
Result<Key32> parse_key_hex(std::string_view text);
// Hexadecimal when the trimmed text is an even run of hex digits, else base64 in its URL-safe and
// standard alphabets, unpadded before padded.
Result<std::vector<unsigned char>> decode_base64_or_hex(std::string_view text);

// URL-safe base64 without padding, the form in which sealed values travel.
std::string base64url_encode(std::span<const unsigned char> bytes);
// Standard base64 with padding required.
Result<std::vector<unsigned char>> base64_standard_decode(std::string_view text);

}  // namespace korvane::cloud
