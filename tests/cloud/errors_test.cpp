/*
 * Checks how an HTTP reply from the service becomes a CoreError. A known code in the JSON body
 * decides the kind; otherwise the status does, and the body text is quoted in the detail. A retry
 * hint from body or header is added to the detail and can turn a 503 into a rate limit. The last
 * test feeds such errors to the update check, which reduces unavailability to one fixed word and
 * passes other errors through.
 */
#include "cloud/errors.hpp"

#include <gtest/gtest.h>

namespace korvane::cloud {
namespace {

// Expects the reply to decode to an error and returns it. If decoding succeeds, the failure is
// recorded with the status and a default CoreError is returned, so the caller can go on comparing
// without reading an error that isn't there.
CoreError decoded(std::uint16_t status, std::string_view body,
                  std::optional<std::string_view> retry_after = std::nullopt) {
    auto r = decode_reply(status, retry_after, body);
    EXPECT_FALSE(r) << status;
    return r ? CoreError{} : r.error();
}

// Builds the error body by plain joining without escaping, so code and message must not contain
// quotes or backslashes.
std::string body(std::string_view code, std::string_view message = "msg") {
    return "{\"error\":{\"code\":\"" + std::string(code) + "\",\"message\":\"" +
           std::string(message) + "\"}}";
}

TEST(CloudErrors, EveryServerCodeMapsToItsVariant) {
    struct Row {
        const char* code;
        ErrorKind kind;
        const char* message;
    };
    const Row rows[] = {
        {"CONFLICT", ErrorKind::Conflict, "msg"},
        {"NOT_FOUND", ErrorKind::NotFound, "msg"},
        {"OTP_LOCKED", ErrorKind::OtpLocked, "msg"},
        {"VALIDATION", ErrorKind::Validation, "VALIDATION: msg"},
        {"KEY_CHANGED", ErrorKind::KeyChanged, "msg"},
        {"NEEDS_REGRANT", ErrorKind::KeyChanged, "msg"},
        {"INVALID_OTP", ErrorKind::InvalidOtp, "msg"},
        {"SERVICE_FULL", ErrorKind::QuotaExceeded, "Service full: msg"},
        {"QUOTA_EXCEEDED", ErrorKind::QuotaExceeded, "msg"},
        {"RATE_LIMITED", ErrorKind::RateLimited, "msg"},
        {"EMAIL_BUDGET_EXHAUSTED", ErrorKind::RateLimited, "msg"},
        {"AUTH_REQUIRED", ErrorKind::AuthRequired, "msg"},
        {"TOKEN_REVOKED", ErrorKind::AuthRequired, "msg"},
        {"INVALID_CREDENTIALS", ErrorKind::AuthRequired, "msg"},
        {"VAULT_REKEYING", ErrorKind::VaultRekeying, "msg"},
        {"DECRYPT_FAILED", ErrorKind::DecryptFailed, "msg"},
        {"STEPUP_REQUIRED", ErrorKind::StepupRequired, "msg"},
        {"GENERATION_MISMATCH", ErrorKind::GenerationMismatch, "msg"},
        {"PRECONDITION_FAILED", ErrorKind::PreconditionFailed, "msg"},
        {"DIAGNOSTICS_TOO_LARGE", ErrorKind::Validation, "DIAGNOSTICS_TOO_LARGE: msg"},
        {"LEGAL_VERSION_OUTDATED", ErrorKind::Validation, "LEGAL_VERSION_OUTDATED: msg"},
    };
    // Status 500 on its own would give Sync, so any other kind in the table can only have come
    // from the code.
    for (const Row& row : rows)
        EXPECT_EQ(decoded(500, body(row.code)), (CoreError{row.kind, row.message, 0})) << row.code;
    EXPECT_EQ(decoded(403, body("FORBIDDEN")), sync_status_error("msg", 403));
    // Codes are matched by exact case. The lowercase one counts as unknown, so status 500 decides,
    // and the detail is the status followed by the message from the body.
    EXPECT_EQ(decoded(500, body("forbidden")), (CoreError{ErrorKind::Sync, "500: msg", 0}));
}

TEST(CloudErrors, UnknownCodesAndPlainBodiesFollowTheStatus) {
    // Statuses without a kind of their own, such as 500, 503 and 102, end up as Sync.
    const std::pair<std::uint16_t, ErrorKind> statuses[] = {
        {401, ErrorKind::AuthRequired},  {404, ErrorKind::NotFound},
        {409, ErrorKind::Conflict},      {412, ErrorKind::PreconditionFailed},
        {413, ErrorKind::QuotaExceeded}, {423, ErrorKind::VaultRekeying},
        {429, ErrorKind::RateLimited},   {500, ErrorKind::Sync},
        {503, ErrorKind::Sync},          {102, ErrorKind::Sync},
    };
    for (auto [status, kind] : statuses) {
        EXPECT_EQ(decoded(status, body("SOMETHING_NEW")).kind, kind) << status;
        EXPECT_EQ(decoded(status, "plain").kind, kind) << status;
    }
    // An empty body still gets the prefix, which leaves the detail ending in a space.
    EXPECT_EQ(decoded(401, ""), (CoreError{ErrorKind::AuthRequired, "HTTP 401: ", 0}));
    EXPECT_EQ(decoded(403, "nope"), (CoreError{ErrorKind::Sync, "HTTP 403: nope", 0}));
    // A body without `message`, or with trailing text, is plain text.
    EXPECT_EQ(decoded(409, R"({"error":{"code":"CONFLICT"}})").detail,
              R"(HTTP 409: {"error":{"code":"CONFLICT"}})");
    // The trailing x makes the body plain text. Here Conflict comes from status 409; the next line
    // sends the same body with 500 and gets Sync, which shows that the code was not used.
    EXPECT_EQ(decoded(409, body("CONFLICT") + "x").kind, ErrorKind::Conflict);
    EXPECT_EQ(decoded(500, body("CONFLICT") + "x").kind, ErrorKind::Sync);
    // A redirect gets a fixed message, and its body is dropped.
    EXPECT_EQ(decoded(302, "moved"),
              (CoreError{ErrorKind::Sync, "Unexpected redirect from the server", 0}));
    // Success is judged by the status alone; the body of a 204 is not looked at.
    EXPECT_TRUE(decode_reply(204, std::nullopt, "junk"));
}

TEST(CloudErrors, RetryAfterFromBodyOrHeader) {
    const std::string limited =
        R"({"error":{"code":"RATE_LIMITED","message":"slow down","retry_after":30}})";
    // Both sources give a delay: the body's 30 wins over the header's 5.
    EXPECT_EQ(decoded(429, limited, "5"),
              (CoreError{ErrorKind::RateLimited, "slow down (retry after 30s)", 0}));
    // With no delay in the body the header is used, and a leading plus sign is accepted.
    EXPECT_EQ(decoded(429, body("RATE_LIMITED", "slow"), "+7").detail, "slow (retry after 7s)");
    EXPECT_EQ(retry_after_secs(decoded(429, limited)), 30u);

    const std::string page = "<html>" + std::string(300, 'x') + "</html>";
    // The header turns a 503 from Sync into RateLimited. The page is 6 + 300 + 7 = 313 characters
    // long, so the quoted part is cut at 200 and marked with dots, while the delay sits before it
    // and survives the cut.
    const CoreError busy = decoded(503, page, "120");
    EXPECT_EQ(busy.kind, ErrorKind::RateLimited);
    EXPECT_EQ(busy.detail, "HTTP 503 (retry after 120s): " + page.substr(0, 200) + "...");
    EXPECT_EQ(decoded(503, page).kind, ErrorKind::Sync);
    // Only a whole number of seconds counts. A date, a negative number, a lone sign, an empty
    // value, a number too large for 64 bits and a trailing space are each ignored, so the error
    // stays a plain Sync.
    for (const char* ignored :
         {"Wed, 21 Oct 2015 07:28:00 GMT", "-5", "+", "", "99999999999999999999", "5 "})
        EXPECT_EQ(decoded(503, "x", ignored), (CoreError{ErrorKind::Sync, "HTTP 503: x", 0}))
            << ignored;
}

TEST(CloudErrors, PlainBodyIsCutAtTwoHundredCharacters) {
    // Exactly 200 characters fit, so no dots are added.
    EXPECT_EQ(decoded(500, std::string(200, 'a')).detail, "HTTP 500: " + std::string(200, 'a'));
    std::string wide;
    // Each é takes two bytes in UTF-8: 150 of them are 300 bytes but only 150 characters, and must
    // stay whole. A limit counted in bytes would cut them.
    for (int i = 0; i < 150; ++i) wide += "é";
    EXPECT_EQ(decoded(500, wide).detail, "HTTP 500: " + wide);
    std::string long_wide = wide + wide;
    std::string cut;
    for (int i = 0; i < 200; ++i) cut += "é";
    // Of 300 characters 200 remain, which is 400 bytes, and the cut falls between characters.
    EXPECT_EQ(decoded(500, long_wide).detail, "HTTP 500: " + cut + "...");
    // An invalid byte is shown as U+FFFD, which keeps the detail valid UTF-8.
    EXPECT_EQ(decoded(500, "\xff").detail, "HTTP 500: \xEF\xBF\xBD");
}

TEST(CloudErrors, UpdateCheckUnavailableComesFromTheStatus) {
    EXPECT_EQ(map_update_check_error(sync_status_error("down", 503)),
              (CoreError{ErrorKind::Sync, "unavailable", 0}));
    EXPECT_EQ(map_update_check_error(decoded(503, "maintenance")).detail, "unavailable");
    // The retry hint makes this error RateLimited, so the mapping cannot rely on the Sync kind
    // alone to recognise a 503.
    EXPECT_EQ(map_update_check_error(decoded(503, "busy", "10")).detail, "unavailable");
    // The status is 500 here, so it is the service's own message that marks the release as
    // unavailable.
    EXPECT_EQ(map_update_check_error(decoded(500, body("LATEST_UNAVAILABLE", "latest_unavailable")))
                  .detail,
              "unavailable");
    const CoreError missing = sync_status_error("no release", 404);
    EXPECT_EQ(map_update_check_error(missing), missing);
    // A number that merely contains 503 is no reason to call the service unavailable.
    const CoreError other = decoded(404, "build 15030 not found");
    EXPECT_EQ(map_update_check_error(other), other);
    // Port 5030 contains the digits 503, but this is a network failure and must keep its text.
    const CoreError net{ErrorKind::Network, "app/latest failed: connect to port 5030", 0};
    EXPECT_EQ(map_update_check_error(net), net);
    // This one even has the kind Sync and ends in 503, so neither the kind nor a search for the
    // digits is enough to recognise an unavailable service.
    const CoreError parse{ErrorKind::Sync, "JSON parse error: expected value at line 1 column 503",
                          0};
    EXPECT_EQ(map_update_check_error(parse), parse);
    // A mapped code keeps its meaning even when the service's message starts with the digits.
    const CoreError conflict = decoded(409, body("CONFLICT", "503: taken"));
    EXPECT_EQ(conflict.kind, ErrorKind::Conflict);
    EXPECT_EQ(map_update_check_error(conflict), conflict);
}

}  // namespace
}  // namespace korvane::cloud
