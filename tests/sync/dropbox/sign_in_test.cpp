// Signing in to Dropbox end to end: the browser (a stand-in that follows the authorisation
// page's redirect) brings the code to the loopback listener, the code is exchanged with the
// PKCE verifier at the stand-in service, and the tokens land under the account's e-mail.
#include "sync/providers/dropbox/sign_in.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/dropbox_server.hpp"
#include "os/credentials.hpp"
#include "sync/dropbox/dropbox_fixture.hpp"
#include "sync/providers/dropbox/client.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;
using korvane::testing::FakeDropbox;

TEST(DropboxSignInForms, AuthorizeAddressAndExchangeBody) {
    DropboxSettings settings;
    settings.app_key = "abcdefgh1234567";
    // Verifier, challenge and state, in this order. The verifier must not appear in the
    // authorisation address, which carries just the challenge and the state.
    const PkceValues pkce{"v", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                          "0f8fad5b-d9cb-469f-a165-70867728950e"};
    // The redirect address is percent-encoded as a query value. The "offline" access type is what
    // asks Dropbox for a refresh token beside the short-lived access token.
    EXPECT_EQ(dropbox_authorize_url(settings, "http://127.0.0.1:50123", pkce),
              "https://www.dropbox.com/oauth2/authorize?client_id=abcdefgh1234567"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123&response_type=code"
              "&token_access_type=offline&state=0f8fad5b-d9cb-469f-a165-70867728950e"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256");
    // This is where the verifier is sent. The code's special characters are encoded, so "a+b="
    // becomes "a%2Bb%3D", and the redirect address must be the one used for authorising.
    EXPECT_EQ(dropbox_code_exchange_body("abcdefgh1234567", "a+b=", "ver", "http://127.0.0.1:5"),
              "grant_type=authorization_code&client_id=abcdefgh1234567&code=a%2Bb%3D"
              "&code_verifier=ver&redirect_uri=http%3A%2F%2F127.0.0.1%3A5");
}

// Gives each test an empty credential store, a fake service, a clock and a browser that runs on
// its own thread. env() ties them together into what the sign-in functions take.
class DropboxSignIn : public ::testing::Test {
  protected:
    void SetUp() override { os::set_credential_backend_for_testing(store); }
    // Waits for the browser thread while the fake and the store are still in place. The future is
    // not valid if no browser was opened or a test already took its result with get().
    void TearDown() override {
        if (browser.valid()) browser.wait();
        os::set_credential_backend_for_testing(nullptr);
    }

    // The result points at this fixture's clock and its callback captures `this`, so it must not
    // outlive the test. `limit` bounds the whole sign-in.
    DropboxSignInEnv env(std::chrono::milliseconds limit = 20s) {
        DropboxSignInEnv e;
        e.settings = testing::settings_for(fake);
        e.limits.total = limit;
        e.clock = &clock;
        // Returns at once and follows the page on another thread, because the sign-in has to go on
        // and wait at its listener for the redirect. The address is captured by value, as the
        // caller's string may be gone by then.
        e.open_browser = [this](const std::string& url) -> Status {
            opened = url;
            browser = std::async(std::launch::async,
                                 [url] { return korvane::testing::follow_dropbox_consent(url); });
            return {};
        };
        return e;
    }
    // Gives nullopt when nothing is stored for the account.
    std::optional<std::string> stored(std::string_view email) {
        return os::credential_read(os::CredentialKind::Dropbox, email).value();
    }

    std::shared_ptr<os::MemorySecretBackend> store = std::make_shared<os::MemorySecretBackend>();
    FakeDropbox fake;
    ManualClock clock{parse_rfc3339("2026-03-01T08:00:00Z").value()};
    std::string opened;
    // Declared last and so destroyed first: a future from std::async waits for its thread, and
    // that thread still needs the fake.
    std::future<int> browser;
};

TEST_F(DropboxSignIn, TheBrowsersRedirectEndsInStoredTokens) {
    fake.set_account_email("Ann@Example.com");
    // The account's e-mail comes back with its capitals as the service gave them.
    EXPECT_EQ(oauth_sign_in_dropbox(env()).value(), "Ann@Example.com");
    // The status of the page that the loopback listener showed the browser.
    EXPECT_EQ(browser.get(), 200);
    EXPECT_TRUE(opened.starts_with(fake.auth_base() + "/oauth2/authorize?client_id="));
    // The stand-in service checked the verifier against the challenge and the redirect address.
    const auto token_request = fake.requests()[1];
    // The request at index 1: the visit to the authorisation page comes first and the exchange
    // after it.
    EXPECT_EQ(token_request.path, "/api/oauth2/token");
    EXPECT_TRUE(token_request.body.starts_with(
        "grant_type=authorization_code&client_id=" + fake.app_key() + "&code=code-"));
    // The code ends in "+=/", characters that would be damaged if they went into the form
    // unencoded.
    EXPECT_NE(token_request.body.find("%2B%3D%2F&code_verifier="), std::string::npos);
    EXPECT_NE(token_request.body.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"),
              std::string::npos);
    // With a refresh token at hand the access token is not stored, as a new one can be fetched.
    const auto data = parse_dropbox_token_data(*stored("Ann@Example.com")).value();
    EXPECT_TRUE(data.refresh_token);
    EXPECT_FALSE(data.access_token);
    // Success clears the pending attempt, so its verifier cannot be used again.
    EXPECT_FALSE(pending_dropbox_auth_snapshot());
    // The stored refresh token works for the provider.
    auto client = load_dropbox_tokens("Ann@Example.com", env().settings, clock).value();
    EXPECT_TRUE(refresh_dropbox_token(client));
}

TEST_F(DropboxSignIn, WithoutARefreshTokenTheAccessTokenIsStoredWithItsExpiry) {
    // Makes the exchange answer with an access token alone, which then has to be stored itself.
    fake.set_issue_refresh_token(false);
    fake.set_token_lifetime(600);
    ASSERT_TRUE(oauth_sign_in_dropbox(env()));
    const auto data = parse_dropbox_token_data(*stored("ann@example.com")).value();
    EXPECT_FALSE(data.refresh_token);
    EXPECT_TRUE(data.access_token->starts_with("sl."));
    // The 600 seconds count from the sign-in's clock, which stands still here.
    EXPECT_EQ(data.expires_at, clock.now() + 600s);
}

TEST_F(DropboxSignIn, DeclinedOrMismatchedRedirectsStoreNothing) {
    fake.set_consent(FakeDropbox::Consent::Deny);
    // A refusal at the consent page ends the sign-in at once, with its own message and not as a
    // time-out.
    EXPECT_EQ(oauth_sign_in_dropbox(env()).error(),
              (CoreError{ErrorKind::Sync, "Dropbox sign-in was cancelled.", 0}));
    EXPECT_EQ(browser.get(), 200);

    // A redirect with the wrong state or an empty code gets a 400 page and does not end the
    // attempt: the listener waits on until the limit. Three seconds keep that wait short.
    for (auto consent : {FakeDropbox::Consent::WrongState, FakeDropbox::Consent::EmptyCode}) {
        fake.set_consent(consent);
        EXPECT_EQ(oauth_sign_in_dropbox(env(3s)).error(),
                  (CoreError{ErrorKind::Sync, "Dropbox sign-in timed out. Please try again.", 0}));
        // Taking the result also leaves the future empty before the next round puts a new one in.
        EXPECT_EQ(browser.get(), 400);
    }
    EXPECT_TRUE(store->entries().empty());
    // The last attempt's values stay for a pasted code.
    EXPECT_TRUE(pending_dropbox_auth_snapshot());
}

// The browser reached Dropbox but not the listener: the user copies the address it was sent to.
TEST_F(DropboxSignIn, APastedAddressOrCodeCompletesThePendingAttemptAndAWrongPasteKeepsIt) {
    // Expected once no attempt is pending any more.
    constexpr std::string_view kNoPending =
        "That code was already used, or the connection was restarted. Click Connect Dropbox "
        "again to get a new code.";
    std::string address;
    // No redirect will reach the listener in this test, so a short limit ends the wait.
    DropboxSignInEnv start = env(300ms);
    // Works out the address that consent would send the browser to, but does not visit it.
    start.open_browser = [&](const std::string& url) -> Status {
        address = korvane::testing::dropbox_consent_address(url);
        return {};
    };
    // Fails by time-out, which leaves the verifier and the state pending for a paste.
    ASSERT_FALSE(oauth_sign_in_dropbox(start));
    ASSERT_NE(address.find("?code="), std::string::npos) << address;
    // The state is the last part of the address, so this tail runs to its end. The refused
    // addresses below use it to count as belonging to this attempt.
    const std::string state = address.substr(address.find("&state="));

    // Each text fails at a different step: nothing but blanks, an error sent by Dropbox, an
    // address without a code, a state that no longer matches because "x" was added to its end, and
    // a bare text that is tried as a code and refused by the service.
    const std::pair<std::string, std::string> refused[] = {
        {" \n", "Please provide an authorization code or token."},
        {"http://127.0.0.1:1/?error=access_denied&error_description=denied" + state,
         "Dropbox did not allow the connection: denied"},
        {"http://127.0.0.1:1/" + state,
         "That address has no authorization code in it. Paste the code Dropbox showed you, or the "
         "whole address of the page Dropbox sent you to after you allowed the connection."},
        {address + "x",
         "That address is from an earlier Dropbox sign-in. Paste the address of the latest one, "
         "or click Connect Dropbox again."},
        {"not-a-code",
         "The authorization code has expired or was already used. Please click 'Sign in with "
         "Dropbox' to connect automatically in one click."},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_EQ(finish_dropbox_sign_in(env(), text).error().detail, message) << text;
        // A wrong paste must not use up the attempt, or the correct address below would be refused
        // too.
        EXPECT_TRUE(pending_dropbox_auth_snapshot()) << text;
    }
    EXPECT_TRUE(store->entries().empty());

    // The whole address, as copied from the browser, gives its decoded code.
    EXPECT_EQ(finish_dropbox_sign_in(env(), "  " + address + "\n").value(), "ann@example.com");
    EXPECT_TRUE(parse_dropbox_token_data(*stored("ann@example.com")).value().refresh_token);
    EXPECT_FALSE(pending_dropbox_auth_snapshot());
    // The same address a second time finds no pending attempt, since the first use cleared it.
    EXPECT_EQ(finish_dropbox_sign_in(env(), address).error().detail, kNoPending);
}

TEST_F(DropboxSignIn, APastedAccessTokenIsKeptForThreeHours) {
    // This first sign-in serves to get an access token that the fake will accept when pasted.
    fake.set_issue_refresh_token(false);
    ASSERT_TRUE(oauth_sign_in_dropbox(env()));
    const std::string token =
        *parse_dropbox_token_data(*stored("ann@example.com")).value().access_token;
    // Removed so that the entry read below can come from nothing but the paste.
    ASSERT_TRUE(os::credential_delete(os::CredentialKind::Dropbox, "ann@example.com"));
    // The spaces round the token are dropped. The sign-in above left no attempt pending, so a
    // pasted token does not need one, unlike a pasted code.
    EXPECT_EQ(finish_dropbox_sign_in(env(), " " + token + " ").value(), "ann@example.com");
    const auto data = parse_dropbox_token_data(*stored("ann@example.com")).value();
    EXPECT_EQ(data.access_token, token);
    // A pasted token does not tell its end, so it gets three hours, as a bare stored one does when
    // loaded.
    EXPECT_EQ(data.expires_at, clock.now() + 3h);
}

TEST_F(DropboxSignIn, AFailedExchangeKeepsThePendingAttemptAndAMissingKeyIsReported) {
    fake.fail_next({"/oauth2/token", 500, "try later", std::nullopt});
    EXPECT_EQ(oauth_sign_in_dropbox(env()).error().detail,
              "Dropbox token exchange failed: try later");
    // The service failed without settling the code, so the attempt is kept for another try.
    EXPECT_TRUE(pending_dropbox_auth_snapshot());
    fake.fail_next({"/oauth2/token", 200, R"({"token_type":"bearer"})", std::nullopt});
    // Lets the browser thread of the first attempt finish before the second one replaces its
    // future.
    if (browser.valid()) browser.wait();
    EXPECT_EQ(oauth_sign_in_dropbox(env()).error().detail, "No access_token returned by Dropbox.");
    // Here the service did answer the exchange, though without a token, and that ends the attempt,
    // in contrast to the 500 above.
    EXPECT_FALSE(pending_dropbox_auth_snapshot());

    // A pasted code whose exchange cannot reach Dropbox says so; the attempt stays for a retry.
    DropboxSignInEnv start = env(300ms);
    // Opens nothing, so the sign-in times out and leaves a fresh attempt pending.
    start.open_browser = [](const std::string&) -> Status { return {}; };
    ASSERT_FALSE(oauth_sign_in_dropbox(start));
    DropboxSignInEnv unreachable = env();
    unreachable.settings.api_base = "http://127.0.0.1:1";  // nothing listens on port 1
    // A query with a code and no state is accepted as a paste and gets as far as the exchange,
    // which then cannot connect.
    const CoreError failed = finish_dropbox_sign_in(unreachable, "?code=abc").error();
    EXPECT_EQ(failed.kind, ErrorKind::Sync);
    EXPECT_TRUE(failed.detail.starts_with("Failed to exchange Dropbox authorization code: "))
        << failed.detail;
    EXPECT_TRUE(pending_dropbox_auth_snapshot());

    DropboxSignInEnv keyless = env();
    keyless.settings.app_key.clear();
    // A missing app key has its own error kind, so it can be told apart from a failed sign-in.
    EXPECT_EQ(oauth_sign_in_dropbox(keyless).error().kind, ErrorKind::NotConfigured);
    // None of the failures in this test may leave a credential behind.
    EXPECT_TRUE(store->entries().empty());
}

}  // namespace
}  // namespace korvane::sync
