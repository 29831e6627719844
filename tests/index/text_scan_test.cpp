/*
 * Checks that the vector versions of two byte scans, a search that ignores ASCII case and a skip
 * over plain ASCII, agree with the plain version. Each test builds texts whose length and special
 * bytes fall around the 16 and 32-byte block edges, then runs the paths that paths_here reports
 * for this machine. A separate test pins the plain search to fixed answers.
 */
#include "index/text_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// Relies on the order of ScanPath, plain lowest. Paths above best_scan_path are left out, as this
// machine may not be able to run them.
std::vector<ScanPath> paths_here() {
    std::vector<ScanPath> out{ScanPath::plain};
    if (best_scan_path() >= ScanPath::sse2) out.push_back(ScanPath::sse2);
    if (best_scan_path() >= ScanPath::avx2) out.push_back(ScanPath::avx2);
    return out;
}

// Texts of every length around the vector widths, with the interesting byte at each place.
std::vector<std::string> texts_with(std::string_view piece) {
    std::vector<std::string> out;
    for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100}) {
        for (std::size_t at = 0; at <= length; at += (length > 40 ? 7 : 1)) {
            std::string text(length, 'x');
            // The piece is inserted, not written over, so the text grows past length and the piece
            // can straddle a block edge.
            text.insert(at, piece);
            out.push_back(std::move(text));
        }
        out.emplace_back(length, 'x');
    }
    return out;
}

TEST(TextScan, EveryPathFindsTermsWhereThePlainOneDoes) {
    const std::vector<std::string> needles = {"a",         "ab", "zebra",
                                              "z\xC3\xA9", "[[", "meridian notes"};
    for (const std::string_view piece :
         {"Zebra", "zEBRA", "ZEB", "AB", "@b", "`B", "Z\xC3\xA9", "z\xC3\x89", "[[", "{[",
          "MERIDIAN NOTES", "meridian\nnotes", "\xE2\x80\xA8zebra"}) {
        for (const std::string& text : texts_with(piece)) {
            for (const std::string& needle : needles) {
                const std::size_t plain = find_ascii_nocase(text, needle, ScanPath::plain);
                for (ScanPath path : paths_here())
                    EXPECT_EQ(find_ascii_nocase(text, needle, path), plain)
                        << static_cast<int>(path) << " " << needle << " in " << text;
            }
        }
    }
}

TEST(TextScan, PlainFindFoldsOnlyAsciiLetters) {
    EXPECT_EQ(find_ascii_nocase("xxZEBRA", "zebra", ScanPath::plain), 2u);
    // These two bytes differ by the same bit as a capital and its small letter, yet must not
    // match.
    EXPECT_EQ(find_ascii_nocase("@b", "`b", ScanPath::plain), std::string_view::npos);
    EXPECT_EQ(find_ascii_nocase("Z\xC3\x89", "z\xC3\xA9", ScanPath::plain), std::string_view::npos);
    EXPECT_EQ(find_ascii_nocase("abc", "", ScanPath::plain), 0u);
    EXPECT_EQ(find_ascii_nocase("ab", "abc", ScanPath::plain), std::string_view::npos);
}

TEST(TextScan, EveryPathStopsAtTheFirstNonAsciiByteOrCarriageReturn) {
    for (const std::string_view piece : {"\xC3\xA9", "\r", "\x80", "\xFF", "\n\t ~"}) {
        for (const std::string& text : texts_with(piece)) {
            for (std::size_t from : {0, 1, 16, 33}) {
                if (from > text.size()) continue;
                // The reference, worked out byte by byte. The piece made of newline, tab, space
                // and ~ does not stop the scan.
                std::size_t plain = from;
                while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80 &&
                       text[plain] != '\r')
                    ++plain;
                for (ScanPath path : paths_here())
                    EXPECT_EQ(skip_plain_ascii(text, from, path), plain)
                        << static_cast<int>(path) << " from " << from << " in " << text;
            }
        }
    }
}

}  // namespace
}  // namespace korvane
