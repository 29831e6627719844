/*
 * Feeds hand-built WebDAV multistatus replies to parse_propfind and compares the entries it
 * returns, with no server involved. Two helpers build the replies: one makes a single response
 * element, the other wraps any number of them in the root element. Well-formed replies must yield
 * entries even when names, dates or escapes in them are odd, while a reply with broken XML must
 * yield an error and no entries.
 */
#include "sync/providers/webdav/multistatus.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

// Inserts href and props verbatim, so a case can pass percent escapes, entities or nested tags as
// they would arrive. The prefix includes its colon and applies only to the elements written here;
// tags inside props carry their own.
std::string response(std::string_view href, std::string_view props,
                     std::string_view status = "HTTP/1.1 200 OK", std::string_view prefix = "D:") {
    std::string p(prefix);
    return "<" + p + "response><" + p + "href>" + std::string(href) + "</" + p + "href><" + p +
           "propstat><" + p + "prop>" + std::string(props) + "</" + p + "prop><" + p + "status>" +
           std::string(status) + "</" + p + "status></" + p + "propstat></" + p + "response>";
}

// The root declares only D:, so cases using lp1: or no prefix also show that the parser needs no
// matching namespace declaration.
std::string multistatus(std::string_view responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" +
           std::string(responses) + "</D:multistatus>";
}

TEST(Multistatus, ThePropfindBodyIsTheFixedRequest) {
    // Pins the length only: adding or dropping a single byte of the body fails here.
    EXPECT_EQ(kPropfindBody.size(), 133u);
}

TEST(Multistatus, ReadsNamesKindsAndTimes) {
    struct Case {
        std::string body;
        // Expected values in order: modification time in milliseconds since 1970, name, whether it
        // is a collection, and content length; {} where the reply gives none.
        DavEntry entry;
    };
    const std::string collection = "<D:resourcetype><D:collection/></D:resourcetype>";
    for (const Case& c : {
             // The name is the last path segment, split off before decoding: "/dav/a%20b%2Fc"
             // gives "a b/c", not "c". A trailing slash is dropped, broken escapes such as "%zz"
             // stay as written, and a decoded byte that is not UTF-8 becomes U+FFFD.
             Case{multistatus(response("/dav/Korvane/", collection)), {{}, "Korvane", true, {}}},
             Case{multistatus(response("/", collection)), {{}, "", true, {}}},
             Case{multistatus(response("/dav/a%20b%2Fc", "")), {{}, "a b/c", false, {}}},
             Case{multistatus(response("/dav/100%", "")), {{}, "100%", false, {}}},
             Case{multistatus(response("/dav/%zz", "")), {{}, "%zz", false, {}}},
             Case{multistatus(response("/dav/a&amp;b", "")), {{}, "a&b", false, {}}},
             Case{multistatus(response("/dav/%FF", "")), {{}, "\uFFFD", false, {}}},
             // A collection written as a start and an end tag counts the same.
             Case{multistatus(response("/d/x",
                                       "<resourcetype><lp1:collection></lp1:collection>"
                                       "</resourcetype>")),
                  {{}, "x", true, {}}},
             // Prefixes are ignored, whatever they are; none at all works too.
             Case{multistatus(response("/d/x",
                                       "<lp1:getlastmodified>2026-01-02T03:04:05.678Z"
                                       "</lp1:getlastmodified>",
                                       "HTTP/1.1 200 OK", "")),
                  {1767323045678, "x", false, {}}},
             Case{multistatus(response(
                      "/d/x",
                      "<D:getlastmodified>Fri, 02 Jan 2026 03:04:05 GMT</D:getlastmodified>"
                      "<D:getcontentlength> 12 </D:getcontentlength>")),
                  {1767323045000, "x", false, 12}},
             Case{multistatus(response("/d/x", "<D:getlastmodified>yesterday</D:getlastmodified>")),
                  {{}, "x", false, {}}},
             // A property under an unsuccessful propstat does not count.
             Case{
                 multistatus(response(
                     "/d/x", "<D:getlastmodified>Fri, 02 Jan 2026 03:04:05 GMT</D:getlastmodified>",
                     "HTTP/1.1 404 Not Found")),
                 {{}, "x", false, {}}},
             Case{multistatus("<D:response><D:href>/d/x</D:href><D:propstat><D:prop>"
                              "<D:getlastmodified>Fri, 02 Jan 2026 03:04:05 GMT</D:getlastmodified>"
                              "</D:prop></D:propstat></D:response>"),
                  {1767323045000, "x", false, {}}},
         }) {
        auto got = parse_propfind(c.body);
        ASSERT_TRUE(got) << c.body << ": " << got.error().detail;
        // Must stop the test on a mismatch, since front() on an empty list is undefined.
        ASSERT_EQ(got->size(), 1u) << c.body;
        EXPECT_EQ(got->front(), c.entry) << c.body;
    }
}

// Listing b before a would expose any sorting. The capitalised D:Response is well-formed XML, so
// it is skipped rather than refused.
TEST(Multistatus, KeepsDocumentOrderAndIgnoresCaseMismatchedNames) {
    auto got = parse_propfind(multistatus(response("/d/b", "") + response("/d/a", "") +
                                          "<D:Response><D:href>/d/c</D:href></D:Response>"));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].name, "b");
    EXPECT_EQ((*got)[1].name, "a");
}

TEST(Multistatus, MalformedRepliesAreRefusedWhole) {
    for (std::string body : {
             // A complete entry precedes the mismatched end tag, so returning what was read up to
             // the error would fail the test.
             multistatus(response("/d/a", "") + "<D:response><D:href>/d/b</D:hrf></D:response>"),
             multistatus(response("/d/a&nbsp;", "")),
             std::string("<!DOCTYPE d [<!ENTITY x \"y\">]><d:multistatus xmlns:d=\"DAV:\">"
                         "<d:response><d:href>&x;</d:href></d:response></d:multistatus>"),
         }) {
        auto got = parse_propfind(body);
        ASSERT_FALSE(got) << body;
        EXPECT_EQ(got.error().kind, ErrorKind::Sync);
        EXPECT_TRUE(got.error().detail.starts_with("Bad XML in the server's reply: "))
            << got.error().detail;
    }
}

}  // namespace
}  // namespace korvane::sync
