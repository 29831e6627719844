// The one renewal of the refresh token at a time, against the stand-in service, which rotates
// the refresh token and revokes the whole sign-in when a rotated token is presented again.
#include "cloud/renewal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "cloud/kdf.hpp"
#include "cloud/session.hpp"
#include "fakes/cloud_server.hpp"

namespace korvane::cloud {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloud;

constexpr std::string_view kSignedOut = "signed out";

struct Renewals {
    FakeCloud cloud;
    MemoryCredentialStore store;
    ManualClock clock{Timestamp{} + 1000s};
    TokenRenewal renewal{store, api_refresh, clock};

    Renewals() {
        cloud.add_refresh_token("r0");
        EXPECT_TRUE(store.write(kRefreshKind, "", "r0"));
    }
    ApiClient client() {
        set_cloud_e2e_build(true);
        auto built = build_api_client(cloud.base_url()).value();
        set_cloud_e2e_build(false);
        return built;
    }
    std::size_t refreshes() const { return cloud.requests_to("auth/refresh").size(); }
};

std::string cell(const ApiClient& c) {
    auto t = session_token_snapshot(c);
    return t ? t->str() : "<none>";
}

TEST(TokenRenewal, TwoConcurrentRenewalsMakeOneRequestAndBothGetTheNewToken) {
    Renewals r;
    const ApiClient a = r.client(), b = r.client();
    const std::uint64_t noted = renewal_epoch(r.renewal);
    std::optional<Result<RenewedToken>> first, second;

    r.cloud.hold("auth/refresh");
    std::thread ta([&] { first = renew_access_token(r.renewal, a, noted, kSignedOut); });
    ASSERT_TRUE(r.cloud.wait_held(10s));
    // The second caller arrives while the first one's request is still at the service.
    std::thread tb([&] { second = renew_access_token(r.renewal, b, noted, kSignedOut); });
    r.cloud.release();
    ta.join();
    tb.join();

    ASSERT_TRUE(*first) << error_message(first->error());
    ASSERT_TRUE(*second) << error_message(second->error());
    EXPECT_EQ(r.refreshes(), 1u);
    EXPECT_FALSE((*first)->access.empty());
    EXPECT_EQ((*first)->access.str(), (*second)->access.str());
    EXPECT_EQ((*first)->epoch, (*second)->epoch);
    EXPECT_NE(r.store.entries().at("cloud:refresh"), "r0");

    // The rotated token was never presented twice, so the sign-in still renews.
    auto later = renew_access_token(r.renewal, a, (*first)->epoch, kSignedOut);
    ASSERT_TRUE(later) << error_message(later.error());
    EXPECT_EQ(r.refreshes(), 2u);
}

TEST(TokenRenewal, TheSessionReusesARenewalAnotherCallerJustMade) {
    Renewals r;
    CloudSession session = cloud_session_new(r.store, r.clock);
    session.client = r.client();
    TokenRenewal& shared = *session.renewal;

    // A cloud provider build renews first; the account command that follows takes its token.
    const ApiClient build = r.client();
    auto built = renew_access_token(shared, build, renewal_epoch(shared), kSignedOut);
    ASSERT_TRUE(built);
    auto client = session_access_token(session);
    ASSERT_TRUE(client) << error_message(client.error());
    EXPECT_EQ(r.refreshes(), 1u);
    EXPECT_EQ(cell(*client), built->access.str());

    // A token the service refused is the latest one: a forced renewal asks the service again.
    session_force_refresh(session);
    ASSERT_TRUE(session_access_token(session));
    EXPECT_EQ(r.refreshes(), 2u);
    EXPECT_NE(cell(*client), built->access.str());

    // A renewal older than the access token's lifetime is not handed out again.
    const std::uint64_t stale = renewal_epoch(shared) - 1;
    r.clock.advance(kAccessTokenLifetime);
    ASSERT_TRUE(renew_access_token(shared, build, stale, kSignedOut));
    EXPECT_EQ(r.refreshes(), 3u);

    // After sign-out nobody is handed a token, and nothing is asked of the service.
    api_logout(session, std::nullopt);
    const std::size_t before = r.cloud.requests().size();
    auto after = renew_access_token(shared, build, 0, kSignedOut);
    EXPECT_EQ(after.error(), (CoreError{ErrorKind::AuthRequired, std::string(kSignedOut), 0}));
    EXPECT_EQ(r.cloud.requests().size(), before);
}

}  // namespace
}  // namespace korvane::cloud
