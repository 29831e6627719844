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
#include <emmintrin.h>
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
#endif

}  // namespace word_blocks_detail

// Counts the words of the ASCII characters from `pos` up to the first other one or the end of
// the block starting there, when a whole block is left; returns how many characters it took
// (none on the plain path). Over an ASCII note (BM_CountWords) the vector body counts about 8
// times as fast as the plain loop.
inline std::size_t count_ascii_block_words(std::string_view text, std::size_t pos, bool& in_run,
                                           std::uint32_t& words, ScanPath path = best_scan_path()) {
    using namespace word_blocks_detail;
#if defined(__x86_64__)
    if (path == ScanPath::plain || text.size() - pos < kWordBlock) return 0;
    BlockMasks m = block_masks_sse2(text.data() + pos);
    const std::size_t taken =
        m.high == 0 ? kWordBlock : static_cast<std::size_t>(std::countr_zero(m.high));
    if (taken == 0) return 0;
    if (taken < kWordBlock) {
        const std::uint64_t keep = (std::uint64_t{1} << taken) - 1;
        m.word &= keep;
        m.space &= keep;
    }
    const std::uint64_t other = ~(m.word | m.space);
    const std::uint64_t after_space = (m.space << 1) | (in_run ? 0 : 1);
    const std::uint64_t carried = (after_space & other) + other;
    const std::uint64_t starts = m.word & (after_space | carried) & ~other;
    words += static_cast<std::uint32_t>(count_bits(starts));
    if (const std::uint64_t marked = m.word | m.space; marked != 0)
        in_run = ((m.word >> (63 - std::countl_zero(marked))) & 1) != 0;
    return taken;
#else
    (void)text, (void)pos, (void)in_run, (void)words, (void)path;
    return 0;
#endif
}

}  // namespace korvane::markdown_rules
