/*
 * Runs a real Bridge on a loopback port and checks it from outside, by its HTTP replies and event
 * streams. The fixture gives each test a bridge of its own, an httplib client for ordinary calls,
 * and RawConnection serves where exact bytes or the state of the socket matter. Commands are POSTs
 * under /ipc/ with the token in a header, and a command that fails still answers 200 with ok set
 * to false in its JSON; refusals at the HTTP level show as 4xx or 503. The /test/ routes queue a
 * dialog answer, emit an event and return the log of calls.
 */
#include "platform/serve/bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "base/json/json.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "platform/assets.hpp"
#include "platform/setup.hpp"
#include "raw_http.hpp"

namespace korvane::platform {
namespace {

class BridgeTest : public ::testing::Test {
  protected:
    // The bridge is assigned before the port is asserted, because gtest skips the test body after
    // a fatal failure here but still runs TearDown, which dereferences the pointer.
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

    // Adds the valid token unless the caller passes one, so a test sends a wrong token through the
    // headers but has to call the client directly to send none.
    httplib::Result post(const std::string& path, const std::string& body,
                         httplib::Headers headers = {}) {
        if (!headers.count("x-korvane-token")) headers.emplace("x-korvane-token", bridge->token());
        return client->Post(path.c_str(), headers, body, "application/json");
    }

    // The bytes of one request as written, with this bridge's Host.
    std::string request(const std::string& method, const std::string& target,
                        const std::string& headers = "", const std::string& body = "") {
        // Extra headers must each end in CRLF, since the blank line follows them directly. A GET
        // without a body gets no Content-Length; a POST of "{}" gets 2, and a HEAD gets 0.
        return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers +
               (body.empty() && method == "GET"
                    ? ""
                    : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
               "\r\n" + body;
    }
    std::string with_token() { return "x-korvane-token: " + bridge->token() + "\r\n"; }

    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<httplib::Client> client;
    std::string host;
};

TEST_F(BridgeTest, AddressCarriesAFreshToken) {
    EXPECT_EQ(bridge->address(),
              "http://127.0.0.1:" + std::to_string(bridge->port()) + "/?token=" + bridge->token());
    // Only a lower bound is checked, so the token may grow without touching this test.
    EXPECT_GE(bridge->token().size(), 32u);
    Bridge other(generated_context(), {});
    EXPECT_NE(other.token(), bridge->token());
}

TEST_F(BridgeTest, CommandsNeedTheToken) {
    auto ok = post("/ipc/platform_info", "{}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // fields after os are left open.
    EXPECT_EQ(ok->body.rfind(R"({"ok":true,"value":{"os":"linux")", 0), 0u) << ok->body;

    // Bypasses post(), which would fill in the token.
    auto missing = client->Post("/ipc/platform_info", "{}", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 401);
    auto wrong = post("/ipc/platform_info", "{}", {{"x-korvane-token", "nope"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    // The event stream takes its token from the query instead of a header, and a wrong one there
    // is refused the same way.
    auto events = client->Get("/events?token=wrong");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 401);
    // The answer is 401 although the path itself is unacceptable: the token is judged first. With
    // a token, the next test gets 400 for this file.
    auto asset = client->Get("/asset/%2Fetc%2Fpasswd");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 401);
}

// Escapes one letter of each route, for example %65 for the e of events and %5F for an underscore.
// A check that compared the raw target would not recognise these as guarded paths, while the
// router would still serve them.
TEST_F(BridgeTest, EscapedPathsNeedTheTokenLikeTheirDecodedForm) {
    // Routing sees the decoded path, so the token check must see the same one.
    for (std::string target :
         {"/%65vents", "/%65vents?token=wrong", "/%74est/calls", "/%69pc/platform_info",
          "/ipc/platform%5Finfo", "/%61sset/%2Fetc%2Fpasswd"}) {
        // The raw connection sends the escapes exactly as written here.
        korvane::testing::RawConnection raw(bridge->port());
        ASSERT_TRUE(
            raw.send(request(target.find("ipc") != std::string::npos ? "POST" : "GET", target, "",
                             target.find("ipc") != std::string::npos ? "{}" : "")));
        auto reply = raw.read_reply();
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, 401) << target;
    }
    // With the token the command's name is taken from the decoded path.
    for (std::string target : {"/%69pc/platform_info", "/ipc/platform%5Finfo"}) {
        korvane::testing::RawConnection raw(bridge->port());
        ASSERT_TRUE(raw.send(request("POST", target, with_token(), "{}")));
        auto reply = raw.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body.rfind(R"({"ok":true,"value":{"os":"linux")", 0), 0u) << reply->body;
    }
    // A vault file is named by one escaped component of the target, never by a decoded one.
    korvane::testing::RawConnection raw(bridge->port());
    // The token moves the answer from 401 to 400: the request is now let in, and the file name is
    // what gets refused.
    ASSERT_TRUE(raw.send(request("GET", "/%61sset/%2Fetc%2Fpasswd", with_token())));
    EXPECT_EQ(raw.read_reply()->status, 400);
}

// Sends heads alone, without the bodies they announce, so a reply can come only if the server
// decides from the head. The lengths sit one byte above the limits: 16 * 1024 * 1024 + 1 =
// 16777217 and 25 * 1024 * 1024 + 1 = 26214401. The escaped attachment%5Fsave must give the 25 MB
// message, which shows that the limit is picked by the decoded command name.
TEST_F(BridgeTest, BodiesAreCappedBeforeTheyAreRead) {
    struct Case {
        std::string target;
        std::string headers;
        int status;
        std::string body;
    } cases[] = {
        {"/ipc/note_read", with_token() + "Content-Length: 16777217\r\n", 413,
         "Request body exceeds the 16 MiB limit"},
        {"/ipc/attachment_save", with_token() + "Content-Length: 26214401\r\n", 413,
         "Image attachment exceeds 25 MB limit"},
        {"/ipc/attachment%5Fsave", with_token() + "Content-Length: 26214401\r\n", 413,
         "Image attachment exceeds 25 MB limit"},
        // A large body without the token is refused before it arrives.
        {"/ipc/note_read", "Content-Length: 100000\r\n", 401, ""},
        {"/ipc/note_read", with_token() + "Transfer-Encoding: chunked\r\n", 411,
         "a request body needs a Content-Length"},
        {"/ipc/note_read", with_token() + "Content-Length: 12x\r\n", 400, "malformed request"},
    };
    for (const auto& c : cases) {
        korvane::testing::RawConnection raw(bridge->port());
        // Built by hand because request() would add a Content-Length of its own next to the one
        // under test.
        ASSERT_TRUE(raw.send("POST " + c.target + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                             c.headers + "\r\n"));
        auto reply = raw.read_reply();
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target << c.headers;
        EXPECT_EQ(reply->body, c.body);
        // After a refusal the connection has to end; on a kept one, body bytes arriving late would
        // be taken for the next request.
        EXPECT_TRUE(raw.closed_within(std::chrono::seconds(2)));
    }
    // A head that never ends is cut off at its limit.
    korvane::testing::RawConnection raw(bridge->port());
    // There is no blank line, so the head stays unfinished and the reply has to be triggered by
    // its size.
    ASSERT_TRUE(raw.send("GET / HTTP/1.1\r\nX: " + std::string(20000, 'a')));
    EXPECT_EQ(raw.read_reply()->status, 431);
    // The largest JSON body is still taken (parsing it is slow in the sanitizer build).
    client->set_read_timeout(std::chrono::seconds(60));
    // Two quotes and 16777214 letters make 16777216 bytes, exactly the limit and one less than the
    // length refused above. No command is called note_rea, but not found is also a 200, so the
    // status tells only that the body was accepted.
    auto big = post("/ipc/note_rea", "\"" + std::string((16u << 20) - 2, 'a') + "\"");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 200);
}

// First checks reuse, one request after the other, then three requests written at once. Replies
// carry no request id, so their order and Content-Length are what separates them.
TEST_F(BridgeTest, OneConnectionCarriesManyRequestsAndPipelinedOnes) {
    korvane::testing::RawConnection raw(bridge->port());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(raw.send(request("POST", "/ipc/platform_info", with_token(), "{}")));
        auto reply = raw.read_reply();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->head.find("Connection: close"), std::string::npos);
    }
    std::string three;
    for (int i = 0; i < 3; ++i) three += request("POST", "/ipc/platform_info", with_token(), "{}");
    // The three replies may arrive in one piece; read_reply takes one and keeps the rest buffered
    // for the next call.
    ASSERT_TRUE(raw.send(three));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(raw.read_reply()->status, 200) << i;
    // A client that asks for the close gets it.
    ASSERT_TRUE(raw.send(request("GET", "/", "Connection: close\r\n")));
    EXPECT_EQ(raw.read_reply()->status, 200);
    EXPECT_TRUE(raw.closed_within(std::chrono::seconds(2)));
}

TEST_F(BridgeTest, ThePageIsItsBuildTimeBrotliBytes) {
    // Without this the client would try to unpack the body, and the comparison needs the bytes as
    // sent.
    client->set_decompress(false);
    const auto assets = embedded_assets();
    for (const auto& entry : assets.entries) {
        auto packed =
            client->Get(std::string(entry.path).c_str(), {{"Accept-Encoding", "gzip, br"}});
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->status, 200);
        EXPECT_EQ(packed->get_header_value("Content-Encoding"), "br") << entry.path;
        // The entry's offset and compressed_size cut its slice out of the shared blob, and the
        // body must equal that slice byte for byte. The loop covers the whole table, so an entry
        // served without brotli fails here.
        EXPECT_EQ(packed->body,
                  std::string_view(reinterpret_cast<const char*>(assets.blob) + entry.offset,
                                   entry.compressed_size))
            << entry.path;
        EXPECT_EQ(packed->get_header_value("Content-Type"), mime_type_for(entry.path));
    }
    // A client without brotli gets the plain bytes, never a compression of its own.
    auto expected = serve_asset(generated_context(), "/index.html");
    ASSERT_TRUE(expected);
    // In "br;q=0, gzip" the zero weight means brotli is not acceptable, so merely finding "br" in
    // the header is not enough to send it.
    for (std::string accepts : {"", "gzip, deflate", "br;q=0, gzip"}) {
        auto plain = client->Get("/", {{"Accept-Encoding", accepts}});
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->has_header("Content-Encoding")) << accepts;
        EXPECT_EQ(plain->body, expected->body) << accepts;
        EXPECT_EQ(plain->get_header_value("Content-Security-Policy"), *expected->csp);
    }
    // Command replies are never compressed either.
    auto reply = post("/ipc/platform_info", "{}", {{"Accept-Encoding", "br, gzip"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->has_header("Content-Encoding"));
}

// A file is sent from where it is kept for plain requests; a HEAD or a ranged request on the
// same kept-alive connection must get its own answer and leave nothing stray behind it.
TEST_F(BridgeTest, AFileAskedByHeadOrByRangeOnOneConnection) {
    auto expected = serve_asset(generated_context(), "/index.html");
    ASSERT_TRUE(expected);
    const std::string whole(expected->body);
    korvane::testing::RawConnection raw(bridge->port());
    // Four requests go out in one write: HEAD, a range, a plain GET and a last HEAD. Only the last
    // asks for the close, which lets the reading loop below end at the end of the stream.
    ASSERT_TRUE(raw.send(request("HEAD", "/") + request("GET", "/", "Range: bytes=5-14\r\n") +
                         request("GET", "/") + request("HEAD", "/", "Connection: close\r\n")));
    std::string wire;
    // An empty result means that the server closed or that nothing came for five seconds.
    for (std::string some; !(some = raw.read_some(std::chrono::seconds(5))).empty();) wire += some;
    std::vector<std::pair<std::string, std::string>> replies;  // head, body
    // Splits the replies by hand, because a HEAD reply announces a length without sending a body
    // and read_reply would wait for it. A stray byte after any reply shifts the start of the next
    // head and breaks the checks below.
    for (std::size_t at = 0; at < wire.size();) {
        const auto end = wire.find("\r\n\r\n", at);
        ASSERT_NE(end, std::string::npos) << wire.substr(at, 200);
        const std::string head = wire.substr(at, end + 4 - at);
        // The number of replies so far is the index of this one, so 0 and 3 are the two HEADs.
        const bool is_head = replies.size() % 3 == 0;
        const auto length_at = head.find("Content-Length: ");
        ASSERT_NE(length_at, std::string::npos) << head;
        // "Content-Length: " is 16 characters long, so the number starts there.
        const std::size_t length = is_head ? 0 : std::stoul(head.substr(length_at + 16));
        replies.emplace_back(head, wire.substr(end + 4, length));
        at = end + 4 + length;
    }
    ASSERT_EQ(replies.size(), 4u) << wire.substr(0, 400);
    // A HEAD must announce the size of the full file though no body follows.
    for (std::size_t i : {0u, 3u}) {
        EXPECT_TRUE(replies[i].first.starts_with("HTTP/1.1 200")) << replies[i].first;
        EXPECT_NE(replies[i].first.find("Content-Length: " + std::to_string(whole.size())),
                  std::string::npos);
    }
    EXPECT_TRUE(replies[1].first.starts_with("HTTP/1.1 206")) << replies[1].first;
    // Both ends of a range count: bytes 5 to 14 are 10 bytes.
    EXPECT_EQ(replies[1].second, whole.substr(5, 10));
    EXPECT_TRUE(replies[2].first.starts_with("HTTP/1.1 200")) << replies[2].first;
    EXPECT_NE(replies[2].first.find("Content-Type: text/html"), std::string::npos);
    EXPECT_EQ(replies[2].second, whole);
}

// The log holds 5000 calls. After 5100 the first hundred, 0 to 99, are gone and 100 is the oldest
// left. Calls to an unknown command are logged too.
TEST_F(BridgeTest, TheCallLogKeepsTheNewestCalls) {
    for (int i = 0; i < 5100; ++i)
        ASSERT_EQ(post("/ipc/note_rea", "{\"i\":" + std::to_string(i) + "}")->status, 200);
    auto calls = client->Get("/test/calls", {{"x-korvane-token", bridge->token()}});
    ASSERT_TRUE(calls);
    auto log = json::parse(calls->body);
    ASSERT_TRUE(log);
    const auto* list = log->get<json::Array>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 5000u);
    // The closing braces are part of the pattern, so 100 cannot match 1000, nor 99 match 990.
    EXPECT_NE(calls->body.find(R"({"cmd":"note_rea","args":{"i":100}})"), std::string::npos);
    EXPECT_EQ(calls->body.find(R"({"cmd":"note_rea","args":{"i":99}})"), std::string::npos);
    // The closing bracket pins this call to the end of the array: the newest comes last.
    EXPECT_NE(calls->body.rfind(R"({"cmd":"note_rea","args":{"i":5099}}])"), std::string::npos);
}

// post() adds the right token to these calls, so a 403 comes from the Host or Origin alone. Either
// loopback name is accepted, but only with the bridge's own port.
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
        // post() takes the headers by value, so the case still holds its single header and the
        // message names the right one.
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

// The names are escaped, %3A for a colon and %7C for a bar. The cases cover a command that runs,
// one refused by the ACL, an argument refused by its scheme, an unknown name and an empty body.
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
    // Has to come after the table, whose first case expects the window not to be maximized yet.
    ASSERT_EQ(post("/ipc/plugin%3Awindow%7Cmaximize", "{\"label\":\"main\"}")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_maximized", "{}")->body,
              R"({"ok":true,"value":true})");

    auto calls = client->Get("/test/calls", {{"x-korvane-token", bridge->token()}});
    ASSERT_TRUE(calls);
    EXPECT_NE(calls->body.find(R"({"cmd":"plugin:window|maximize","args":{"label":"main"}})"),
              std::string::npos)
        << calls->body;
    // The empty body sent above is logged as an empty object.
    EXPECT_NE(calls->body.find(R"({"cmd":"app_quit_cancel","args":{}})"), std::string::npos);
}

// A queued answer serves one dialog. The second open finds the queue empty and gets null.
TEST_F(BridgeTest, QueuedDialogAnswers) {
    ASSERT_EQ(post("/test/dialog", R"("/home/me/Vault")")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Adialog%7Copen", R"({"options":{"directory":true}})")->body,
              R"({"ok":true,"value":"/home/me/Vault"})");
    EXPECT_EQ(post("/ipc/plugin%3Adialog%7Copen", R"({"directory":true})")->body,
              R"({"ok":true,"value":null})");
}

TEST_F(BridgeTest, EventsArriveAsServerSentEvents) {
    std::string received;
    // Atomic because the reader thread sets it while the main thread polls it. The received text
    // has no such guard and is read only after the join.
    std::atomic<bool> done{false};
    // A client of its own, since its Get blocks for as long as the stream is open.
    httplib::Client stream("127.0.0.1", bridge->port());
    std::thread reader([&] {
        stream.Get(("/events?token=" + bridge->token()).c_str(),
                   [&](const char* data, size_t size) {
                       received.append(data, size);
                       // A blank line ends a server-sent event; returning false then makes Get
                       // stop and the thread finish.
                       if (received.find("\n\n") != std::string::npos) {
                           done = true;
                           return false;
                       }
                       return true;
                   });
    });
    // The stream is open once the bridge knows its client; emit until it arrives.
    for (int i = 0; i < 200 && !done; ++i) {
        // An event emitted before the stream is registered does not reach it, hence the repeats,
        // 20 ms apart.
        post("/test/emit", R"({"event":"tray:new-note","payload":{"b":1,"a":[true]}})");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    // Several events may have arrived, so only the first is compared. Its payload keeps b before
    // a, as posted, not sorted.
    EXPECT_EQ(received.substr(0, received.find("\n\n")),
              R"(data: {"event":"tray:new-note","payload":{"b":1,"a":[true]}})");
    EXPECT_EQ(post("/test/emit", R"({"event":"bad name"})")->status, 400);
}

TEST_F(BridgeTest, EventStreamsHoldNoWorker) {
    // More streams than the bridge has workers: commands are still answered and every stream
    // gets the event.
    std::vector<std::unique_ptr<korvane::testing::RawConnection>> streams;
    for (int i = 0; i < 64; ++i) {
        auto raw = std::make_unique<korvane::testing::RawConnection>(bridge->port());
        ASSERT_TRUE(raw->send(request("GET", "/events?token=" + bridge->token())));
        // Waiting for the head makes sure that this stream is admitted before the next one is
        // opened and before the event is emitted.
        auto head = raw->read_some(std::chrono::seconds(5));
        ASSERT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i << head;
        ASSERT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
        streams.push_back(std::move(raw));
    }
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(post("/ipc/platform_info", "{}")->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // A peer's streams are capped.
    korvane::testing::RawConnection extra(bridge->port());
    // The 64 streams above fill the peer's allowance, so the 65th is turned away with 503.
    ASSERT_TRUE(extra.send(request("GET", "/events?token=" + bridge->token())));
    EXPECT_EQ(extra.read_reply()->status, 503);

    ASSERT_EQ(post("/test/emit", R"({"event":"tray:new-note","payload":7})")->status, 200);
    const std::string frame = R"(data: {"event":"tray:new-note","payload":7})"
                              "\n\n";
    for (auto& raw : streams) {
        std::string got;
        // A frame may come in pieces, so they are joined until it is complete, for at most 50
        // waits of 100 ms.
        for (int i = 0; i < 50 && got.find(frame) == std::string::npos; ++i)
            got += raw->read_some(std::chrono::milliseconds(100));
        EXPECT_NE(got.find(frame), std::string::npos) << got;
    }
    // A closed stream makes room for a new one.
    streams.pop_back();
    // The server may notice the closed socket only after a while, so a refusal is retried. The
    // first admitted stream ends the test, and reaching the end of the loop is the failure.
    for (int i = 0; i < 50; ++i) {
        korvane::testing::RawConnection again(bridge->port());
        ASSERT_TRUE(again.send(request("GET", "/events?token=" + bridge->token())));
        if (again.read_some(std::chrono::seconds(2)).rfind("HTTP/1.1 200", 0) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no stream was admitted after one closed";
}

TEST_F(BridgeTest, CloseWaitsForTheListeningPage) {
    // Listeners are reached through free functions, not through the bridge, so one left by an
    // earlier test could otherwise hold up the close.
    clear_listeners();
    ASSERT_EQ(post("/ipc/plugin%3Awindow%7Cshow", "{}")->status, 200);
    EXPECT_EQ(post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"close-requested"})")->body,
              R"({"ok":true,"value":null})");
    EXPECT_TRUE(has_listener("close-requested"));
    // With a listener for close-requested the window stays visible after this; once unlisten has
    // run, the same command hides it.
    post("/ipc/plugin%3Awindow%7Cclose", "{}");
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_visible", "{}")->body, R"({"ok":true,"value":true})");
    post("/ipc/plugin%3Aevent%7Cunlisten", R"({"event":"close-requested"})");
    post("/ipc/plugin%3Awindow%7Cclose", "{}");
    EXPECT_EQ(post("/ipc/plugin%3Awindow%7Cis_visible", "{}")->body,
              R"({"ok":true,"value":false})");
    // Only the start of the reply is compared, which leaves the wording of the error free.
    EXPECT_EQ(post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"bad name"})")
                  ->body.rfind(R"({"ok":false)", 0),
              0u);
}

}  // namespace
}  // namespace korvane::platform
