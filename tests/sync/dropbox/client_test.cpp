// The stored Dropbox token forms, the settings that say where Dropbox is, and renewing the
// access token against the stand-in service.
#include "sync/providers/dropbox/client.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/dropbox_server.hpp"
#include "os/credentials.hpp"
#include "support/temp_folder.hpp"
#include "sync/dropbox/dropbox_fixture.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;
using korvane::testing::FakeDropbox;
using testing::settings_for;

// Turns a fixed RFC 3339 text into an instant. The result is unwrapped unchecked, so pass
// well-formed text.
Timestamp at(std::string_view text) {
    return parse_rfc3339(text).value();
}

TEST(DropboxTokens, StoredFormsRoundTripAndOlderFormsStillRead) {
    // Absent fields are written as null, not left out, and the text is compared whole, so key
    // order counts too.
    const DropboxTokenData refresh_only{"r1", std::nullopt, std::nullopt};
    EXPECT_EQ(serialize_dropbox_token_data(refresh_only).value(),
              R"({"refresh_token":"r1","access_token":null,"expires_at":null})");
    // Half a second, ".5", is written back as ".500Z": the stored form carries three digits of
    // milliseconds.
    const DropboxTokenData access_only{std::nullopt, "sl.x", at("2026-03-01T08:00:00.5Z")};
    EXPECT_EQ(
        serialize_dropbox_token_data(access_only).value(),
        R"({"refresh_token":null,"access_token":"sl.x","expires_at":"2026-03-01T08:00:00.500Z"})");

    // An expected nullopt means the text is refused. The first case has outer spaces, an unknown
    // key and no refresh token; its 10:00 at +02:00 is 08:00 UTC. The older form is an array of
    // refresh token, access token and expiry, in that order, and an array of two is refused. So
    // are a repeated key, a number where text belongs, text after the object and a bare token.
    const std::pair<std::string_view, std::optional<DropboxTokenData>> cases[] = {
        {R"( {"expires_at":"2026-03-01T10:00:00+02:00","access_token":"a","x":1} )",
         DropboxTokenData{std::nullopt, "a", at("2026-03-01T08:00:00Z")}},
        {R"(["r",null,null])", DropboxTokenData{"r", {}, {}}},
        {R"({"refresh_token":"a","refresh_token":"b"})", std::nullopt},
        {R"({"refresh_token":5})", std::nullopt},
        {R"(["r",null])", std::nullopt},
        {R"({"refresh_token":"r"} x)", std::nullopt},
        {"sl.bare", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_dropbox_token_data(text), expected) << text;
}

// Installs an in-memory credential store for each test and takes it out again afterwards, so one
// test's tokens are not there for the next. The fake service and the clock are fresh for each test
// as well.
class DropboxClientTest : public ::testing::Test {
  protected:
    void SetUp() override { os::set_credential_backend_for_testing(store); }
    void TearDown() override { os::set_credential_backend_for_testing(nullptr); }

    // Goes through the credential store as the app does: writes the text under ann's account, then
    // loads it back with the fake's addresses. The account is fixed, so a second call in one test
    // replaces what the first stored.
    DropboxClient load(std::string_view stored) {
        EXPECT_TRUE(os::credential_write(os::CredentialKind::Dropbox, "ann@example.com", stored));
        return load_dropbox_tokens("ann@example.com", settings_for(fake), clock).value();
    }

    std::shared_ptr<os::MemorySecretBackend> store = std::make_shared<os::MemorySecretBackend>();
    FakeDropbox fake;
    // Time moves when a test calls advance(), which is what lets expiries be compared for exact
    // equality.
    ManualClock clock{at("2026-03-01T08:00:00Z")};
};

TEST_F(DropboxClientTest, LoadingTellsTheFormsApart) {
    // Nothing has been stored for bob, and the message names the account that is missing.
    EXPECT_EQ(
        load_dropbox_tokens("bob@example.com", settings_for(fake), clock).error().detail,
        "No Dropbox credentials found for bob@example.com. Please sign in again in Settings.");

    // A bare text that begins with "sl." is an access token. Its real end is unknown, so it is
    // given three hours from the moment of loading.
    const DropboxClient bare_access = load("sl.short-lived");
    EXPECT_FALSE(bare_access.refresh_token);
    EXPECT_EQ(bare_access.token->token->expires_at, clock.now() + 3h);
    // The prefix test minds case: "SL.upper" is taken for a refresh token.
    EXPECT_EQ(load("SL.upper").refresh_token, "SL.upper");
    // JSON that the parser refuses, here for its repeated key, is no loading error: the whole text
    // becomes the refresh token.
    EXPECT_EQ(load(R"({"refresh_token":"a","refresh_token":"b"})").refresh_token,
              R"({"refresh_token":"a","refresh_token":"b"})");
    // Parsed JSON with an access token but no expires_at gets the same three hours as a bare one.
    const DropboxClient stored = load(R"({"refresh_token":null,"access_token":"tok"})");
    EXPECT_EQ(stored.token->token->expires_at, clock.now() + 3h);
    EXPECT_TRUE(fake.requests().empty());  // nothing is sent while loading

    // With no refresh token the access token serves until 60 seconds before its end.
    clock.advance(3h - 61s);
    // 61 seconds are left here, one more than the margin, so the stored token is returned as it
    // is.
    EXPECT_EQ(refresh_dropbox_token(stored).value(), "tok");
    // Now exactly 60 seconds are left, which already counts as expired.
    clock.advance(1s);
    EXPECT_EQ(refresh_dropbox_token(stored).error().detail,
              "Dropbox access token has expired and no refresh token is stored. Please sign in "
              "again in Settings.");
}

TEST_F(DropboxClientTest, RenewsWithTheExactFormAndKeepsTheNewToken) {
    // The slash and the plus sign must be percent-encoded in the form body; a raw plus would be
    // read there as a space.
    fake.add_refresh_token("r/1+");
    fake.set_token_lifetime(100);
    const DropboxClient client =
        load(R"({"refresh_token":"r/1+","access_token":null,"expires_at":null})");
    const std::string first = refresh_dropbox_token(client).value();
    const auto requests = fake.requests();
    // An assertion that ends the test, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    // The recorded path carries the fake's "/api" prefix, while count() and fail_next() are given
    // the path without it.
    EXPECT_EQ(requests[0].path, "/api/oauth2/token");
    EXPECT_EQ(requests[0].body,
              "grant_type=refresh_token&client_id=" + fake.app_key() + "&refresh_token=r%2F1%2B");
    // The app identifies itself by client_id in the body alone; no authorization header goes with
    // a renewal.
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);

    // 100 s of life: used while more than 60 s are left (40 s from now exactly is too late).
    clock.advance(39s);
    // 100 - 39 leaves 61 seconds, so the cached token is handed out again.
    EXPECT_EQ(refresh_dropbox_token(client).value(), first);
    // 100 - 40 leaves exactly 60 seconds, so the next call renews and gets a different token.
    clock.advance(1s);
    EXPECT_NE(refresh_dropbox_token(client).value(), first);
    EXPECT_EQ(fake.count("/oauth2/token"), 2u);

    // The clock has not moved since the last renewal, so that token still has its full 100
    // seconds. Invalidating it is what forces the third request.
    invalidate_dropbox_token(client);
    EXPECT_TRUE(refresh_dropbox_token(client));
    EXPECT_EQ(fake.count("/oauth2/token"), 3u);
}

// Copies of a client share one token state. Were it held per copy, or not guarded while a renewal
// runs, the twenty calls could send up to twenty requests.
TEST_F(DropboxClientTest, ConcurrentCallsWithADueTokenRenewOnce) {
    fake.add_refresh_token("r1");
    const DropboxClient client =
        load(R"({"refresh_token":"r1","access_token":null,"expires_at":null})");
    std::vector<std::future<Result<std::string>>> calls;
    // std::launch::async gives each call its own thread. A deferred call would run inside get(),
    // one after another, and would not test the overlap.
    for (int i = 0; i < 20; ++i)
        calls.push_back(std::async(std::launch::async,
                                   [copy = client] { return refresh_dropbox_token(copy); }));
    // Equal tokens collapse in the set, so a size of one proves that all callers got the same
    // token.
    std::set<std::string> tokens;
    for (auto& call : calls) tokens.insert(call.get().value());
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(fake.count("/oauth2/token"), 1u);
}

TEST_F(DropboxClientTest, RenewalFailures) {
    // Without the "sl." prefix the text loads as a refresh token, one the fake does not know. That
    // refusal becomes AuthRequired, which asks for a new connection.
    const DropboxClient client = load("unknown-refresh");
    EXPECT_EQ(
        refresh_dropbox_token(client).error(),
        (CoreError{ErrorKind::AuthRequired,
                   "Dropbox could not renew your sign-in. Reconnect Dropbox in Settings.", 0}));
    // The planned answer replaces the next matching one. A failed renewal is not remembered: each
    // call below sends a new request and reports its own error.
    fake.fail_next({"/oauth2/token", 500, "down", std::nullopt});
    EXPECT_EQ(refresh_dropbox_token(client).error().detail,
              "Dropbox token refresh failed (500): down");
    // Valid JSON that is not an object is treated like an object without an access token.
    fake.fail_next({"/oauth2/token", 200, R"(["not","an","object"])", std::nullopt});
    EXPECT_EQ(refresh_dropbox_token(client).error().detail, "No access_token returned by Dropbox.");
    // The answer is cut off in the middle of a token. Unlike the 500 case above, the error must
    // not quote the body, since error text could carry a live token with it.
    fake.fail_next({"/oauth2/token", 200, "{\"access_token\":\"secret-tok", std::nullopt});
    const std::string text = refresh_dropbox_token(client).error().detail;
    EXPECT_TRUE(text.starts_with("Failed to parse token JSON response: ")) << text;
    EXPECT_EQ(text.find("secret-tok"), std::string::npos);

    // Building a client without an app key works; the lack is reported at renewal, and the message
    // names the settings file to edit.
    DropboxSettings no_key = settings_for(fake);
    no_key.app_key.clear();
    no_key.file = "/cfg/dropbox.json";
    auto keyless = build_dropbox_provider("a", "r", std::nullopt, no_key, clock).value();
    EXPECT_EQ(refresh_dropbox_token(keyless).error(),
              (CoreError{ErrorKind::NotConfigured,
                         "Dropbox is not configured in this build; to use a Dropbox app of your "
                         "own, put its app key as \"appKey\" in /cfg/dropbox.json.",
                         0}));
}

TEST_F(DropboxClientTest, TokenLifetimes) {
    // Whole numbers pass through, negative ones included. A fraction, a text, a missing field or a
    // number too large for a signed 64-bit integer gives the default of 14400 seconds, four hours.
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {R"({"expires_in":3600})", 3600},
        {R"({"expires_in":-5})", -5},
        {R"({"expires_in":3.5})", 14400},
        {R"({"expires_in":"60"})", 14400},
        {R"({})", 14400},
        {R"({"expires_in":18446744073709551615})", 14400},
    };
    for (const auto& [text, secs] : cases)
        EXPECT_EQ(token_lifetime_secs(*json::parse(text)), secs) << text;
    // A lifetime at the edge of the 64-bit range does not overflow the instant.
    EXPECT_GT(expiry_after(clock.now(), INT64_MAX), clock.now());
    // The lower edge must stay in the past; if it wrapped round, a long-expired token would look
    // valid.
    EXPECT_LT(expiry_after(clock.now(), INT64_MIN), clock.now());
}

TEST(DropboxSettingsFile, ReadsTheFileAndRefusesPlainHttp) {
    korvane::testing::TempFolder dir;
    // With no file in the folder the public Dropbox address applies.
    EXPECT_EQ(read_dropbox_settings(dir.path(), false).value().api_base,
              "https://api.dropboxapi.com");
    korvane::testing::write_file(dir.path() / "dropbox.json",
                                 R"({"appKey":" k1 ","apiUrl":"https://api.example.test/"})");
    // Spaces round the key and the slash at the end of the address are dropped.
    const auto read = read_dropbox_settings(dir.path(), false).value();
    EXPECT_EQ(read.app_key, "k1");
    EXPECT_EQ(read.api_base, "https://api.example.test");

    korvane::testing::write_file(dir.path() / "dropbox.json",
                                 R"({"contentUrl":"http://127.0.0.1:9"})");
    EXPECT_EQ(read_dropbox_settings(dir.path(), false).error().kind, ErrorKind::Validation);
    // Loopback http is for the end-to-end build only, and never another host.
    EXPECT_TRUE(read_dropbox_settings(dir.path(), true));
    korvane::testing::write_file(dir.path() / "dropbox.json", R"({"authUrl":"http://evil.test"})");
    // The message names the setting at fault, as the file can hold several addresses.
    EXPECT_EQ(read_dropbox_settings(dir.path(), true).error().detail,
              "The Dropbox setting \"authUrl\" must be an https address.");
    // Valid JSON that is not an object is an error; it does not fall back to the defaults as a
    // missing file does.
    korvane::testing::write_file(dir.path() / "dropbox.json", "[1]");
    EXPECT_EQ(read_dropbox_settings(dir.path(), false).error().kind, ErrorKind::Validation);
}

// The build's app key is the default; a user's own key in the file takes its place.
TEST(DropboxSettingsFile, TheBuildsAppKeyUnlessTheFileNamesAnother) {
    korvane::testing::TempFolder dir;
    EXPECT_EQ(read_dropbox_settings(dir.path(), false, "builtkey").value().app_key, "builtkey");
    // Without any settings folder the built-in key still applies.
    EXPECT_EQ(read_dropbox_settings(std::nullopt, false, "builtkey").value().app_key, "builtkey");
    // Reading succeeds with an empty key; it is the separate require step that refuses it.
    EXPECT_FALSE(require_dropbox_app_key(read_dropbox_settings(dir.path(), false, "").value()));
    // A key of spaces is empty once trimmed, so it counts as not given and leaves the built-in one
    // in place.
    korvane::testing::write_file(dir.path() / "dropbox.json", R"({"appKey":"  "})");
    EXPECT_EQ(read_dropbox_settings(dir.path(), false, "builtkey").value().app_key, "builtkey");
    korvane::testing::write_file(dir.path() / "dropbox.json", R"({"appKey":"ownkey"})");
    EXPECT_EQ(read_dropbox_settings(dir.path(), false, "builtkey").value().app_key, "ownkey");
}

}  // namespace
}  // namespace korvane::sync
