#include "base/text/unicode.hpp"

#include "base/text/ascii_run.hpp"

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

const icu::Normalizer2* nfc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : normalizer;
}

}  // namespace

// True when every code point beyond ASCII passes the NFC quick check on its own (property
// NFC_Quick_Check Yes and combining class 0, as everything below U+0300 does): text made only
// of such code points is in NFC whatever their order. Anything else, or an ill-formed
// sequence, leaves the answer to ICU's full check.
bool passes_nfc_quick_check(std::string_view utf8, ScanPath path) {
    for (std::size_t pos = 0;;) {
        pos = ascii_run_end(utf8, pos, path);
        if (pos >= utf8.size()) return true;
        const std::size_t start = pos;
        const char32_t c = decode_next(utf8, pos);
        if (c == kReplacementChar && utf8.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
        if (c >= 0x300 &&
            (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) != UNORM_YES ||
             u_getCombiningClass(static_cast<UChar32>(c)) != 0))
            return false;
    }
}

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
    return ascii_run_end(text, 0) == text.size();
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
        // ASCII, which most text starts with, needs no decoding.
        if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
            if (!is_white_space(byte)) break;
            ++pos;
            continue;
        }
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

}  // namespace korvane::unicode
