// The Google steps of the Drive sign-in against the fake's token and user-info endpoints.
#include "sync/providers/gdrive/sign_in.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <map>
#include <thread>

#include "os/credentials.hpp"
#include "sync/gdrive/gdrive_fixture.hpp"

namespace korvane::sync {
namespace {

using testing::GdriveFake;

// The two values belong together: the challenge is the SHA-256 of the verifier in base64url
// without padding. Changing one without the other makes the token endpoint refuse the exchange.
constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";  // RFC 7636

class GdriveSignIn : public GdriveFake {
  protected:
    // The base fixture goes first because the fake drive belongs to it. The registered code is
    // good only together with this challenge and this redirect address. The slash in "code/1" is
    // there to show up as %2F wherever the code is sent in a form.
    void SetUp() override {
        GdriveFake::SetUp();
        backend = std::make_shared<os::MemorySecretBackend>();
        os::set_credential_backend_for_testing(backend);
        drive.add_auth_code("code/1", std::string(kChallenge), redirect, "rt-new");
    }
    // Undone in the reverse order of SetUp: the credential store first, then the fake.
    void TearDown() override {
        os::set_credential_backend_for_testing(nullptr);
        GdriveFake::TearDown();
    }
    std::shared_ptr<os::MemorySecretBackend> backend;
    // Initialised with the object, so SetUp can already use it. Nothing has to listen on the port,
    // since the tests of this fixture pass the code on by hand.
    const std::string redirect = google_redirect_address(49731);
};

TEST_F(GdriveSignIn, TheConsentAddressCarriesTheEncodedValuesInOrder) {
    auto url =
        google_auth_url(settings(), redirect, "3f2c0e7a-0000-4000-8000-000000000001", kChallenge);
    ASSERT_TRUE(url);
    // The whole address is compared, so a parameter that moves, goes missing or is encoded
    // differently fails the test.
    EXPECT_EQ(*url,
              drive.base_url() +
                  "/o/oauth2/v2/auth?client_id=test-client.apps.example"
                  "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49731&response_type=code"
                  "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file%20https%3A%2F%2F"
                  "www.googleapis.com%2Fauth%2Fuserinfo.email%20openid"
                  "&state=3f2c0e7a-0000-4000-8000-000000000001"
                  "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                  "&code_challenge_method=S256&access_type=offline&prompt=consent");
    // The two scope addresses have 42 and 46 characters and openid has 6; with the two spaces
    // between them that is 96.
    EXPECT_EQ(kGoogleScopes.size(), 96u);
    // Settings without client values are refused before an address is built, so no browser is sent
    // to a page with an empty client id.
    EXPECT_EQ(google_auth_url(GoogleClientSettings{}, redirect, "s", "c").error().kind,
              ErrorKind::NotConfigured);
}

TEST_F(GdriveSignIn, TheCodeIsExchangedWithItsVerifierAndTheTokenStoredUnderTheEmail) {
    // The capitals show that the address is kept just as Google gives it, both in the result and
    // as the name of the stored credential.
    drive.set_email("Someone@Example.com");
    auto email = finish_google_sign_in(settings(), "code/1", kVerifier, redirect);
    ASSERT_TRUE(email) << email.error().detail;
    EXPECT_EQ(*email, "Someone@Example.com");
    // The exchange is the first request, as the access token it returns is needed to ask for the
    // email.
    EXPECT_EQ(drive.requests()[0].body,
              "client_id=test-client.apps.example&client_secret=test-secret&code=code%2F1"
              "&code_verifier=" +
                  std::string(kVerifier) +
                  "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A49731");
    auto stored = os::credential_read(os::CredentialKind::Google, "Someone@Example.com");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::optional<std::string>("rt-new"));
    // Reads the entry a second time through load_google_tokens, which has to look under the same
    // name that the sign-in stored it with.
    auto loaded = load_google_tokens("Someone@Example.com");
    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded->refresh_token, "rt-new");
}

TEST_F(GdriveSignIn, FailedStepsStoreNothing) {
    // A wrong verifier is refused by the token endpoint; its body is shown, cut at 200.
    auto wrong =
        finish_google_sign_in(settings(), "code/1", "x" + std::string(kVerifier), redirect);
    EXPECT_EQ(wrong.error(),
              (CoreError{ErrorKind::Sync,
                         "Google token exchange failed: {\"error\":\"invalid_grant\"}"}));
    // Both sides of the cut: 500 characters are shortened to 200 with three dots added, while
    // exactly 200 are shown whole and without dots.
    drive.fail_next({"POST", "/token", 400, std::string(500, 'e'), {}});
    EXPECT_EQ(exchange_google_code(settings(), "code/1", kVerifier, redirect).error().detail,
              "Google token exchange failed: " + std::string(200, 'e') + "...");
    drive.fail_next({"POST", "/token", 400, std::string(200, 'e'), {}});
    EXPECT_EQ(exchange_google_code(settings(), "code/1", kVerifier, redirect).error().detail,
              "Google token exchange failed: " + std::string(200, 'e'));
    // A reply with status 200 still fails when either token is missing. The refresh token is what
    // gets stored, and the access token is needed to fetch the email.
    drive.fail_next({"POST", "/token", 200, R"({"access_token":"a"})", {}});
    EXPECT_EQ(exchange_google_code(settings(), "code/1", kVerifier, redirect).error().detail,
              "No refresh token returned by Google.");
    drive.fail_next({"POST", "/token", 200, R"({"refresh_token":"r"})", {}});
    EXPECT_EQ(exchange_google_code(settings(), "code/1", kVerifier, redirect).error().detail,
              "No access token returned by Google.");

    // An empty address and an error reply end in the same message, and the reply's body is not
    // shown in it.
    for (const std::string body : {R"({"email":""})", R"({"error":{"code":401}})"}) {
        drive.fail_next({"GET", "/oauth2/v2/userinfo", 401, body, {}});
        EXPECT_EQ(fetch_google_email(settings(), "a").error(),
                  (CoreError{ErrorKind::Sync, "Could not retrieve Google account email."}))
            << body;
    }
    // Here the status is 200 and only the address is empty. The token is stored under the email,
    // so without one the sign-in must fail and store nothing.
    drive.fail_next({"GET", "/oauth2/v2/userinfo", 200, R"({"email":""})", {}});
    EXPECT_FALSE(finish_google_sign_in(settings(), "code/1", kVerifier, redirect));
    // The store was new and empty in SetUp, so this covers every failed step above at once.
    EXPECT_TRUE(backend->entries().empty());
}

// The consent page as a browser meets it: the fake gives a code for the page's challenge, and the
// browser goes back to the page's redirect address with it and the page's state.
class GdriveBrowserSignIn : public GdriveSignIn {
  protected:
    // Joins before anything else is taken down: the thread may still be talking to the listener,
    // and destroying a joinable std::thread ends the program.
    void TearDown() override {
        if (browser.joinable()) browser.join();
        GdriveSignIn::TearDown();
    }
    // Takes the real sign-in path and replaces only the browser. The 20 seconds keep a broken
    // redirect from hanging the test run.
    GoogleSignInEnv env_with_browser() {
        GoogleSignInEnv env;
        env.settings = settings();
        env.limits.total = std::chrono::seconds(20);
        env.open_browser = [this](const std::string& url) -> Status {
            opened = url;
            std::map<std::string, std::string> query;
            for (auto& [key, value] : parse_query(url.substr(url.find('?') + 1)))
                query[key] = value;
            // The code has to be known to the fake before the redirect delivers it, because the
            // sign-in may exchange it at once.
            drive.add_auth_code("code/2", query["code_challenge"], query["redirect_uri"],
                                "rt-flow");
            // The redirect is made on its own thread so that open_browser returns and the sign-in
            // can go on to wait for it. The address and the state are captured by value, since
            // query is gone once this function returns.
            browser = std::thread([back = query["redirect_uri"], state = query["state"]] {
                httplib::Client listener(back);
                listener.set_read_timeout(5);
                listener.Get("/?state=" + state + "&code=code%2F2");
            });
            return {};
        };
        return env;
    }
    std::thread browser;
    // Keeps the consent address for the tests; as long as it is empty, no browser has been opened.
    std::string opened;
};

TEST_F(GdriveBrowserSignIn, TheConsentInTheBrowserEndsWithTheTokenStoredUnderTheEmail) {
    drive.set_email("someone@example.com");
    auto email = oauth_sign_in_google_drive(env_with_browser());
    ASSERT_TRUE(email) << email.error().detail;
    EXPECT_EQ(*email, "someone@example.com");
    EXPECT_TRUE(opened.starts_with(drive.base_url() + "/o/oauth2/v2/auth?client_id="));
    // The comparison stops before the port, which the test does not know in advance.
    EXPECT_NE(opened.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
    auto stored = os::credential_read(os::CredentialKind::Google, "someone@example.com");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::optional<std::string>("rt-flow"));
}

TEST_F(GdriveBrowserSignIn, MissingClientValuesOrNoRedirectEndTheAttempt) {
    GoogleSignInEnv env = env_with_browser();
    // One missing value is enough, and it has to be noticed before the consent page opens.
    env.settings.client_secret.reset();
    EXPECT_EQ(oauth_sign_in_google_drive(env).error().kind, ErrorKind::NotConfigured);
    EXPECT_TRUE(opened.empty()) << "the consent page opened before the values were checked";

    // A browser that cannot be opened leaves the wait to run to its limit.
    env = env_with_browser();
    // Short, because the test really waits this long. The failure to open the browser is not
    // reported itself: the caller gets the timeout and not the Io error.
    env.limits.total = std::chrono::milliseconds(300);
    env.open_browser = [](const std::string&) -> Status {
        return fail(ErrorKind::Io, "no browser here");
    };
    EXPECT_EQ(oauth_sign_in_google_drive(env).error(),
              (CoreError{ErrorKind::Sync, "Google Drive sign-in timed out. Please try again."}));
    EXPECT_TRUE(backend->entries().empty());
}

}  // namespace
}  // namespace korvane::sync
