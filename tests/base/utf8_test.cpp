#include "base/text/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "base/text/ascii_run.hpp"
#include "base/text/unicode.hpp"

namespace korvane {
namespace {

TEST(Utf8, FirstBadSequenceTexts) {
    struct Case {
        std::string bytes;
        const char* text;  // nullptr: valid
    };
    const std::string ten = "0123456789";
    const std::string twenty = ten + ten;
    const Case cases[] = {
        {"plain ascii", nullptr},
        {"\xEF\xBB\xBF"
         "bom, \xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80",
         nullptr},
        {ten + "\xFF" + "after", "invalid utf-8 sequence of 1 bytes from index 10"},
        {twenty + "\xE2\x82", "incomplete utf-8 byte sequence from index 20"},
        {twenty + "\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 20"},
        {"\xE2", "incomplete utf-8 byte sequence from index 0"},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong lead
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // bad before the end
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
        {"\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xC3(", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const auto error = find_utf8_error(c.bytes);
        if (c.text == nullptr) {
            EXPECT_FALSE(error.has_value());
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(utf8_error_text(*error), c.text);
        }
    }
}

// The block bodies must find the first byte beyond ASCII wherever it falls in or across their
// blocks, exactly as the plain loop does.
TEST(Utf8, AsciiRunsEndAtTheSameByteOnEveryPath) {
    for (const ScanPath path : {ScanPath::plain, best_scan_path()}) {
        for (std::size_t at = 0; at < 200; at += at < 140 ? 1 : 17) {
            SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", at " << at);
            const std::string ascii(at, 'a');
            const std::string tail(70, 'z');
            EXPECT_EQ(ascii_run_end(ascii + tail, 0, path), at + tail.size());
            EXPECT_EQ(ascii_run_end(ascii + "\xC3\xA9" + tail, 0, path), at);
            EXPECT_EQ(ascii_run_end(ascii + "\xC3\xA9" + tail, at + 2, path), at + 2 + tail.size());
            const auto bad = find_utf8_error(ascii + "\xFF" + tail, path);
            ASSERT_TRUE(bad.has_value());
            EXPECT_EQ(bad->valid_up_to, at);
            EXPECT_FALSE(find_utf8_error(ascii + "\xE2\x82\xAC" + tail, path).has_value());
            EXPECT_TRUE(unicode::passes_nfc_quick_check(ascii + "\xC3\xA9" + tail, path));
            // A combining acute accent after a letter: the quick check cannot say yes.
            EXPECT_FALSE(unicode::passes_nfc_quick_check(ascii + "e\xCC\x81" + tail, path));
        }
    }
}

// The one-pass check must answer as the UTF-8 check and the NFC quick check do apart.
TEST(Utf8, OnePassChecksAgreeWithEachCheckAlone) {
    const std::string pad(70, 'p');
    const std::string texts[] = {
        "",
        "plain ascii",
        pad + "caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x99 \xE4\xB8\xAD \xF0\x9F\x98\x80",
        "e\xCC\x81" + pad,                // a combining mark: the quick check cannot say yes
        "\xE2\x80\x80",                   // U+2000, a singleton that NFC replaces
        "\xEA\xB0\x80 \xE1\x84\x80",      // a syllable, then a conjoining jamo
        "\xEF\xBF\xBD real replacement",  // U+FFFD itself is valid
        pad + "\xFF",                     // invalid after a long run of ASCII
        "e\xCC\x81\xFF",                  // invalid after the quick check has failed
        "\xC3",                           // ends inside a sequence
        "\xED\xA0\x80",                   // a surrogate
        "\xF0\x9D\x85\x9E",               // a musical symbol that NFC never composes
        "\xD0\x9F\xD1\x80\xD0\xB8 \xCE\xB1\xCE\xB2 \xE6\x97\xA5\xE6\x9C\xAC",  // runs beyond ASCII
        "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80",  // the edges of the three-byte forms
        "\xE0\x9F\xBF",                            // overlong
        "a\xC2",                                   // ends after a lead byte
        "\xE1\x80",                                // ends inside a three-byte form
        "\xE1\x80\xC0",                            // a lead byte where a continuation belongs
        "\xC3\xA9\x80",                            // a stray continuation after a character
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        for (const ScanPath path : {ScanPath::plain, best_scan_path()}) {
            const unicode::Utf8Checks checks = unicode::check_utf8_and_nfc(text, path);
            EXPECT_EQ(checks.valid, is_valid_utf8(text));
            if (checks.valid)
                EXPECT_EQ(checks.nfc_quick, unicode::passes_nfc_quick_check(text, path));
        }
    }
}

// The quick check keeps its answers in a table of the first two planes, filled as characters
// are met: each character must get ICU's own answer, wherever it lies in its block.
TEST(Utf8, QuickCheckAnswersEveryCharacterAsIcu) {
    std::size_t wrong = 0;
    for (char32_t c = 0x80; c < 0x30000; c += c < 0x20000 ? 1 : 97) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool icu = c < 0x300 || (u_getIntPropertyValue(static_cast<UChar32>(c),
                                                             UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
                                       u_getCombiningClass(static_cast<UChar32>(c)) == 0);
        std::string text;
        append_utf8(text, c);
        if (unicode::passes_nfc_quick_check(text) != icu ||
            unicode::check_utf8_and_nfc(text).nfc_quick != icu) {
            if (++wrong <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
    EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(utf8_lossy("a\xE2\x82(b"), "a\xEF\xBF\xBD(b");
    EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("end\xF0\x9F\x98"), "end\xEF\xBF\xBD");
    EXPECT_EQ(utf8_to_u32_lossy("\xF0\x9F\x98\x80z\x80"), U"\U0001F600z\uFFFD");
}

TEST(Utf8, DecodeReplacesIllFormedSequences) {
    struct Case {
        std::string_view bytes;
        std::u32string code_points;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x93\x85", U"a\u00E9\u4E2D\U0001F4C5"},
        {"\xFF"
         "a",
         U"\uFFFDa"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xE4\xB8"
         "a",
         U"\uFFFDa"},  // truncated: one replacement for the prefix
        {"\xF0\x9F\x93", U"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_u32_lossy(c.bytes), c.code_points) << c.bytes;
    EXPECT_EQ(to_utf8(U"a\u00E9\U0001F4C5"), "a\xC3\xA9\xF0\x9F\x93\x85");
}

TEST(Utf8, DecodeBackwards) {
    const std::string_view text = "a\xC3\xA9\xF0\x9F\x93\x85\x80";
    std::size_t pos = text.size();
    EXPECT_EQ(decode_prev(text, pos), kReplacementChar);  // stray continuation byte
    EXPECT_EQ(decode_prev(text, pos), U'\U0001F4C5');
    EXPECT_EQ(decode_prev(text, pos), U'\u00E9');
    EXPECT_EQ(decode_prev(text, pos), U'a');
    EXPECT_EQ(pos, 0u);
}

}  // namespace
}  // namespace korvane
