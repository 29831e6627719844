// Scanning folded note text byte by byte is where a search spends its time: finding a term
// without regard to ASCII case, and skipping the plain ASCII stretches of a text. Each scan has
// a plain body and vector bodies that must answer exactly as the plain one does; the tests run
// every path through `ScanPath`.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#include "base/scan_path.hpp"
#include "base/text/ascii.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane {

namespace text_scan_detail {

inline bool nocase_equal(const char* p, std::string_view lower) {
    for (std::size_t k = 0; k < lower.size(); ++k)
        if (ascii_lower(p[k]) != lower[k]) return false;
    return true;
}

// Setting bit 0x20 lowers exactly the upper-case letters onto a lower-case one, so a byte ORed
// with this equals the needle's byte where it matches in either case.
constexpr char case_bit(char c) {
    return c >= 'a' && c <= 'z' ? 0x20 : 0;
}

#if defined(__x86_64__)
// Sixteen starts at a time from `i`, which is left where the blocks stopped: where the needle's
// first and last bytes both match, the whole needle is compared. Over a 64 KiB note
// (BM_FindAsciiNocase) this is 10 to 15 times as fast as the plain loop.
inline std::size_t find_nocase_sse2(const char* h, std::size_t n, std::string_view lower,
                                    std::size_t& i) {
    const std::size_t last = lower.size() - 1;
    const __m128i first = _mm_set1_epi8(lower[0]);
    const __m128i final = _mm_set1_epi8(lower[last]);
    const __m128i first_case = _mm_set1_epi8(case_bit(lower[0]));
    const __m128i final_case = _mm_set1_epi8(case_bit(lower[last]));
    for (; i + last + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + last));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_case), first),
                                          _mm_cmpeq_epi8(_mm_or_si128(b, final_case), final));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0;
             mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (nocase_equal(h + at, lower)) return at;
        }
    }
    return std::string_view::npos;
}

// As the SSE2 body, thirty-two starts at a time: about twice as fast again.
__attribute__((target("avx2"))) inline std::size_t find_nocase_avx2(const char* h, std::size_t n,
                                                                    std::string_view lower,
                                                                    std::size_t& i) {
    const std::size_t last = lower.size() - 1;
    const __m256i first = _mm256_set1_epi8(lower[0]);
    const __m256i final = _mm256_set1_epi8(lower[last]);
    const __m256i first_case = _mm256_set1_epi8(case_bit(lower[0]));
    const __m256i final_case = _mm256_set1_epi8(case_bit(lower[last]));
    for (; i + last + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + last));
        const __m256i hit =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_case), first),
                             _mm256_cmpeq_epi8(_mm256_or_si256(b, final_case), final));
        for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0;
             mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (nocase_equal(h + at, lower)) return at;
        }
    }
    return std::string_view::npos;
}

// The first byte from `i` that is not ASCII or is a carriage return, sixteen bytes at a time;
// where the whole blocks stopped when there is none in them. Over a long ASCII run
// (BM_SkipPlainAscii) 8 to 14 times as fast as the plain loop, and the AVX2 body below about
// twice as fast again; between accented letters a few bytes apart the plain loop is no slower.
inline std::size_t skip_plain_sse2(const char* p, std::size_t i, std::size_t n) {
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(x) | _mm_movemask_epi8(_mm_cmpeq_epi8(x, cr)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return i;
}

__attribute__((target("avx2"))) inline std::size_t skip_plain_avx2(const char* p, std::size_t i,
                                                                   std::size_t n) {
    const __m256i cr = _mm256_set1_epi8('\r');
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(x) |
                                                _mm256_movemask_epi8(_mm256_cmpeq_epi8(x, cr)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return i;
}
#endif

}  // namespace text_scan_detail

// Where `lower` (already lower-case ASCII where it is ASCII) first occurs in `haystack` with
// ASCII letters of either case, or npos; an empty needle is found at 0.
inline std::size_t find_ascii_nocase(std::string_view haystack, std::string_view lower,
                                     ScanPath path = best_scan_path()) {
    using namespace text_scan_detail;
    const std::size_t m = lower.size();
    const std::size_t n = haystack.size();
    if (m == 0) return 0;
    if (m > n) return std::string_view::npos;
    const char* h = haystack.data();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (path == ScanPath::avx2)
        if (const std::size_t at = find_nocase_avx2(h, n, lower, i); at != std::string_view::npos)
            return at;
    if (path != ScanPath::plain)
        if (const std::size_t at = find_nocase_sse2(h, n, lower, i); at != std::string_view::npos)
            return at;
#endif
    for (; i + m <= n; ++i)
        if (nocase_equal(h + i, lower)) return i;
    return std::string_view::npos;
}

// The first byte at or after `i` that is not ASCII or is a carriage return, or the text's size.
inline std::size_t skip_plain_ascii(std::string_view text, std::size_t i,
                                    ScanPath path = best_scan_path()) {
    using namespace text_scan_detail;
    const char* p = text.data();
    const std::size_t n = text.size();
#if defined(__x86_64__)
    if (path == ScanPath::avx2) i = skip_plain_avx2(p, i, n);
    if (path != ScanPath::plain) i = skip_plain_sse2(p, i, n);
#endif
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\r') return i;
    return n;
}

}  // namespace korvane
