// Counting the words of note text 64 ASCII characters at a time, as most of a note's prose is.
// The plain path takes no block, and the caller counts those characters one by one; the vector
// body must answer exactly as that does, and the tests run both through `ScanPath`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/scan_path.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::markdown_rules {

// Bit i of a mask stands for character i: `word` marks letters and digits, `space` white space,
// and everything else (punctuation) keeps the state it follows. A word starts at a word
// character whose nearest earlier letter, digit or space is a space, or, with none in the block
// before it, when the count was not inside a word. The nearest earlier one is found for every
// character at once: a run of punctuation just after a space is carried over by an addition,
// whose carry lands on the first character after the run.
inline constexpr std::size_t kWordBlock = 64;

namespace word_blocks_detail {

// Set bits, without the library call that std::popcount becomes on processors that may lack
// the instruction.
inline int count_bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

struct BlockMasks {
    std::uint64_t word = 0;
    std::uint64_t space = 0;
    std::uint64_t high = 0;  // bytes of non-ASCII characters
};

#if defined(__x86_64__)
inline BlockMasks block_masks_sse2(const char* at) {
    BlockMasks masks;
    for (int part = 0; part < 4; ++part) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
                                           _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(0x08)),
                                                         _mm_cmplt_epi8(c, _mm_set1_epi8(0x0E))));
        const auto bits = [part](__m128i v) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v)))
                   << (16 * part);
        };
        masks.word |= bits(_mm_or_si128(letter, digit));
        masks.space |= bits(space);
        masks.high |= bits(c);
    }
    return masks;
}

// The same for the 64 characters at `at` in two turns of 32, on a processor with AVX2.
__attribute__((target("avx2"))) inline BlockMasks block_masks_avx2(const char* at) {
    BlockMasks masks;
    for (int part = 0; part < 2; ++part) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * part));
        const __m256i lower = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
        const __m256i letter =
            _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                             _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), lower));
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                               _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
        const __m256i space =
            _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                            _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(0x08)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8(0x0E), c)));
        // A lambda here would not be compiled for AVX2: the moves to masks are written out.
        const int shift = 32 * part;
        masks.word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                          _mm256_movemask_epi8(_mm256_or_si256(letter, digit))))
                      << shift;
        masks.space |=
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(space)))
            << shift;
        masks.high |=
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(c)))
            << shift;
    }
    return masks;
}
#endif

// The word starts among the first `taken` characters of a block, all ASCII, and whether the
// count is inside a word after them.
inline std::uint64_t word_starts(BlockMasks m, std::size_t taken, bool& in_run) {
    if (taken < kWordBlock) {
        const std::uint64_t keep = (std::uint64_t{1} << taken) - 1;
        m.word &= keep;
        m.space &= keep;
    }
    const std::uint64_t other = ~(m.word | m.space);
    const std::uint64_t after_space = (m.space << 1) | (in_run ? 0 : 1);
    const std::uint64_t carried = (after_space & other) + other;
    const std::uint64_t starts = m.word & (after_space | carried) & ~other;
    if (const std::uint64_t marked = m.word | m.space; marked != 0)
        in_run = ((m.word >> (63 - std::countl_zero(marked))) & 1) != 0;
    return starts;
}

#if defined(__x86_64__)
// The blocks from `pos` on the AVX2 path, their starts counted by the processor's own
// instruction; answers as count_ascii_blocks does.
__attribute__((target("avx2,popcnt"))) inline std::size_t count_blocks_avx2(std::string_view text,
                                                                            std::size_t pos,
                                                                            bool& in_run,
                                                                            std::uint32_t& words) {
    const std::size_t from = pos;
    for (; pos + kWordBlock <= text.size(); pos += kWordBlock) {
        const BlockMasks m = block_masks_avx2(text.data() + pos);
        const std::size_t taken =
            m.high == 0 ? kWordBlock : static_cast<std::size_t>(std::countr_zero(m.high));
        if (taken != 0)
            words +=
                static_cast<std::uint32_t>(__builtin_popcountll(word_starts(m, taken, in_run)));
        if (taken < kWordBlock) return pos + taken - from;
    }
    return pos - from;
}
#endif

}  // namespace word_blocks_detail

// Counts the words of the ASCII characters from `pos` on, a block at a time while whole blocks
// are left, up to the first other character or the last whole block; returns how many characters
// it took (none on the plain path). Over an ASCII note (BM_CountWords) the vector body counts
// about 8 times as fast as the plain loop.
inline std::size_t count_ascii_blocks(std::string_view text, std::size_t pos, bool& in_run,
                                      std::uint32_t& words, ScanPath path = best_scan_path()) {
    using namespace word_blocks_detail;
#if defined(__x86_64__)
    if (path == ScanPath::plain) return 0;
    if (path == ScanPath::avx2) return count_blocks_avx2(text, pos, in_run, words);
    const std::size_t from = pos;
    for (; pos + kWordBlock <= text.size(); pos += kWordBlock) {
        const BlockMasks m = block_masks_sse2(text.data() + pos);
        const std::size_t taken =
            m.high == 0 ? kWordBlock : static_cast<std::size_t>(std::countr_zero(m.high));
        if (taken != 0)
            words += static_cast<std::uint32_t>(count_bits(word_starts(m, taken, in_run)));
        if (taken < kWordBlock) return pos + taken - from;
    }
    return pos - from;
#else
    (void)text, (void)pos, (void)in_run, (void)words, (void)path;
    return 0;
#endif
}

}  // namespace korvane::markdown_rules
