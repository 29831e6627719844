// The SHA-256 digest of bytes, as the core names files and tells contents apart by it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

using Sha256 = std::array<unsigned char, 32>;

Sha256 sha256(std::span<const unsigned char> bytes);
Sha256 sha256(std::string_view bytes);
// Lower-case hex, 64 characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace korvane
