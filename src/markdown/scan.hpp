// Finding a byte or a pair of bytes in note text. The readers look for short things many times
// over a note ("\n" at the end of every line, "[[" or "](" past every "["), and most of the
// answers lie close by: those are found inline, 16 bytes at a time, without a library call for
// each.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#include "base/scan_path.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::markdown_rules {

// The first `c` at or after `pos`, or npos.
inline std::size_t find_byte(std::string_view text, char c, std::size_t pos) {
    if (pos >= text.size()) return std::string_view::npos;
#if defined(__SSE2__)
    // A line is seldom longer than this; beyond it the library's search is the faster one.
    const std::size_t near_end = pos + 64 < text.size() ? pos + 64 : text.size();
    const __m128i needle = _mm_set1_epi8(c);
    for (; pos + 16 <= near_end; pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle)); hits != 0)
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    return text.find(c, pos);
}

#if defined(__x86_64__)
// find_pair's turns of 32 bytes on a processor with AVX2, from `pos` while 33 bytes are left:
// the place found, or npos with `pos` where the turns stopped.
__attribute__((target("avx2"))) inline std::size_t find_pair_avx2(std::string_view text, char a,
                                                                  char b, std::size_t& pos) {
    const __m256i first = _mm256_set1_epi8(a);
    const __m256i second = _mm256_set1_epi8(b);
    for (; pos + 33 <= text.size(); pos += 32) {
        const char* at = text.data() + pos;
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(next, second))));
        if (hits != 0) return pos + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return std::string_view::npos;
}
#endif

// The first `a` followed by `b` at or after `pos`, or npos. Both bytes are looked for at once,
// so a text full of `a` alone ("[" of tasks and links, say) costs no more than any other. The
// readers look for pairs over every note several times; the AVX2 body takes twice the bytes a
// turn.
inline std::size_t find_pair(std::string_view text, char a, char b, std::size_t pos,
                             ScanPath path = best_scan_path()) {
    if (text.size() < 2) return std::string_view::npos;
#if defined(__x86_64__)
    if (path == ScanPath::avx2 && pos + 33 <= text.size())
        if (const std::size_t found = find_pair_avx2(text, a, b, pos);
            found != std::string_view::npos)
            return found;
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    for (; path != ScanPath::plain && pos + 17 <= text.size(); pos += 16) {
        const char* at = text.data() + pos;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const int hits = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second)));
        if (hits != 0)
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#else
    (void)path;
#endif
    for (; pos + 1 < text.size(); ++pos)
        if (text[pos] == a && text[pos + 1] == b) return pos;
    return std::string_view::npos;
}

// The first `a` or `b` in [pos, end), or `end`.
inline std::size_t find_either(std::string_view text, char a, char b, std::size_t pos,
                               std::size_t end) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    for (; pos + 16 <= end; pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)));
        if (hits != 0)
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    for (; pos < end; ++pos)
        if (text[pos] == a || text[pos] == b) return pos;
    return end;
}

}  // namespace korvane::markdown_rules
