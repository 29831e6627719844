/*
 * Fills sixteen bytes with randomness, stamps the version and variant bits over them, and prints
 * the result as hex groups of 4, 2, 2, 2 and 6 bytes.
 */
#include "base/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <span>

#include "base/text/hex.hpp"

namespace korvane {

Uuid random_uuid() {
    Uuid b{};
    std::size_t filled = 0;
    while (filled < b.size()) {
        // The kernel may deliver fewer bytes than asked, so each pass continues at `filled`.
        const ssize_t n = ::getrandom(b.data() + filled, b.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            std::random_device device;  // only where the kernel lacks getrandom
            for (; filled < b.size(); ++filled) b[filled] = static_cast<unsigned char>(device());
        }
    }
    // Forces the high nibble to 4 and keeps the low one: 0xB7 becomes 0x47.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // Keeps six random bits below binary 10: 0xFF becomes 0xBF.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return b;
}

std::string uuid_text(const Uuid& uuid) {
    const std::span<const unsigned char> bytes(uuid);
    std::string out = hex_lower(bytes.first(4));
    for (const std::size_t from : {4, 6, 8}) out += '-' + hex_lower(bytes.subspan(from, 2));
    out += '-' + hex_lower(bytes.subspan(10));
    return out;
}

std::string random_uuid_v4() {
    return uuid_text(random_uuid());
}

}  // namespace korvane
