#include "cloud/encoding.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "base/text/unicode.hpp"

namespace korvane::cloud {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_with(std::span<const unsigned char> bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// libsodium's decoder refuses non-canonical padding and non-zero unused bits, as wanted; with
// a variant "without padding" it also refuses any '='.
bool try_base64(std::string_view text, int variant, std::vector<unsigned char>& out) {
    out.assign(text.size() / 4 * 3 + 3, 0);
    std::size_t len = 0;
    const char* end = nullptr;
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

std::string hex_encode(std::span<const unsigned char> bytes) {
    return hex_with(bytes, "0123456789abcdef");
}

std::string hex_encode_upper(std::span<const unsigned char> bytes) {
    return hex_with(bytes, "0123456789ABCDEF");
}

Result<std::vector<unsigned char>> hex_decode(std::string_view text) {
    text = unicode::trim(text);
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return fail(ErrorKind::Validation, "Hex string contains non-ASCII characters");
    if (text.size() % 2 != 0) return fail(ErrorKind::Validation, "Hex string has odd length");
    std::vector<unsigned char> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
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
    for (char c : text) all_hex = all_hex && hex_value(c) >= 0;
    if (all_hex)
        if (auto bytes = hex_decode(text)) return bytes;
    std::vector<unsigned char> out;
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
    if (text.size() % 4 != 0 || !try_base64(text, sodium_base64_VARIANT_ORIGINAL, out))
        return fail(ErrorKind::Validation, "invalid base64 text");
    return out;
}

}  // namespace korvane::cloud
