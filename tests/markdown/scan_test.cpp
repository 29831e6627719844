#include "markdown/scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::markdown_rules {
namespace {

// The finders answer what the plain searches answer from every position, wherever the wanted
// bytes fall against the blocks they are looked for in: first and last byte, across a block's
// edge, in the short tail, and not at all.
TEST(Scan, FindersAnswerAsThePlainSearchesFromEveryPosition) {
    std::string text(300, 'x');
    for (const std::size_t at : {0u, 15u, 16u, 31u, 63u, 64u, 65u, 127u, 200u, 286u, 298u, 299u})
        text[at] = '[';
    for (const std::size_t at : {1u, 16u, 32u, 64u, 66u, 128u, 201u, 299u}) text[at] = '(';
    text[17] = '\n';
    text[250] = '\n';
    const std::string_view view = text;
    for (std::size_t pos = 0; pos <= view.size() + 1; ++pos) {
        EXPECT_EQ(find_byte(view, '\n', pos), view.find('\n', pos)) << pos;
        EXPECT_EQ(find_byte(view, '?', pos), std::string_view::npos) << pos;
        for (const ScanPath path : {ScanPath::plain, ScanPath::sse2, ScanPath::avx2}) {
            if (path > best_scan_path()) continue;
            EXPECT_EQ(find_pair(view, '[', '(', pos, path), view.find("[(", pos)) << pos;
            EXPECT_EQ(find_pair(view, '[', '[', pos, path), view.find("[[", pos)) << pos;
            EXPECT_EQ(find_pair(view, '(', '[', pos, path), view.find("([", pos)) << pos;
        }
        for (const std::size_t end : {pos, pos + 5, pos + 40, view.size()}) {
            if (end < pos || end > view.size()) continue;
            const std::size_t found = view.substr(0, end).find_first_of("(\n", pos);
            EXPECT_EQ(find_either(view, '(', '\n', pos, end),
                      found == std::string_view::npos ? end : found)
                << pos << " " << end;
        }
    }
    EXPECT_EQ(find_pair("", '[', '[', 0), std::string_view::npos);
    EXPECT_EQ(find_pair("[", '[', '[', 0), std::string_view::npos);
    EXPECT_EQ(find_byte("", '\n', 0), std::string_view::npos);
}

}  // namespace
}  // namespace korvane::markdown_rules
