// Random version-4 UUIDs, as bytes and as their hyphenated lower-case text.
#pragma once

#include <array>
#include <string>

namespace korvane {

using Uuid = std::array<unsigned char, 16>;

// Random bytes from the kernel with the version (4) and variant (10) bits set.
Uuid random_uuid();
// "01234567-89ab-cdef-0123-456789abcdef": 36 characters.
std::string uuid_text(const Uuid& uuid);
// The text of a fresh random UUID.
std::string random_uuid_v4();

}  // namespace korvane
