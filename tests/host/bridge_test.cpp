#include "platform/serve/bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "dispatcher.hpp"
#include "lib.hpp"
#include "platform/events.hpp"

namespace korvane::platform {
namespace {

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        register_shell_commands(generated_context(), {});
        BridgeOptions options;
        options.test_control = true;
        bridge = std::make_unique<Bridge>(generated_context(), options);
        auto port = bridge->start();
        ASSERT_TRUE(port) << port.error().detail;
        client = std::make_unique<httplib::Client>("127.0.0.1", *port);
        host = "127.0.0.1:" + std::to_string(*port);
    }
    void TearDown() override { bridge->stop(); }

    httplib::Result post(const std::string& path, const std::string& body,
                         httplib::Headers headers = {}) {
        if (!headers.count("x-korvane-token")) headers.emplace("x-korvane-token", bridge->token());
        return client->Post(path.c_str(), headers, body, "application/json");
    }

    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<httplib::Client> client;
    std::string host;
};

TEST_F(BridgeTest, AddressCarriesAFreshToken) {
    EXPECT_EQ(bridge->address(),
              "http://127.0.0.1:" + std::to_string(bridge->port()) + "/?token=" + bridge->token());
    EXPECT_GE(bridge->token().size(), 32u);
    Bridge other(generated_context(), {});
    EXPECT_NE(other.token(), bridge->token());
}

TEST_F(BridgeTest, CommandsNeedTheToken) {
    auto ok = post("/ipc/platform_info", "{}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body.rfind(R"({"ok":true,"value":{"os":"linux")", 0), 0u) << ok->body;

    auto missing = client->Post("/ipc/platform_info", "{}", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 401);
    auto wrong = post("/ipc/platform_info", "{}", {{"x-korvane-token", "nope"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    auto events = client->Get("/events?token=wrong");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 401);
    auto asset = client->Get("/asset/%2Fetc%2Fpasswd");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 401);
}

TEST_F(BridgeTest, ForeignHostOrOriginIsForbidden) {
    struct Case {
        httplib::Headers headers;
        int status;
    } cases[] = {
        {{{"Host", "evil.example:80"}}, 403},
        {{{"Host", "127.0.0.1:1"}}, 403},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "http://localhost:" + std::to_string(bridge->port())}}, 200},
        {{{"Host", "localhost:" + std::to_string(bridge->port())}}, 200},
        {{{"Origin", "http://" + host}}, 200},
    };
    for (auto& c : cases) {
        auto result = post("/ipc/platform_info", "{}", c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << c.headers.begin()->second;
    }
    // The page itself needs no token, but the Host check still applies.
    auto page = client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->has_header("Content-Security-Policy"));
    auto foreign = client->Get("/", {{"Host", "evil.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
}

TEST_F(BridgeTest, CallsGoThroughTheCapabilityAndTheDispatcher) {
    struct Case {
        std::string path;
        std::string body;
        std::string reply;
    } cases[] = {
        {"/ipc/plugin%3Awindow%7Cis_maximized", "{}", R"({"ok":true,"value":false})"},
        {"/ipc/plugin%3Awindow%7Cset_title", "{}",
         R"({"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})"},
        {"/ipc/plugin%3Aopener%7Copen_url", R"({"url":"file:///etc/passwd"})",
         R"({"ok":false,"error":"Not allowed to open url file:///etc/passwd"})"},
        {"/ipc/plugin%3Aopener%7Copen_url", R"({"url":"https://example.com"})",
         R"({"ok":true,"value":null})"},
        {"/ipc/note_rea", "{}", R"({"ok":false,"error":"Command note_rea not found"})"},
        {"/ipc/app_quit_cancel", "", R"({"ok":true,"value":null})"},
    };
    for (const auto& c : cases) {
        auto result = post(c.path, c.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, c.reply) << c.path;
    }
    ASSERT_EQ(post("/ipc/plugin%3Awindow%7Cmaximize", "{\"label\":\"main\"}")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_maximized", "{}")->body,
              R"({"ok":true,"value":true})");

    auto calls = client->Get("/test/calls", {{"x-korvane-token", bridge->token()}});
    ASSERT_TRUE(calls);
    EXPECT_NE(calls->body.find(R"({"cmd":"plugin:window|maximize","args":{"label":"main"}})"),
              std::string::npos)
        << calls->body;
    EXPECT_NE(calls->body.find(R"({"cmd":"app_quit_cancel","args":{}})"), std::string::npos);
}

TEST_F(BridgeTest, QueuedDialogAnswers) {
    ASSERT_EQ(post("/test/dialog", R"("/home/me/Vault")")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Adialog%7Copen", R"({"options":{"directory":true}})")->body,
              R"({"ok":true,"value":"/home/me/Vault"})");
    EXPECT_EQ(post("/ipc/plugin%3Adialog%7Copen", R"({"directory":true})")->body,
              R"({"ok":true,"value":null})");
}

TEST_F(BridgeTest, EventsArriveAsServerSentEvents) {
    std::string received;
    std::atomic<bool> done{false};
    httplib::Client stream("127.0.0.1", bridge->port());
    std::thread reader([&] {
        stream.Get(("/events?token=" + bridge->token()).c_str(),
                   [&](const char* data, size_t size) {
                       received.append(data, size);
                       if (received.find("\n\n") != std::string::npos) {
                           done = true;
                           return false;
                       }
                       return true;
                   });
    });
    // The stream is open once the bridge knows its client; emit until it arrives.
    for (int i = 0; i < 200 && !done; ++i) {
        post("/test/emit", R"({"event":"tray:new-note","payload":{"b":1,"a":[true]}})");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    EXPECT_EQ(received.substr(0, received.find("\n\n")),
              R"(data: {"event":"tray:new-note","payload":{"b":1,"a":[true]}})");
    EXPECT_EQ(post("/test/emit", R"({"event":"bad name"})")->status, 400);
}

TEST_F(BridgeTest, CloseWaitsForTheListeningPage) {
    clear_listeners();
    ASSERT_EQ(post("/ipc/plugin%3Awindow%7Cshow", "{}")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"close-requested"})")->body,
              R"({"ok":true,"value":null})");
    EXPECT_TRUE(has_listener("close-requested"));
    post("/ipc/plugin%3Awindow%7Cclose", "{}");
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_visible", "{}")->body, R"({"ok":true,"value":true})");
    post("/ipc/plugin%3Aevent%7Cunlisten", R"({"event":"close-requested"})");
    post("/ipc/plugin%3Awindow%7Cclose", "{}");
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_visible", "{}")->body,
              R"({"ok":true,"value":false})");
    EXPECT_EQ(post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"bad name"})")
                  ->body.rfind(R"({"ok":false)", 0),
              0u);
}

}  // namespace
}  // namespace korvane::platform
