// The cloud client's calls against the stand-in service on loopback: request frame, account
// calls and the token renewal, each checked on the wire.
#include <gtest/gtest.h>

#include "cloud/account.hpp"
#include "cloud/api.hpp"
#include "cloud/feedback.hpp"
#include "cloud/kdf.hpp"
#include "cloud/session.hpp"
#include "fakes/cloud_server.hpp"

namespace korvane::cloud {
namespace {

using korvane::testing::FakeCloud;

// A client of the fake, built as the end-to-end build builds it so plain http to this machine
// is allowed.
ApiClient fake_client(const FakeCloud& cloud) {
    set_cloud_e2e_build(true);
    ApiClient client = build_api_client(cloud.base_url()).value();
    set_cloud_e2e_build(false);
    return client;
}

// A client signed in at the fake through a real token renewal.
ApiClient signed_in(FakeCloud& cloud) {
    ApiClient client = fake_client(cloud);
    cloud.add_refresh_token("r0");
    auto pair = api_refresh(client, SecretString("r0")).value();
    session_publish_token(client, SecretString(pair.access));
    return client;
}

// A port on this machine where nothing listens.
std::string closed_base_url() {
    std::string url;
    {
        FakeCloud gone;
        url = gone.base_url();
    }
    return url;
}

constexpr std::string_view kMe = R"({"user":{"id":"u1","email":"ann@example.org","state":"active",
    "extra":[1,2]},"state":"ready","vault":{"id":"v1","generation":3,"role":"owner",
    "status":"active","used_bytes":10,"quota_bytes":100}})";

TEST(CloudClient, HeadersTokensAndSchemeRule) {
    FakeCloud cloud;
    cloud.set_me(std::string(kMe));
    ApiClient client = fake_client(cloud);

    // Without a token no token header goes out, and the refusal maps from the status.
    const auto anonymous = api_me(client);
    ASSERT_FALSE(anonymous);
    EXPECT_EQ(anonymous.error().kind, ErrorKind::AuthRequired);
    auto sent = cloud.requests().back();
    EXPECT_EQ(sent.headers["x-korvane-client"], "korvane/" KORVANE_VERSION " (linux)");
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_FALSE(sent.headers.contains("x-korvane-token"));

    client = signed_in(cloud);
    const MeResponse me = api_me(client).value();
    EXPECT_EQ(me.user.id, "u1");
    EXPECT_EQ(me.vault->quota_bytes, 100u);
    sent = cloud.requests().back();
    EXPECT_EQ(sent.headers["authorization"], "Bearer acc1");
    EXPECT_EQ(sent.headers["x-korvane-token"], "acc1");

    // A client built outside the end-to-end build never speaks plain http, even after the flag
    // is set; nothing reaches the service.
    ApiClient strict = build_api_client(cloud.base_url()).value();
    set_cloud_e2e_build(true);
    cloud.clear_requests();
    const auto refused = api_me(strict);
    set_cloud_e2e_build(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Sync);
    EXPECT_TRUE(refused.error().detail.starts_with("me request failed: builder error"))
        << refused.error().detail;
    EXPECT_TRUE(cloud.requests().empty());
    // Even the end-to-end build speaks plain http only to this machine.
    set_cloud_e2e_build(true);
    const ApiClient remote = build_api_client("http://cloud.example.invalid/api/v1").value();
    set_cloud_e2e_build(false);
    EXPECT_TRUE(api_me(remote).error().detail.starts_with("me request failed: builder error"));
}

TEST(CloudClient, AccountCallsOnTheWire) {
    FakeCloud cloud;
    ApiClient client = signed_in(cloud);

    // The address goes out exactly as given, without token headers.
    cloud.set_prelogin(" Ann@Example.org ",
                       R"({"salt":"00ff","kdf":{"alg":"argon2id","v":19,"m":65536,"t":3,"p":1}})");
    const PreloginResponse pre = api_prelogin(client, " Ann@Example.org ").value();
    EXPECT_EQ(pre.salt, "00ff");
    EXPECT_EQ(pre.kdf.m, 65536u);
    auto sent = cloud.requests().back();
    EXPECT_EQ(sent.body, R"({"email":" Ann@Example.org "})");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    EXPECT_FALSE(sent.headers.contains("authorization"));

    // The reset body goes out key for key; an empty successful answer is success.
    const json::Value reset = json::Object{{"auth_key_hex", "aa"},
                                           {"kdf", kdf_params_to_json(new_key_kdf_params())},
                                           {"otp_token", "t"},
                                           {"salt", "bb"},
                                           {"wrapped_sk_pw", "cc"}};
    ASSERT_TRUE(api_password_reset(client, reset));
    ASSERT_EQ(cloud.password_resets().size(), 1u);
    EXPECT_EQ(cloud.password_resets()[0], json::to_string(reset));
    EXPECT_FALSE(cloud.requests().back().headers.contains("authorization"));

    EXPECT_TRUE(api_pending_grants(client).value().empty());
    cloud.set_pending_grants(
        R"({"pending":[{"member_id":"m1","email":"b@x","public_key":"ab","key_changed":true}]})");
    const auto pending = api_pending_grants(client).value();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0].key_changed);

    struct Case {
        const char* body;
        const char* message_start;
        const char* names;
    };
    const Case cases[] = {
        {"not json", "JSON parse error: ", ""},
        {R"({"user":{"id":"u","email":"e","state":"s"},"state":"x",
            "vault":{"id":"v","generation":1,"role":"owner","status":"a","used_bytes":1}})",
         "JSON parse error: missing field", "quota_bytes"},
        {R"({"user":{"id":"u","email":"e","state":"s"},"state":"x"} trailing)",
         "JSON parse error: trailing characters", ""},
    };
    // A generic reply keeps every member; undeclared members of a record are skipped.
    net::HttpResponse reply{200, {}, R"({"z":[1,{"a":null}],"b":"x"}  )"};
    EXPECT_EQ(json::to_string(response_json(reply).value()), R"({"b":"x","z":[1,{"a":null}]})");
    reply.body = R"({"access":"a","refresh":"r","extra":1,"user":{"id":"u","email":"e",
        "state":"s"}})";
    EXPECT_EQ(read_session_response(reply).value().user.id, "u");

    for (const Case& c : cases) {
        cloud.fail_next({"GET", "me", 200, c.body, std::nullopt});
        const auto got = api_me(client);
        ASSERT_FALSE(got) << c.body;
        EXPECT_EQ(got.error().kind, ErrorKind::Sync);
        EXPECT_TRUE(got.error().detail.starts_with(c.message_start)) << got.error().detail;
        EXPECT_NE(got.error().detail.find(c.names), std::string::npos) << got.error().detail;
    }

    ApiClient offline = fake_client(cloud);
    offline.base_url = closed_base_url();
    const auto refused = api_me(offline);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Network);
    EXPECT_TRUE(refused.error().detail.starts_with("me request failed: "))
        << refused.error().detail;
}

TEST(CloudClient, ErrorRepliesAndOversizedBodies) {
    FakeCloud cloud;
    ApiClient client = signed_in(cloud);
    cloud.set_me(std::string(kMe));

    cloud.fail_next({"GET", "me", 302, "", std::nullopt});
    EXPECT_EQ(api_me(client).error().detail, "Unexpected redirect from the server");
    cloud.fail_next({"GET", "me", 503, "<html>down</html>", "120"});
    const auto busy = api_me(client).error();
    EXPECT_EQ(busy.kind, ErrorKind::RateLimited);
    EXPECT_EQ(busy.detail, "HTTP 503 (retry after 120s): <html>down</html>");

    // A reply body beyond its cap is refused rather than read whole, errors included.
    cloud.fail_next({"GET", "me", 500, std::string(kJsonReplyLimit + 1, 'x'), std::nullopt});
    const auto huge = api_me(client).error();
    EXPECT_EQ(huge.kind, ErrorKind::Sync);
    EXPECT_TRUE(huge.detail.starts_with("Failed to read response body: ")) << huge.detail;
    // The connection is still usable afterwards.
    EXPECT_TRUE(api_me(client));
}

TEST(CloudClient, SessionRenewsThroughTheServiceAndStoresTheRotatedToken) {
    FakeCloud cloud;
    cloud.set_me(std::string(kMe));
    cloud.add_refresh_token("r0");
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write(kRefreshKind, "", "r0"));
    ManualClock clock{Timestamp{} + std::chrono::seconds(1000)};

    CloudSession session = cloud_session_new(store, clock);
    session.client = fake_client(cloud);
    const ApiClient client = session_access_token(session).value();
    EXPECT_EQ(store.read(kRefreshKind, "").value(), "ref1");
    EXPECT_TRUE(api_me(client));
    const auto refresh = cloud.requests().front();
    EXPECT_EQ(refresh.path, "/api/v1/auth/refresh");
    EXPECT_EQ(refresh.body, R"({"refresh":"r0"})");
    EXPECT_FALSE(refresh.headers.contains("authorization"));

    // A second process that still holds the rotated-away token trips reuse detection: the
    // service revokes the account's tokens and the session asks for a new sign-in.
    MemoryCredentialStore stale;
    ASSERT_TRUE(stale.write(kRefreshKind, "", "r0"));
    CloudSession other = cloud_session_new(stale, clock);
    other.client = fake_client(cloud);
    const auto reused = session_access_token(other);
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error().kind, ErrorKind::AuthRequired);
    EXPECT_EQ(stale.read(kRefreshKind, "").value(), "r0");
    EXPECT_EQ(api_me(client).error().kind, ErrorKind::AuthRequired);

    // Sign-out tells the service and clears everything even when it refuses.
    api_logout(session, std::nullopt);
    EXPECT_EQ(cloud.requests().back().path, "/api/v1/auth/logout");
    EXPECT_FALSE(store.read(kRefreshKind, "").value());
    EXPECT_FALSE(session_token_snapshot(client));
}

TEST(CloudClient, RenewalTriesThreeSendsThenReportsTheLastError) {
    set_cloud_e2e_build(true);
    const ApiClient client = build_api_client(closed_base_url()).value();
    set_cloud_e2e_build(false);
    const auto got = api_refresh(client, SecretString("r0"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::Sync);
    EXPECT_TRUE(got.error().detail.starts_with("refresh failed: ")) << got.error().detail;
    EXPECT_EQ(got.error().detail.find("refresh failed: ", 1), std::string::npos);

    // A reply the service gave is not sent again.
    FakeCloud cloud;
    const auto rejected = api_refresh(fake_client(cloud), SecretString("unknown"));
    EXPECT_EQ(rejected.error().kind, ErrorKind::AuthRequired);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

}  // namespace
}  // namespace korvane::cloud

namespace korvane::cloud {
namespace {

TEST(CloudFeedback, JsonWithNullsOrAFormWithTheImage) {
    FakeCloud cloud;
    const ApiClient client = fake_client(cloud);
    FeedbackSubmitPayload payload{"bug",   "Title", "Body", std::nullopt, "0.24.0",
                                  "linux", "12",    "en",   std::nullopt, std::nullopt};
    auto send = [&](net::HttpRequest request) -> Status {
        const auto reply = TRY(api_send(client, std::move(request), "feedback"));
        return decode_response(reply);
    };

    ASSERT_TRUE(send(feedback_body(client, payload).value()));
    EXPECT_EQ(cloud.requests().back().body,
              R"({"app_version":"0.24.0","attachment_base64":null,"body":"Body",)"
              R"("contact_email":null,"diagnostics":null,"kind":"bug","locale":"en",)"
              R"("os_version":"12","platform":"linux","title":"Title"})");
    EXPECT_FALSE(cloud.requests().back().headers.contains("authorization"));

    payload.diagnostics = json::Object{{"z", 1}, {"a", 2}};
    payload.attachment_base64 = "iVBORw==";
    net::HttpRequest multipart = feedback_body(client, payload).value();
    const std::string form = *multipart.body;
    ASSERT_TRUE(send(std::move(multipart)));
    const auto at = [&](std::string_view part) { return form.find(part); };
    EXPECT_LT(at("name=\"kind\""), at("name=\"locale\""));
    EXPECT_LT(at("name=\"locale\""), at("name=\"diagnostics\""));
    EXPECT_NE(at(R"({"a":2,"z":1})"), std::string::npos);
    EXPECT_EQ(at("name=\"contact_email\""), std::string::npos);
    EXPECT_NE(at(std::string("filename=\"attachment.png\"\r\nContent-Type: image/png\r\n\r\n"
                             "\x89PNG")),
              std::string::npos);

    payload.attachment_base64 = "not base64!";
    const auto bad = feedback_body(client, payload);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::Validation);
    EXPECT_TRUE(bad.error().detail.starts_with("Invalid base64 attachment: "));
}

}  // namespace
}  // namespace korvane::cloud
