#include "base/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>

#include <cstdint>
#include <cstring>

namespace korvane::unicode {
namespace {

constexpr bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Bounds of the second byte of a sequence, which exclude overlong forms, surrogates and
// values above U+10FFFF.
struct LeadInfo {
    int length;
    unsigned char second_low;
    unsigned char second_high;
};

constexpr LeadInfo lead_info(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

const icu::Normalizer2* nfc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : normalizer;
}

// True when every code point beyond ASCII passes the NFC quick check on its own (property
// NFC_Quick_Check Yes and combining class 0, as everything below U+0300 does): text made only
// of such code points is in NFC whatever their order. Anything else, or an ill-formed
// sequence, leaves the answer to ICU's full check.
bool passes_nfc_quick_check(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (pos + 8 <= utf8.size()) {
            std::uint64_t word;
            std::memcpy(&word, utf8.data() + pos, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = decode_next(utf8, pos);
        if (c == kReplacementChar && utf8.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
        if (c >= 0x300 &&
            (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) != UNORM_YES ||
             u_getCombiningClass(static_cast<UChar32>(c)) != 0))
            return false;
    }
    return true;
}

}  // namespace

std::string lower_full(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    static const icu::Normalizer2* const normalizer = nfc_instance();
    if (normalizer == nullptr) return std::string(utf8);
    const icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(utf8);
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(utf8);
    return out;
}

bool is_nfc(std::string_view utf8) {
    if (is_ascii(utf8)) return true;
    static const icu::Normalizer2* const normalizer = nfc_instance();
    if (normalizer == nullptr) return true;
    if (passes_nfc_quick_check(utf8)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool normal = normalizer->isNormalizedUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status);
    return U_SUCCESS(status) && normal;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            ++units;
            continue;
        }
        units += decode_next(utf8, pos) >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::size_t utf16_length(std::u32string_view code_points) {
    std::size_t units = code_points.size();
    for (char32_t c : code_points)
        if (c >= 0x10000) ++units;
    return units;
}

bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t any = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        any |= word;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ull) == 0;
}

char32_t decode_next(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const LeadInfo info = lead_info(b0);
    if (info.length == 0) {
        ++pos;
        return kReplacementChar;
    }
    char32_t c = b0 & (0xFF >> (info.length + 1));
    std::size_t i = pos + 1;
    for (int k = 1; k < info.length; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return kReplacementChar;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        const bool ok =
            k == 1 ? (b >= info.second_low && b <= info.second_high) : is_continuation(b);
        if (!ok) {
            pos = i;
            return kReplacementChar;
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos = i;
    return c;
}

char32_t decode_prev(std::string_view text, std::size_t& pos) {
    const std::size_t end = pos;
    if (static_cast<unsigned char>(text[end - 1]) < 0x80) {
        --pos;
        return static_cast<unsigned char>(text[end - 1]);
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
        --start;
    std::size_t probe = start;
    const char32_t c = decode_next(text, probe);
    if (probe == end) {
        pos = start;
        return c;
    }
    pos = end - 1;
    return kReplacementChar;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string to_code_points(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) out.push_back(decode_next(utf8, pos));
    return out;
}

std::string to_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

char32_t lower_first(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    // The simple mapping equals the first code point of the full one for every code point
    // whose full mapping is unconditional (U+0130 maps to U+0069 in both).
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(decode_next(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t prev = end;
        if (!is_white_space(decode_prev(text, prev))) break;
        end = prev;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool starts_with_white_space(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    return is_white_space(decode_next(text, pos));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace korvane::unicode
