/*
 * Checks two small header helpers: reading a wait time from a server's Retry-After header, and
 * adding the Authorization header that carries an access token.
 */
#include "sync/http_helpers.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

TEST(HttpHelpers, RetryAfterIsReadInDeltaSecondsOnly) {
    struct Case {
        std::vector<net::HttpHeader> headers;
        std::optional<std::uint64_t> secs;
    };
    // Spaces around the number and the case of the header name do not matter, and of two headers
    // the first wins. A sign, a fraction, a date or a control character gives no value. Twenty
    // nines exceed the 64-bit maximum and also give none, so the number is not wrapped or clamped.
    for (const Case& c : std::vector<Case>{
             {{{"Retry-After", "120"}}, 120},
             {{{"retry-after", " 7 "}}, 7},
             {{{"Retry-After", "-5"}}, std::nullopt},
             {{{"Retry-After", "1.5"}}, std::nullopt},
             {{{"Retry-After", "Fri, 02 Jan 2026 03:04:05 GMT"}}, std::nullopt},
             {{{"Retry-After", "99999999999999999999"}}, std::nullopt},
             {{{"Retry-After", "5\x01"}}, std::nullopt},
             {{{"Retry-After", ""}}, std::nullopt},
             {{}, std::nullopt},
             {{{"Retry-After", "3"}, {"Retry-After", "9"}}, 3},
         })
        EXPECT_EQ(retry_after_header_secs(c.headers), c.secs)
            << (c.headers.empty() ? "none" : c.headers[0].value);
}

TEST(HttpHelpers, BearerHeaderIsSensitiveAndKeepsTheTokenAsGiven) {
    // An empty token is not refused here; the header is sent with nothing after "Bearer ".
    net::HttpRequest r = bearer_header({}, "");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "Authorization");
    EXPECT_EQ(r.headers[0].value, "Bearer ");
    EXPECT_TRUE(r.headers[0].sensitive);
}

}  // namespace
}  // namespace korvane::sync
