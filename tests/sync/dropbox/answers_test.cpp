// How Dropbox failure answers become errors: the precedence of status and error words, the
// seconds to wait, and the account lookup's own texts.
#include "sync/providers/dropbox/answers.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

constexpr std::string_view kFull =
    "Your Dropbox is full. Free up space or upgrade your Dropbox plan, then sync again.";
constexpr std::string_view kSignedOut =
    "Your Dropbox sign-in expired. Reconnect Dropbox in Settings.";

TEST(DropboxAnswers, FailureStatusesMapInOrderOfPrecedence) {
    struct Case {
        std::uint16_t status;
        // Seconds to wait as given by the response header. They win over retry_after in the body:
        // 30 against 300 gives 30s. Without a header the body's number is used, but only a whole,
        // non-negative one; -1 and 2.5 drop the wait from the text while the error stays
        // RateLimited.
        std::optional<std::uint64_t> header;
        std::string body;
        ErrorKind kind;
        std::string text;
    };
    const std::string op = "Dropbox list_folder failed";
    // Known error words outrank the status: insufficient_space in a 401 is a full account, not a
    // lost sign-in, and expired_access_token turns a 400 into AuthRequired. The words are also
    // found in a body that is not JSON and in capitals. A 503 counts as rate limiting only when it
    // says how long to wait.
    const Case cases[] = {
        {507, {}, "", ErrorKind::QuotaExceeded, std::string(kFull)},
        {401,
         {},
         R"({"error_summary":"insufficient_space/.."})",
         ErrorKind::QuotaExceeded,
         std::string(kFull)},
        {400,
         {},
         R"({"error_summary":"expired_access_token/.."})",
         ErrorKind::AuthRequired,
         std::string(kSignedOut)},
        {400, {}, "INVALID_GRANT", ErrorKind::AuthRequired, std::string(kSignedOut)},
        {401, {}, "", ErrorKind::AuthRequired, std::string(kSignedOut)},
        {429, 30, R"({"error":{"retry_after":300}})", ErrorKind::RateLimited,
         "Dropbox is rate limiting requests; retry after 30s"},
        {429,
         {},
         R"({"error":{"retry_after":300}})",
         ErrorKind::RateLimited,
         "Dropbox is rate limiting requests; retry after 300s"},
        {429,
         {},
         R"({"error":{"retry_after":-1}})",
         ErrorKind::RateLimited,
         "Dropbox is rate limiting requests"},
        {429,
         {},
         R"({"error":{"retry_after":2.5}})",
         ErrorKind::RateLimited,
         "Dropbox is rate limiting requests"},
        {409,
         {},
         "too_many_write_operations",
         ErrorKind::RateLimited,
         "Dropbox is rate limiting requests"},
        {503, 7, "", ErrorKind::RateLimited, "Dropbox is rate limiting requests; retry after 7s"},
        {503, {}, "Busy", ErrorKind::SyncStatus, "Dropbox list_folder failed (503): Busy"},
        {500, {}, "Oops Too", ErrorKind::SyncStatus, "Dropbox list_folder failed (500): Oops Too"},
    };
    for (const Case& c : cases) {
        const CoreError e = dropbox_error_message(c.status, c.header, c.body, op);
        EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
        EXPECT_EQ(e.detail, c.text) << c.status << " " << c.body;
        // The HTTP status is kept only on SyncStatus errors: a 503 without a header carries 503,
        // while the one with a wait of 7 carries 0.
        EXPECT_EQ(e.status, c.kind == ErrorKind::SyncStatus ? c.status : 0);
    }
}

TEST(DropboxAnswers, AccountLookupFailures) {
    const std::string plain(500, 'x');
    // A body of blanks reads as "empty response", and the 500-character body is cut to its first
    // 200 plus "...". A summary is quoted with its own spaces, which is why "  odd/ " leaves three
    // spaces after the colon.
    const std::pair<CoreError, std::string> cases[] = {
        {dropbox_auth_error_message(400, {}, R"({"error_summary":"missing_scope/"})"),
         "The Dropbox app is missing the account_info.read permission"},
        {dropbox_auth_error_message(401, {}, ""), std::string(kSignedOut)},
        {dropbox_auth_error_message(403, {}, "  \n"),
         "Dropbox refused the account lookup (403): empty response"},
        {dropbox_auth_error_message(400, {}, plain),
         "Dropbox refused the account lookup (400): " + std::string(200, 'x') + "..."},
        {dropbox_auth_error_message(400, {}, R"({"error_summary":"  odd/ "})"),
         "Dropbox refused the account lookup (400):   odd/ "},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.detail, text);
    // A missing permission is a plain Sync error, so it is kept apart from the expired sign-in
    // that asks for a reconnect.
    EXPECT_EQ(cases[0].first.kind, ErrorKind::Sync);
    EXPECT_EQ(cases[1].first.kind, ErrorKind::AuthRequired);
}

TEST(DropboxAnswers, HeadersAndRevisions) {
    EXPECT_EQ(header_text(std::string_view("{\"rev\":\"a1\"}\t")), "{\"rev\":\"a1\"}\t");
    // Bytes outside ASCII make the whole header unreadable rather than being dropped or replaced;
    // a tab is accepted.
    EXPECT_EQ(header_text(std::string_view("caf\xC3\xA9")), std::nullopt);
    EXPECT_EQ(header_text(std::nullopt), std::nullopt);
    EXPECT_EQ(rev_from_api_result(std::string(R"({"name":"m","rev":"015f"})")), "015f");
    // A revision must be a JSON string; the number 15 is not converted.
    EXPECT_EQ(rev_from_api_result(std::string(R"({"rev":15})")), std::nullopt);
    EXPECT_EQ(rev_from_api_result(std::string("not json")), std::nullopt);

    // Outgoing values are looser than incoming ones: é passes through unchanged as UTF-8, but the
    // control character 0x7f is refused.
    auto with = dropbox_api_arg_header({}, R"({"path":"/é"})");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->headers.back().value, R"({"path":"/é"})");
    EXPECT_FALSE(dropbox_api_arg_header({}, "{\"path\":\"/a\x7f\"}"));

    net::HttpResponse bad;
    bad.body = "<html>";
    // Only the start and end are checked, since the parser's own wording stands between them. The
    // body is quoted so that an HTML page sent in place of JSON can be recognised.
    EXPECT_TRUE(
        read_json_response(bad).error().detail.starts_with("Failed to parse JSON response: "));
    EXPECT_TRUE(read_json_response(bad).error().detail.ends_with(" (body: <html>)"));
}

}  // namespace
}  // namespace korvane::sync
