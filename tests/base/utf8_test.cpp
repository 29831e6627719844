#include "base/text/utf8.hpp"

#include <gtest/gtest.h>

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
