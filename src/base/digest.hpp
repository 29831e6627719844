// The SHA-256 digest of bytes, as the core names files and tells contents apart by it.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Lower-case hex, 64 characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace korvane
