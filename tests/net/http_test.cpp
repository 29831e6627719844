#include "net/http.hpp"

#include <gtest/gtest.h>

#include "fakes/scripted_server.hpp"

namespace korvane::net {
namespace {

using testing::ScriptedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsAnyStatus) {
    ScriptedServer server([](const ScriptedRequest& req) {
        ScriptedResponse res{404, "Not Found", {{"X-Echo", req.method + " " + req.body}}, "gone"};
        return res;
    });
    HttpClient client(
        {.default_headers = {{"Authorization", "Basic eDp5", true}}, .user_agent = "Korvane/0.1"});
    HttpRequest request{.method = "PROPFIND",
                        .url = server.url("/dav/"),
                        .headers = {{"Depth", "1"}},
                        .body = std::string("<x/>")};
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error().debug();
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "gone");
    EXPECT_EQ(response->header("x-echo"), "PROPFIND <x/>");
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.headers["authorization"], "Basic eDp5");
    EXPECT_EQ(seen.headers["user-agent"], "Korvane/0.1");
    EXPECT_EQ(seen.headers["depth"], "1");

    CoreError error = http_to_core_error("PROPFIND x", status_failure(request, *response));
    EXPECT_EQ(error.kind, ErrorKind::SyncStatus);
    EXPECT_EQ(error.status, 404);
}

TEST(HttpClient, NeverFollowsARedirect) {
    ScriptedServer elsewhere([](const ScriptedRequest&) { return ScriptedResponse{}; });
    ScriptedServer server([&](const ScriptedRequest&) {
        return ScriptedResponse{302, "Found", {{"Location", elsewhere.url("/steal")}}, ""};
    });
    HttpClient client({.default_headers = {{"Authorization", "Basic c2VjcmV0", true}}});
    auto response = client.send({.url = server.url("/dav")});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 302);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, FailuresMapToTheirKinds) {
    ScriptedServer big([](const ScriptedRequest&) {
        return ScriptedResponse{200, "OK", {}, std::string(4096, 'x')};
    });
    ScriptedServer slow([](const ScriptedRequest&) { return ScriptedResponse{.delay_ms = 3000}; });
    int closed_port;
    {
        ScriptedServer gone([](const ScriptedRequest&) { return ScriptedResponse{}; });
        closed_port = gone.port();
    }
    HttpClient client({.max_response_bytes = 1024});

    auto capped = client.send({.url = big.url("/")});
    ASSERT_FALSE(capped);
    EXPECT_EQ(http_to_core_error("GET", capped.error()).kind, ErrorKind::Sync);

    auto timed_out =
        client.send({.url = slow.url("/"), .total_timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().failure.kind, HttpFailure::Kind::Timeout);
    EXPECT_EQ(http_to_core_error("GET", timed_out.error()).kind, ErrorKind::Network);

    auto refused = client.send({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"});
    ASSERT_FALSE(refused);
    CoreError error = http_to_core_error("GET", refused.error());
    EXPECT_EQ(error.kind, ErrorKind::Network);
    EXPECT_TRUE(is_retryable_error(error));

    auto bad_scheme = client.send({.url = "ftp://127.0.0.1/"});
    ASSERT_FALSE(bad_scheme);
    EXPECT_EQ(http_to_core_error("GET", bad_scheme.error()).kind, ErrorKind::Sync);
}

// A request names its own cap, above or below the client's: large cloud notes and manifests are
// fetched through a client whose default cap is small.
TEST(HttpClient, ARequestsOwnBodyLimitTakesThePlaceOfTheClients) {
    ScriptedServer big([](const ScriptedRequest&) {
        return ScriptedResponse{200, "OK", {}, std::string(4096, 'x')};
    });
    HttpClient small({.max_response_bytes = 1024});
    EXPECT_FALSE(small.send({.url = big.url("/")}));
    auto raised = small.send({.url = big.url("/"), .max_response_bytes = 8192});
    ASSERT_TRUE(raised) << raised.error().debug();
    EXPECT_EQ(raised->body.size(), 4096u);

    HttpClient roomy;
    ASSERT_TRUE(roomy.send({.url = big.url("/")}));
    auto lowered = roomy.send({.url = big.url("/"), .max_response_bytes = 4095});
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error().partial_status, 200);
}

// A server that goes silent is given up after the no-data window, long before the request's
// total time is spent.
TEST(HttpClient, ASilentServerEndsTheRequestAfterTheNoDataWindow) {
    ScriptedServer silent(
        [](const ScriptedRequest&) { return ScriptedResponse{.body = "late", .delay_ms = 4000}; });
    HttpClient client(
        {.total_timeout = std::chrono::seconds(60), .no_data_timeout = std::chrono::seconds(1)});
    auto stalled = client.send({.url = silent.url("/")});
    ASSERT_FALSE(stalled) << "the answer came after a four-second silence";
    EXPECT_EQ(stalled.error().failure.kind, HttpFailure::Kind::Timeout);
}

// A request whose time is spent, or that its caller abandons, is not sent at all: curl reads a
// time limit of zero as none. One abandoned while it runs stops then.
TEST(HttpClient, ARequestWithNoTimeLeftOrAbandonedIsNotSent) {
    ScriptedServer server(
        [](const ScriptedRequest&) { return ScriptedResponse{.delay_ms = 1500}; });
    HttpClient client;
    auto spent =
        client.send({.url = server.url("/"), .total_timeout = std::chrono::milliseconds(0)});
    ASSERT_FALSE(spent);
    EXPECT_TRUE(spent.error().abandoned);
    auto dropped = client.send({.url = server.url("/"), .abandon = [] { return true; }});
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().abandoned);
    EXPECT_TRUE(server.requests().empty());

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    auto stopped =
        client.send({.url = server.url("/"), .without_total_timeout = true, .abandon = [&] {
                         return std::chrono::steady_clock::now() >= until;
                     }});
    ASSERT_FALSE(stopped) << "the answer came after the request was abandoned";
    EXPECT_TRUE(stopped.error().abandoned);
}

TEST(HttpClient, FailureTextsNeverCarryUserInfoOrQuery) {
    HttpClient client;
    auto refused = client.send({.url = "http://user:hunter2@127.0.0.1:1/dav?token=abc"});
    ASSERT_FALSE(refused);
    for (const std::string& text : {refused.error().display(), refused.error().debug(),
                                    describe_error(http_to_core_error("GET", refused.error()))}) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace korvane::net
