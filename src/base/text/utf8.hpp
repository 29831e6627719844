// UTF-8 validation with the decoder's exact error texts, and lossy decoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Where a byte string stops being UTF-8. `error_len` is the length of the bad sequence
// (1 to 3 bytes); it is empty when the input ends inside a sequence that was fine so far.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The first bad sequence of `bytes`, or nothing when all of it is valid UTF-8.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string utf8_error_text(const Utf8Error& error);

// Valid UTF-8 with every bad sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The Unicode scalar values of `bytes`, bad sequences read as U+FFFD.
std::u32string utf8_to_u32_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

}  // namespace korvane
