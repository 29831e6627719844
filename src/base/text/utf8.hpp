// The one UTF-8 codec: encoding, decoding with U+FFFD for ill-formed bytes, and validation
// with the decoder's exact error texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/scan_path.hpp"

namespace korvane {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Where a byte string stops being UTF-8. `error_len` is the length of the bad sequence
// (1 to 3 bytes); it is empty when the input ends inside a sequence that was fine so far.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The first bad sequence of `bytes`, or nothing when all of it is valid UTF-8.
// `path` picks the body that passes over ASCII (see scan_path.hpp).
std::optional<Utf8Error> find_utf8_error(std::string_view bytes,
                                         ScanPath path = best_scan_path());
bool is_valid_utf8(std::string_view bytes);

// The text callers show for `error`: the byte count and offset of the bad sequence, or the
// offset where the input ended inside one, in the wording the standard library uses.
std::string utf8_error_text(const Utf8Error& error);

// Valid UTF-8 with every bad sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The Unicode scalar values of `bytes`, bad sequences read as U+FFFD.
std::u32string utf8_to_u32_lossy(std::string_view bytes);

// Writes the 1 to 4 bytes of `c` at `out` and returns how many.
std::size_t encode_utf8(char32_t c, char* out);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view code_points);

// Decodes the code point at `pos` and moves `pos` past it. An ill-formed sequence yields
// U+FFFD and consumes its maximal ill-formed prefix (at least one byte).
char32_t decode_next(std::string_view text, std::size_t& pos);
// Decodes the code point that ends at `pos` and moves `pos` back to its first byte.
char32_t decode_prev(std::string_view text, std::size_t& pos);

}  // namespace korvane
