/*
 * Drives a cloud session with a manual clock, an in-memory credential store and two callbacks that
 * stand in for the refresh and logout requests, then checks which tokens are sent, kept, rotated
 * and cleared. Clients handed out by the session share one token cell with it, so several tests
 * read the token through an older copy. The last tests cover lock order with real threads and the
 * choice of base URL. Those that switch the end-to-end flag or the environment change state of the
 * whole process and must put it back.
 */
#include "cloud/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloud/api.hpp"
#include "cloud/kdf.hpp"

namespace korvane::cloud {
namespace {

using namespace std::chrono_literals;

// Member order matters: `session` is built last because it takes `store` and `clock`. Both
// callbacks capture `this`, so a fixture must stay where it was created.
struct Fixture {
    MemoryCredentialStore store;
    ManualClock clock{Timestamp{} + 1000s};
    int refreshes = 0;
    int logouts = 0;
    std::vector<std::string> sent;  // refresh tokens presented
    std::optional<CoreError> refresh_error;
    std::string next_refresh = "r2";
    CloudSession session = cloud_session_new(
        store,
        [this](const ApiClient&, const SecretString& token) -> Result<RefreshResponse> {
            // Counted before the error check, so failed attempts use up a number too. The access
            // token is named after the count: the first call yields "a1", the second "a2".
            ++refreshes;
            sent.push_back(token.str());
            if (refresh_error) return fail(*refresh_error);
            return RefreshResponse{"a" + std::to_string(refreshes), next_refresh};
        },
        [this](const ApiClient&) -> Status {
            ++logouts;
            // Logout fails on purpose, so a sign-out that still clears the session proves that the
            // error is ignored.
            return fail(ErrorKind::Network, "logout failed: offline");
        },
        clock);
};

std::string cell(const ApiClient& c) {
    auto t = session_token_snapshot(c);
    return t ? t->str() : "<none>";
}

TEST(CloudSession, CachedTokenIsUsedFor840SecondsThenRenewedAndRotated) {
    Fixture f;
    auto none = session_access_token(f.session);
    EXPECT_EQ(none.error(),
              (CoreError{ErrorKind::AuthRequired, "Please sign in to Korvane Cloud.", 0}));
    // With no refresh token stored the call fails before it reaches the callback.
    EXPECT_EQ(f.refreshes, 0);

    // Only the store is filled, so the first call has no access token and must refresh: "r1" goes
    // out, "a1" comes back and "r2" replaces "r1" in the store.
    ASSERT_TRUE(f.session.store->write(kRefreshKind, "", "r1"));
    auto client = session_access_token(f.session);
    ASSERT_TRUE(client);
    EXPECT_EQ(cell(*client), "a1");
    EXPECT_EQ(f.store.entries().at("cloud:refresh"), "r2");
    const auto epoch = f.session.token_epoch;

    // The token was obtained at 1000 s. At 1839 s it is still served from the cache; one second
    // later its age is 840 s and it is renewed.
    f.clock.advance(839s);
    ASSERT_TRUE(session_access_token(f.session));
    EXPECT_EQ(f.refreshes, 1);
    f.clock.advance(1s);  // the 840th second renews
    f.next_refresh = "r3";
    auto renewed = session_access_token(f.session);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(f.refreshes, 2);
    EXPECT_EQ(f.sent.back(), "r2");
    EXPECT_EQ(f.session.token_epoch, epoch + 1);
    // Every earlier copy of the client shares the cell and sees the new token.
    EXPECT_EQ(cell(*client), "a2");

    // The clock has not moved, so only the forced refresh explains the third request. One renewal
    // uses it up: the next call is answered from the cache again.
    session_force_refresh(f.session);
    ASSERT_TRUE(session_access_token(f.session));
    EXPECT_EQ(f.refreshes, 3);
    ASSERT_TRUE(session_access_token(f.session));
    EXPECT_EQ(f.refreshes, 3);
}

TEST(CloudSession, FailedRenewalLeavesEverythingAsItWas) {
    Fixture f;
    ASSERT_TRUE(session_set_tokens(f.session, SecretString("a0"), SecretString("r1"), "e@x", "u1"));
    // 900 s is past the 840 s lifetime, so each call below tries to renew.
    f.clock.advance(900s);
    f.refresh_error = CoreError{ErrorKind::AuthRequired, "HTTP 401: ", 0};
    const auto epoch = f.session.token_epoch;
    EXPECT_EQ(session_access_token(f.session).error().kind, ErrorKind::AuthRequired);
    EXPECT_EQ(f.session.access_token->str(), "a0");
    EXPECT_EQ(f.store.entries().at("cloud:refresh"), "r1");
    EXPECT_EQ(f.session.token_epoch, epoch);

    f.refresh_error.reset();
    // The refresh itself succeeds here, but its new refresh token is one byte over the limit.
    // Neither half of the new pair may be kept, or the session would hold tokens that do not
    // belong together.
    f.next_refresh = std::string(1025, 'x');
    EXPECT_EQ(session_access_token(f.session).error().detail, "Cloud secret exceeds 1 KiB limit");
    EXPECT_EQ(f.store.entries().at("cloud:refresh"), "r1");
    EXPECT_EQ(f.session.access_token->str(), "a0");

    f.next_refresh = "r9";
    // The callback would now return a valid pair, so this error text can only come from the store.
    f.store.fail_with("keyring locked");
    EXPECT_EQ(session_access_token(f.session).error().detail, "keyring locked");
}

TEST(CloudSession, SignInLimitAndSignOutWhileOffline) {
    Fixture f;
    // The limit includes its end: 1025 bytes are refused with nothing stored, while 1024 bytes are
    // accepted below.
    EXPECT_EQ(session_set_tokens(f.session, SecretString("a"), SecretString(std::string(1025, 'r')),
                                 "e", "u")
                  .error()
                  .detail,
              "Cloud secret exceeds 1 KiB limit");
    EXPECT_FALSE(f.session.access_token);
    EXPECT_TRUE(f.store.entries().empty());
    ASSERT_TRUE(session_set_tokens(f.session, SecretString("a"),
                                   SecretString(std::string(1024, 'r')), "e", "u"));
    EXPECT_EQ(f.session.email, "e");
    EXPECT_EQ(cell(f.session.client), "a");
    // Two more entries show what sign-out removes: this one goes with the refresh token, the pins
    // stay.
    ASSERT_TRUE(f.store.write(kUserSkKind, "", "sk"));
    ASSERT_TRUE(f.store.write(kPinsKind, "", "{}"));

    // A copy taken before sign-out. It shares the token cell, so clearing the session must empty
    // it as well.
    const ApiClient handed_out = f.session.client;
    // The token has to be expired, otherwise logout would get a client from the cache and never
    // meet the refresh error.
    f.clock.advance(1000s);
    f.refresh_error = CoreError{ErrorKind::Sync, "refresh failed: offline", 0};
    api_logout(f.session, std::nullopt);
    EXPECT_EQ(f.logouts, 0);  // no client could be had: no sign-out request
    EXPECT_FALSE(f.session.access_token);
    EXPECT_FALSE(f.session.email);
    EXPECT_EQ(cell(handed_out), "<none>");
    EXPECT_EQ(f.store.entries(), (std::map<std::string, std::string>{{"cloud:pins", "{}"}}));

    // Signed in and online: the service is told, and its failure is ignored.
    ASSERT_TRUE(session_set_tokens(f.session, SecretString("b"), SecretString("r"), "e", "u"));
    // `refresh_error` is still set, but the token is fresh, so a client is available without a
    // refresh.
    api_logout(f.session, std::nullopt);
    EXPECT_EQ(f.logouts, 1);
    EXPECT_FALSE(f.session.access_token);
}

TEST(CloudSession, RebuiltClientCarriesTheTokenAndTheSchemeRule) {
    Fixture f;
    EXPECT_FALSE(f.session.client.allow_http);
    ASSERT_TRUE(session_set_tokens(f.session, SecretString("tok"), SecretString("r"), "e", "u"));
    // The flag matters only while the client is built: it is off again before the check, yet the
    // client keeps `allow_http`.
    set_cloud_e2e_build(true);
    session_rebuild_client(f.session);
    set_cloud_e2e_build(false);
    EXPECT_TRUE(f.session.client.allow_http);
    EXPECT_EQ(cell(f.session.client), "tok");
}

TEST(CloudSession, FairMutexServesInOrderOfRequest) {
    FairMutex m;
    // Held by the test itself, so that all four waiters have to queue.
    m.lock();
    EXPECT_FALSE(m.try_lock());
    std::vector<int> order;
    std::mutex order_mu;
    std::vector<std::thread> waiters;
    std::atomic<int> queued{0};
    for (int i = 0; i < 4; ++i) {
        // Start each waiter only once the previous one is queued, so the request order is known.
        waiters.emplace_back([&, i] {
            ++queued;
            m.lock();
            {
                std::lock_guard g(order_mu);
                order.push_back(i);
            }
            m.unlock();
        });
        while (queued.load() <= i) std::this_thread::yield();
        // `queued` rises just before `lock()`, so the count alone does not show that the waiter
        // has joined the queue. The pause gives it time to get there.
        std::this_thread::sleep_for(20ms);
    }
    m.unlock();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

TEST(CloudApi, BaseUrlChoiceAndPaths) {
    auto client = build_api_client("https://example.test/api/v1///").value();
    EXPECT_EQ(*client.base_url, "https://example.test/api/v1");
    for (const char* path : {"auth/refresh", "/auth/refresh", "///auth/refresh"})
        EXPECT_EQ(api_url(client, path), "https://example.test/api/v1/auth/refresh");

    ::setenv("KORVANE_CLOUD_URL", "  HTTP://LocalHost:8080/api/v1/  ", 1);
    EXPECT_EQ(cloud_base_url(), kBuiltInBaseUrl);  // ignored outside the end-to-end build
    set_cloud_e2e_build(true);
    // Outer spaces and the trailing slash are removed, but the case of scheme and host is kept.
    EXPECT_EQ(cloud_base_url(), "HTTP://LocalHost:8080/api/v1");
    struct Case {
        const char* value;
        bool accepted;
    };
    // A refused value falls back to the built-in URL, which is how the loop detects it. Plain http
    // is taken only for the local machine, and the host must match as a whole:
    // "localhost.evil.com" merely starts with an accepted name, and "[::1]evil" has text after the
    // bracket.
    for (const Case& c :
         {Case{"http://[::1]:9000", true}, Case{"https://cloud.example", true},
          Case{"http://127.0.0.1/x", true}, Case{"http://localhost.evil.com", false},
          Case{"http://", false}, Case{"ftp://localhost", false}, Case{"http://[::1]evil", false},
          Case{"http://10.0.0.1", false}}) {
        ::setenv("KORVANE_CLOUD_URL", c.value, 1);
        EXPECT_EQ(cloud_base_url() != kBuiltInBaseUrl, c.accepted) << c.value;
    }
    set_cloud_e2e_build(false);
    ::unsetenv("KORVANE_CLOUD_URL");
    EXPECT_EQ(api_url(build_api_client(std::nullopt).value(), "me"),
              std::string(kBuiltInBaseUrl) + "/me");
    EXPECT_EQ(client.client_header, "korvane/" KORVANE_VERSION " (linux)");
}

}  // namespace
}  // namespace korvane::cloud
