/*
 * Turns keys and sealed values into text and back, as hexadecimal or base64. The base64 readers
 * share `try_base64`, which accepts a text only if one variant consumes it completely, while
 * `parse_key_hex` builds on `hex_decode` and adds the length rule for keys. Failures come back as
 * `Validation` or `Encoding` errors, and partly decoded bytes are wiped first.
 */
#include "cloud/encoding.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"

namespace korvane::cloud {
namespace {

// libsodium's decoder refuses non-canonical padding and non-zero unused bits, as wanted; with
// a variant "without padding" it also refuses any '='.
bool try_base64(std::string_view text, int variant, std::vector<unsigned char>& out) {
    // Room for a last incomplete group as well: 43 unpadded characters get 10 * 3 + 3 = 33 bytes,
    // of which 32 are used.
    out.assign(text.size() / 4 * 3 + 3, 0);
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops at a foreign character,
    // so the end must be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          variant) != 0 ||
        end != text.data() + text.size()) {
        wipe(out);
        return false;
    }
    out.resize(len);
    return true;
}

}  // namespace

Result<std::vector<unsigned char>> hex_decode(std::string_view text) {
    text = unicode::trim(text);
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return fail(ErrorKind::Validation, "Hex string contains non-ASCII characters");
    if (text.size() % 2 != 0) return fail(ErrorKind::Validation, "Hex string has odd length");
    std::vector<unsigned char> out;
    // Reserving the full length keeps `push_back` from reallocating, so the decoded bytes sit in
    // one buffer when `wipe` gets it.
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = ascii_hex_value(text[i]), lo = ascii_hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            wipe(out);
            return fail(ErrorKind::Validation, "Invalid hex byte: invalid digit found in string");
        }
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

Result<Key32> parse_key_hex(std::string_view text) {
    SecretBytes bytes(TRY(hex_decode(text)));
    // This must come before the span below, whose fixed extent of 32 is undefined behaviour on a
    // shorter buffer.
    if (bytes.size() != 32)
        return fail(
            ErrorKind::Validation,
            fmt::format("Expected 32-byte key (64 hex characters), got {} bytes", bytes.size()));
    return Key32(std::span<const unsigned char, 32>(bytes.data(), 32));
}

Result<std::vector<unsigned char>> decode_base64_or_hex(std::string_view text) {
    text = unicode::trim(text);
    if (text.empty()) return std::vector<unsigned char>{};
    bool all_hex = text.size() % 2 == 0;
    for (char c : text) all_hex = all_hex && ascii_hex_value(c) >= 0;
    // Hexadecimal wins where both readings are possible: "abcd" gives the two bytes ab cd, not
    // three bytes of base64.
    if (all_hex)
        if (auto bytes = hex_decode(text)) return bytes;
    std::vector<unsigned char> out;
    // For example "+/8=" fails both URL-safe variants at '+', fails the unpadded standard one at
    // '=', and the last variant yields fb ff.
    for (int variant : {sodium_base64_VARIANT_URLSAFE_NO_PADDING, sodium_base64_VARIANT_URLSAFE,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING, sodium_base64_VARIANT_ORIGINAL})
        if (try_base64(text, variant, out)) return out;
    return fail(ErrorKind::Encoding, "Failed to decode base64/hex data");
}

std::string base64url_encode(std::span<const unsigned char> bytes) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

Result<std::vector<unsigned char>> base64_standard_decode(std::string_view text) {
    std::vector<unsigned char> out;
    // Nothing is trimmed here: "TQ==" decodes to one byte, but with a newline after it the length
    // is 5 and it is refused.
    if (text.size() % 4 != 0 || !try_base64(text, sodium_base64_VARIANT_ORIGINAL, out))
        return fail(ErrorKind::Validation, "invalid base64 text");
    return out;
}

}  // namespace korvane::cloud
