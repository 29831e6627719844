// Passing over a run of ASCII, which makes up nearly all of most notes: the UTF-8 check, the
// NFC quick check and the ASCII test each skip such runs with this before decoding anything.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/scan_path.hpp"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace korvane {

// The first position at or after `pos` that holds a byte above 0x7F, or the text's size.
inline std::size_t ascii_run_end(std::string_view text, std::size_t pos,
                                 ScanPath path = best_scan_path()) {
    const char* data = text.data();
    const std::size_t size = text.size();
#if defined(__x86_64__)
    if (path != ScanPath::plain) {
        // 64 bytes a turn: the high bits of four loads OR-ed together say whether to look closer.
        for (; pos + 64 <= size; pos += 64) {
            const auto at = [&](int k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16 * k));
            };
            const __m128i a = at(0), b = at(1), c = at(2), d = at(3);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0)
                continue;
            const std::uint64_t high =
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(a))) |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(b)))
                    << 16 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(c)))
                    << 32 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(d)))
                    << 48;
            return pos + static_cast<std::size_t>(std::countr_zero(high));
        }
    }
#else
    (void)path;
#endif
    for (; pos + 8 <= size; pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + pos, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (pos < size && static_cast<unsigned char>(data[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace korvane
