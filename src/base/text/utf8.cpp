/*
 * Converts between UTF-8 bytes and code points and finds where input stops being UTF-8. decode_at
 * is the one judge of a sequence: validation and both lossy conversions step forward by the length
 * it returns, which is at least 1, so their loops end and they agree on where a bad sequence
 * stops. decode_prev reads backwards by trying a forward decode and checking where it ends. The
 * functions keep no state; positions belong to the caller.
 */
#include "base/text/utf8.hpp"

#include "base/text/ascii_run.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace korvane {
namespace {

// Width of a sequence by its lead byte; 0 for bytes that never start one.
int sequence_width(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Covers continuation bytes 80 to BF, C0 and C1, which could only start overlong forms, and F5
    // upwards, which would exceed U+10FFFF.
    return 0;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The second byte's range depends on the lead byte: it rules out overlong forms,
// surrogates and values above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
    // ED A0 80 would be the surrogate U+D800 and F4 90 80 80 would be U+110000; both are refused
    // here, at the second byte.
    switch (lead) {
        case 0xE0:
            return b >= 0xA0 && b <= 0xBF;
        case 0xED:
            return b >= 0x80 && b <= 0x9F;
        case 0xF0:
            return b >= 0x90 && b <= 0xBF;
        case 0xF4:
            return b >= 0x80 && b <= 0x8F;
        default:
            return is_continuation(b);
    }
}

struct Step {
    std::size_t length = 0;  // bytes consumed: the sequence, or the bad part of it
    bool valid = false;
    bool incomplete = false;  // input ended inside a sequence that was fine so far
    char32_t value = 0;
};

Step decode_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    const int width = sequence_width(lead);
    if (width == 1) return {1, true, false, lead};
    if (width == 0) return {1, false, false, 0};
    // Keeps the payload bits of the lead byte. For E2 82 AC the width is 3 and the mask 0F, so
    // value goes 2, 82, 20AC (hex).
    char32_t value = lead & (0xFF >> (width + 1));
    for (int k = 1; k < width; ++k) {
        if (i + k >= s.size()) return {static_cast<std::size_t>(k), false, true, 0};
        const unsigned char b = byte(i + k);
        const bool ok = k == 1 ? second_byte_ok(lead, b) : is_continuation(b);
        // The offending byte is not counted, so decoding resumes at it: E2 41 gives a bad sequence
        // of length 1, then "A".
        if (!ok) return {static_cast<std::size_t>(k), false, false, 0};
        value = (value << 6) | (b & 0x3F);
    }
    return {static_cast<std::size_t>(width), true, false, value};
}

template <class Emit>
void decode_lossy(std::string_view bytes, Emit emit) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = decode_at(bytes, i);
        emit(step.valid ? step.value : kReplacementChar);
        i += step.length;
    }
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view bytes, ScanPath path) {
    for (std::size_t i = 0;;) {
        // Runs of ASCII, most of any note, are passed over a block at a time.
        i = ascii_run_end(bytes, i, path);
        if (i >= bytes.size()) return std::nullopt;
        const Step step = decode_at(bytes, i);
        // An incomplete step has valid false too, so this test must come first, or the cut-off
        // tail would be reported with a length.
        if (step.incomplete) return Utf8Error{i, std::nullopt};
        if (!step.valid) return Utf8Error{i, step.length};
        i += step.length;
    }
}

bool is_valid_utf8(std::string_view bytes) {
    return !find_utf8_error(bytes);
}

std::string utf8_error_text(const Utf8Error& error) {
    if (error.error_len)
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_len,
                           error.valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

// `out` needs room for 4 bytes, and `c` must be a scalar value, as its range is not tested here.
std::size_t encode_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encode_utf8(c, bytes));
}

std::string to_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

// `pos` must be below text.size(), since the lead byte is read unchecked.
char32_t decode_next(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    const Step step = decode_at(text, pos);
    pos += step.length;
    return step.valid ? step.value : kReplacementChar;
}

// `pos` must be at least 1.
char32_t decode_prev(std::string_view text, std::size_t& pos) {
    const std::size_t end = pos;
    if (static_cast<unsigned char>(text[end - 1]) < 0x80) {
        --pos;
        return static_cast<unsigned char>(text[end - 1]);
    }
    std::size_t start = end - 1;
    // Backs up to a possible lead byte, at most 4 bytes before `end`, the longest sequence there
    // is.
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
        --start;
    std::size_t probe = start;
    const char32_t c = decode_next(text, probe);
    // Only a sequence that stops exactly at `end` counts. In 41 80 the probe from 41 stops after
    // one byte, so the stray 80 alone becomes U+FFFD.
    if (probe == end) {
        pos = start;
        return c;
    }
    pos = end - 1;
    return kReplacementChar;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    decode_lossy(bytes, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::u32string utf8_to_u32_lossy(std::string_view bytes) {
    std::u32string out;
    // Each step consumes at least one byte and emits one code point, so this capacity suffices.
    out.reserve(bytes.size());
    decode_lossy(bytes, [&](char32_t c) { out += c; });
    return out;
}

}  // namespace korvane
