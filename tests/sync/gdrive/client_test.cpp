// Token renewal, settings and the mapping of failed Drive answers.
#include "sync/providers/gdrive/client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_folder.hpp"
#include "sync/gdrive/gdrive_fixture.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;
using testing::GdriveFake;

TEST_F(GdriveFake, RenewalSendsTheRefreshGrantAndReusesTheTokenUntilSixtySecondsAreLeft) {
    ManualClock clock(Timestamp(std::chrono::seconds(1'800'000'000)));
    // With 121 seconds, the two clock steps below land on either side of the limit: 121 - 60 = 61
    // seconds left, then 121 - 61 = 60.
    drive.set_token_lifetime(121);
    const DriveAccount a = account(clock);
    auto first = refresh_google_token(a);
    ASSERT_TRUE(first) << first.error().detail;
    const auto grants = drive.requests();
    ASSERT_EQ(grants.size(), 1u);
    // The whole body is compared, so the order of the form fields is fixed here as well as their
    // values.
    EXPECT_EQ(grants[0].body,
              "client_id=test-client.apps.example&client_secret=test-secret&refresh_token=rt-1"
              "&grant_type=refresh_token");
    EXPECT_EQ(grants[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(grants[0].headers.contains("authorization"));

    clock.advance(std::chrono::seconds(60));  // 61 s left: still used
    EXPECT_EQ(refresh_google_token(a), first);
    EXPECT_EQ(drive.count("POST", "/token"), 1u);
    clock.advance(std::chrono::seconds(1));  // exactly 60 s left: renewed
    auto second = refresh_google_token(a);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(drive.count("POST", "/token"), 2u);

    // Without "expires_in" a token lasts an hour; a copy's invalidation is seen by the original.
    drive.set_token_lifetime(std::nullopt);
    // Copies of an account share one token state, so clearing it through a temporary copy makes
    // the original ask for a third token.
    invalidate_google_token(DriveAccount(a));
    ASSERT_TRUE(refresh_google_token(a));
    // Leaves 61 of the assumed 3600 seconds, just enough to keep using the token, so the count
    // below stays at 3.
    clock.advance(std::chrono::seconds(3600 - 61));
    ASSERT_TRUE(refresh_google_token(a));
    EXPECT_EQ(drive.count("POST", "/token"), 3u);
}

TEST_F(GdriveFake, FiftyConcurrentOperationsShareOneRenewal) {
    const DriveAccount a = account();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // moves under them.
    std::vector<Result<std::string>> got(50);
    for (int i = 0; i < 50; ++i) threads.emplace_back([&, i] { got[i] = refresh_google_token(a); });
    for (auto& t : threads) t.join();
    // One request for 50 callers: whoever comes while the renewal runs, or after it, gets the same
    // token and sends nothing.
    EXPECT_EQ(drive.count("POST", "/token"), 1u);
    for (const auto& token : got) EXPECT_EQ(token, got[0]);
}

TEST_F(GdriveFake, RenewalFailuresAndMissingClientValues) {
    // The fake was told only of "rt-1" in SetUp, so it rejects this refresh token, and the caller
    // is asked to sign in again.
    auto revoked = google_drive_http_client("a@example.com", "gone", settings());
    EXPECT_EQ(refresh_google_token(*revoked).error(),
              (CoreError{ErrorKind::AuthRequired, std::string(kDriveExpired)}));

    // Status 200 with a body that is not JSON. Each account() call starts without a token, so the
    // prepared answer is sure to be used.
    drive.fail_next({"POST", "/token", 200, "not json", {}});
    // rfind with position 0 tests for a prefix; the rest is the JSON parser's own wording and is
    // left open.
    EXPECT_EQ(refresh_google_token(account()).error().detail.rfind(
                  "Failed to parse token JSON response: ", 0),
              0u);
    drive.fail_next({"POST", "/token", 200, "{\"token_type\":\"Bearer\"}", {}});
    EXPECT_EQ(refresh_google_token(account()).error().detail,
              "No access_token returned from Google.");

    GoogleClientSettings unset = settings();
    // One missing value is enough to fail, and it does so before any request: the count of 3 below
    // comes from the three renewals above.
    unset.client_secret.reset();
    auto bare = google_drive_http_client("a@example.com", "rt-1", unset);
    const CoreError missing = refresh_google_token(*bare).error();
    EXPECT_EQ(missing.kind, ErrorKind::NotConfigured);
    EXPECT_TRUE(missing.detail.starts_with("Google Drive is not configured in this build"));
    EXPECT_EQ(drive.count("POST", "/token"), 3u);
}

TEST(GdriveErrors, FailedAnswersMapByTheFirstMatchingRule) {
    const std::string full =
        "Your Google Drive is full. Free up space or upgrade your storage, then sync again.";
    const std::string expired(kDriveExpired);
    struct Case {
        // The HTTP status, the seconds the service asked to wait, if it gave any, the answer's
        // body, and the expected error.
        std::uint16_t status;
        std::optional<std::uint64_t> retry;
        std::string body;
        CoreError want;
    };
    // The overlaps show the order. A full drive wins over the 401 that came with it, and a 401
    // stays a sign-in error even with a wait time. A 503 counts as rate limiting only when it
    // names a wait: with 30 it does, without one it becomes the general status error. A 403 needs
    // a known reason in its body, and with no wait time the message leaves out "retry after".
    for (const Case& c : {
             Case{403,
                  {},
                  "{\"reason\":\"storageQuotaExceeded\"}",
                  {ErrorKind::QuotaExceeded, full}},
             Case{401, {}, "storageQuotaExceeded", {ErrorKind::QuotaExceeded, full}},
             Case{401, 5, "", {ErrorKind::AuthRequired, expired}},
             Case{507, {}, "", {ErrorKind::QuotaExceeded, full}},
             Case{400, {}, "INVALID_GRANT", {ErrorKind::AuthRequired, expired}},
             Case{503,
                  30,
                  "",
                  {ErrorKind::RateLimited,
                   "Google Drive is rate limiting requests; retry after 30s"}},
             Case{403,
                  {},
                  "userRateLimitExceeded",
                  {ErrorKind::RateLimited, "Google Drive is rate limiting requests"}},
             Case{429,
                  7,
                  "",
                  {ErrorKind::RateLimited,
                   "Google Drive is rate limiting requests; retry after 7s"}},
             Case{404, {}, "x", {ErrorKind::NotFound, "Ctx: not found on Google Drive"}},
             Case{503, {}, "Busy", sync_status_error("Ctx (503): Busy", 503)},
             Case{500, {}, "", sync_status_error("Ctx (500): ", 500)},
         })
        EXPECT_EQ(drive_error_message(c.status, c.retry, c.body, "Ctx"), c.want)
            << c.status << " " << c.body;
}

TEST(GdriveSettings, FileAndVariablesGiveTheValuesAndPlainHttpIsRefused) {
    TempFolder config;
    korvane::testing::write_file(config / "google-drive.json",
                                 R"({"clientId":"file-id","apiUrl":"https://drive.example/"})");
    ScopedEnv secret("KORVANE_GOOGLE_CLIENT_SECRET", "env-secret");
    // std::nullopt keeps the variable unset, so a value from the developer's own environment
    // cannot hide the one in the file.
    ScopedEnv id("KORVANE_GOOGLE_CLIENT_ID", std::nullopt);
    ScopedEnv token("KORVANE_GOOGLE_TOKEN_URL", "http://127.0.0.1:9/");
    ScopedEnv api("KORVANE_GOOGLE_API_URL", std::nullopt);

    cloud::set_cloud_e2e_build(true);
    // The token address is plain http on loopback, so this read succeeds only while the switch is
    // on.
    auto read = read_google_settings(config.path());
    cloud::set_cloud_e2e_build(false);
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->client_id, "file-id");
    EXPECT_EQ(read->client_secret, "env-secret");
    // The trailing slash of the configured address is dropped, so paths can be appended directly.
    // The upload address was set nowhere and falls back to Google's.
    EXPECT_EQ(read->api_base, "https://drive.example");
    EXPECT_EQ(read->token_base, "http://127.0.0.1:9");
    EXPECT_EQ(read->upload_base, "https://www.googleapis.com");

    // Loopback http only in the end-to-end build; any other plain address never.
    auto outside = read_google_settings(config.path());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, ErrorKind::Validation);
    // The message names the setting by its key in the file, even though this value came from a
    // variable.
    EXPECT_NE(outside.error().detail.find("\"tokenUrl\""), std::string::npos);
    // Replaces the loopback address with a remote one. The switch is on for the read below, so the
    // refusal is due to the host alone.
    ScopedEnv remote("KORVANE_GOOGLE_TOKEN_URL", "http://drive.example");
    cloud::set_cloud_e2e_build(true);
    EXPECT_FALSE(read_google_settings(config.path()));
    cloud::set_cloud_e2e_build(false);

    const CoreError none = google_client_values(GoogleClientSettings{}).error();
    EXPECT_EQ(none.kind, ErrorKind::NotConfigured);
    EXPECT_EQ(none.detail,
              "Google Drive is not configured in this build; to use a Google app of your own, set "
              "\"clientId\" and \"clientSecret\" in google-drive.json in the application's config "
              "folder.");
}

// The build's client is the default; a user's own app in the file takes its place, and the
// variables of the tests come last.
TEST(GdriveSettings, TheBuildsClientUnlessTheFileOrTheVariablesNameAnother) {
    TempFolder config;
    // Both variables are cleared first, because they would win over the file and the built-in
    // client.
    ScopedEnv id("KORVANE_GOOGLE_CLIENT_ID", std::nullopt);
    ScopedEnv secret("KORVANE_GOOGLE_CLIENT_SECRET", std::nullopt);
    const GoogleClientValues built{"built-id", "built-secret"};
    // No settings file exists yet, and that is not an error: the built-in pair is used as it is.
    auto read = read_google_settings(config.path(), built).value();
    EXPECT_EQ(google_client_values(read).value().id, "built-id");
    EXPECT_EQ(google_client_values(read).value().secret, "built-secret");
    // With neither a file nor a built-in client the id stays unset, which google_client_values can
    // then report as not configured.
    EXPECT_EQ(read_google_settings(config.path(), std::nullopt).value().client_id, std::nullopt);

    korvane::testing::write_file(config / "google-drive.json",
                                 R"({"clientId":"own-id","clientSecret":"own-secret"})");
    // Read again because the earlier result is a snapshot; the new file is seen only by a new
    // call.
    read = read_google_settings(config.path(), built).value();
    EXPECT_EQ(read.client_id, "own-id");
    EXPECT_EQ(read.client_secret, "own-secret");
    ScopedEnv test_id("KORVANE_GOOGLE_CLIENT_ID", "test-id");
    EXPECT_EQ(read_google_settings(config.path(), built).value().client_id, "test-id");
}

}  // namespace
}  // namespace korvane::sync
