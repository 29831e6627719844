/*
 * Converts a 32-byte key to five-bit symbols and back. Both directions share kAlphabet and one bit
 * order, so decoding rebuilds the same bytes. The check symbols come from a hash of the key bytes,
 * not of the text, so the decoder has to finish the key before it can compare them.
 */
#include "cloud/recovery.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/kdf.hpp"
#include "cloud/labels.hpp"

namespace korvane::cloud {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Bit `i` of `bytes`, most significant bit of byte 0 first; past the end reads as zero.
int bit_at(const unsigned char* bytes, std::size_t len, std::size_t i) {
    if (i / 8 >= len) return 0;
    return (bytes[i / 8] >> (7 - i % 8)) & 1;
}

// Each symbol is an index into kAlphabet made of five bits, highest first: bytes 0x08 0x40 begin
// 00001 00001 and give "11". A key's 52 symbols span 260 bits, so the last one holds bit 255 and
// four zeros, and is either 0 or G.
void symbols(const unsigned char* bytes, std::size_t len, std::size_t count, std::string& out) {
    for (std::size_t s = 0; s < count; ++s) {
        int v = 0;
        for (std::size_t b = 0; b < 5; ++b) v = v << 1 | bit_at(bytes, len, s * 5 + b);
        out.push_back(kAlphabet[v]);
    }
}

std::string check_symbols(const Key32& key) {
    const Sha256 digest = sha256(std::span<const unsigned char>(key.data(), 32));
    std::string out;
    symbols(digest.data(), 3, 4, out);  // the first 20 bits
    return out;
}

}  // namespace

std::string recovery_key_to_text(const Key32& key) {
    SecretString data;
    {
        std::string s;
        symbols(key.data(), 32, 52, s);
        data = SecretString(std::move(s));
    }
    std::string out;
    // 52 symbols, 13 dashes and 4 check symbols make 69.
    out.reserve(69);
    for (std::size_t i = 0; i < 52; i += 4) {
        out.append(data.str(), i, 4);
        out.push_back('-');
    }
    out += check_symbols(key);
    return out;
}

Result<Key32> decode_recovery_key(std::string_view text) {
    std::string normal;
    bool non_ascii = false;
    for (char32_t c : utf8_to_u32_lossy(text)) {
        if (unicode::is_white_space(c) || c == U'-' || c == U'_') continue;
        if (c >= 0x80) {
            non_ascii = true;
            continue;
        }
        char ch = static_cast<char>(c);
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        // Comes after the upper-casing so that a typed l also becomes 1. U has no mapping and
        // fails the lookup below.
        if (ch == 'I' || ch == 'L') ch = '1';
        if (ch == 'O') ch = '0';
        normal.push_back(ch);
    }
    SecretString guard(normal);
    wipe(normal);
    const std::string& n = guard.str();
    if (non_ascii)
        return fail(ErrorKind::Validation,
                    "Recovery key must contain only ascii Crockford base32 symbols");
    if (n.size() != 52 && n.size() != 56)
        return fail(ErrorKind::Validation,
                    fmt::format("Invalid recovery key length: expected 52 or 56 symbols, got {}",
                                n.size()));
    Key32 key;
    for (std::size_t s = 0; s < 52; ++s) {
        const auto v = kAlphabet.find(n[s]);
        if (v == std::string_view::npos)
            return fail(ErrorKind::Validation, "Invalid symbol in recovery key");
        for (std::size_t b = 0; b < 5; ++b) {
            const std::size_t bit = s * 5 + b;
            if (bit >= 256) break;  // the four padding bits of the last symbol are ignored
            // The key starts zeroed, so only set bits are written: symbol 1 with b = 3 is bit 8,
            // which is mask 0x80 of byte 1.
            if ((v >> (4 - b)) & 1)
                key.bytes[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
        }
    }
    // A text of 52 symbols carries no checksum and is accepted without one.
    if (n.size() == 56 && n.compare(52, 4, check_symbols(key)) != 0)
        return fail(ErrorKind::Validation, "Invalid recovery key checksum");
    return key;
}

// Depends only on the key and the fixed label, so the same wrap key can be derived again from the
// decoded text.
Key32 derive_recovery_wrap_key(const Key32& key) {
    return hkdf_sha256(key, kRecoveryLabel);
}

}  // namespace korvane::cloud
