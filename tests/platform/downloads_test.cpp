/*
 * Checks which addresses count as downloads made by the page itself and how an offered file name
 * is reduced to a plain one.
 */
#include "platform/downloads.hpp"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(PageDownloads, OnlyTheOwnPagesObjectsAndInlineData) {
    constexpr std::string_view kOrigin = "korvane://localhost";
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // A blob address must continue with a slash right after the origin: "localhost.evil.example"
    // starts with the same letters but is another host. The scheme matches in any letter case, and
    // the page's own address without "blob:" does not count.
    for (const Case& c : {
             Case{"blob:korvane://localhost/1f2e-33", true},
             Case{"BLOB:korvane://localhost/1f2e-33", true},
             Case{"data:text/html;charset=utf-8,%3Cp%3E", true},
             Case{"Data:image/svg+xml;base64,PHN2Zz4=", true},
             Case{"blob:korvane://localhost.evil.example/1", false},
             Case{"blob:korvane://localhost", false},
             Case{"blob:https://example.com/1", false},
             Case{"blob:null/1", false},
             Case{"korvane://localhost/index.html", false},
             Case{"https://example.com/file.html", false},
             Case{"file:///etc/passwd", false},
             Case{"", false},
         }) {
        EXPECT_EQ(is_page_made_download(c.url, kOrigin), c.allowed) << c.url;
    }
}

TEST(PageDownloads, OfferedNameKeepsNoFolder) {
    EXPECT_EQ(download_file_name("Trip plan.html"), "Trip plan.html");
    // Only the part after the last slash or backslash remains.
    EXPECT_EQ(download_file_name("../../.bashrc"), ".bashrc");
    EXPECT_EQ(download_file_name("a\\b\\drawing-1.svg"), "drawing-1.svg");
    // Control characters are removed, and the rest closes up.
    EXPECT_EQ(download_file_name("bad\nname\x01.svg"), "badname.svg");
    // Names with nothing usable left, including ".." and a lone control character, become
    // "download".
    for (const char* empty : {"", "dir/", "..", "\x01"})
        EXPECT_EQ(download_file_name(empty), "download") << empty;
}

}  // namespace
}  // namespace korvane::platform
