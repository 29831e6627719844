/*
 * Checks the character properties, case mapping, NFC normalisation, UTF-16 lengths and trimming
 * that text handling builds on. Expected values are literals, except that the NFC check is
 * compared with the normaliser itself: a text counts as NFC exactly when normalising leaves it
 * unchanged.
 */
#include "base/text/unicode.hpp"

#include <gtest/gtest.h>

namespace korvane::unicode {
namespace {

TEST(Unicode, Properties) {
    for (const char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u200A',
                             U'\u2028', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << static_cast<int>(c);
    // These three are invisible or look like spaces, yet lack the White_Space property, so
    // trimming must leave them in place.
    for (const char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E'})
        EXPECT_FALSE(is_white_space(c)) << static_cast<int>(c);
    // U+0345 is a combining mark that still counts as alphabetic.
    for (const char32_t c : {U'a', U'Z', U'\u00E9', U'\u4E2D', U'\u0E01', U'\u0345'})
        EXPECT_TRUE(is_alphabetic(c)) << static_cast<int>(c);
    for (const char32_t c : {U'7', U'\u0663', U'\u2167', U'\u00BD'})  // Nd, Nl, No
        EXPECT_TRUE(is_numeric(c)) << static_cast<int>(c);
    for (const char32_t c : {U'-', U'_', U'#', U'\U0001F4C5'})
        EXPECT_FALSE(is_alphanumeric(c)) << static_cast<int>(c);
}

TEST(Unicode, CaseMappingAndNormalisation) {
    EXPECT_EQ(lower_first(U'A'), U'a');
    EXPECT_EQ(lower_first(U'\u0130'), U'i');  // full mapping is two code points
    // A single character has no word around it, so sigma gets its ordinary small form, never the
    // final one.
    EXPECT_EQ(lower_first(U'\u03A3'), U'\u03C3');
    EXPECT_EQ(lower_first(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(lower_full("ÀB ΣΑΣ"), "àb σας");  // final sigma rule of whole strings
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(nfc("plain"), "plain");
}

// The quick answer for text whose code points are all NFC on their own must agree with ICU's
// full check, also where marks and composable letters meet.
TEST(Unicode, NfcCheckAgreesWithNormalising) {
    const std::string_view cases[] = {
        "plain",
        "caf\u00E9 na\u00EFve \u0141\u00F3d\u017A",
        "cafe\u0301",
        "\u00E9\u0301",
        "\u212A",
        "\u0391\u03AC \u03B1\u0301",
        "\u0438\u0306 \u0439",
        "\u2192\u0338",
        "\U0001F680 \u2705 \u65E5\u672C",
        "\u1100\u1161",
        "\uAC00",
        "a\u0323\u0307",
        "a\u0307\u0323",
        "\uFFFD ok",
        "\u0340",
        "\u00C5\u212B",
    };
    for (const std::string_view text : cases)
        EXPECT_EQ(unicode::is_nfc(text), unicode::nfc(text) == text) << text;
}

TEST(Unicode, LengthsAndTrimming) {
    // Lengths count UTF-16 units: one each for the letter and the accented letter, two for the
    // emoji's surrogate pair, four in all.
    EXPECT_EQ(utf16_length("a\xC3\xA9\xF0\x9F\x93\x85"), 4u);
    EXPECT_EQ(utf16_length(std::u32string_view(U"a\U0001F4C5")), 3u);
    // The offset goes in as bytes and comes out as UTF-16 units, so the emoji's 4 bytes become 2.
    EXPECT_EQ(utf16_offset("\xF0\x9F\x93\x85x", 4), 2u);
    EXPECT_EQ(trim("\u3000 a b\u00A0\r\n"), "a b");
    EXPECT_EQ(trim_start("\u2028x "), "x ");
    EXPECT_EQ(trim_end(" x\u205F"), " x");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_TRUE(starts_with_white_space("\u00A0x"));
    EXPECT_FALSE(starts_with_white_space(""));
}

}  // namespace
}  // namespace korvane::unicode
