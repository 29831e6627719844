/*
 * Each helper decodes UTF-8 into an ICU UnicodeString, which holds UTF-16, and works there, so
 * ill-formed input to the two converting helpers can come back changed.
 */
#include "unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace korvane::unicode {

std::string lower_full(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // This must run before normalizer is used, which has no valid instance after a failure; the
    // caller then gets the input bytes unchanged.
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString normal = normalizer->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// U+1F600, four bytes of UTF-8, counts as 2.
std::size_t utf16_length(std::string_view utf8) {
    return static_cast<std::size_t>(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
            .length());
}

}  // namespace korvane::unicode
