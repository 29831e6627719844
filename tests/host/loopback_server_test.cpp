// The connection loop's workers: requests without the caller's proof share a few of them and wait
// behind those that carry it, so a crowd of strangers cannot leave the page's calls waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serve/server.hpp"
#include "raw_http.hpp"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

// Handlers wait at it until it opens.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int holding = 0, most = 0;

    void pass() {
        std::unique_lock lock(mutex);
        most = std::max(most, ++holding);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --holding;
    }
    void open_all() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(LoopbackServer, RequestsWithoutTheProofHoldOnlyTheirShareOfTheWorkers) {
    Gate gate;
    LoopbackServer server({.workers = 4, .workers_unproven = 2}, [](const RequestHead& head) {
        HeadVerdict verdict;
        verdict.proven = head.header("x-proof").has_value();
        return verdict;
    });
    // Opened before the server stops, however the test ends, so no worker is left waiting.
    std::unique_ptr<Gate, decltype([](Gate* g) { g->open_all(); })> open_at_end(&gate);
    server.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        gate.pass();
        res.set_content("held", "text/plain");
    });
    server.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("quick", "text/plain");
    });
    auto port = server.start(0);
    ASSERT_TRUE(port) << port.error().detail;

    std::vector<std::unique_ptr<korvane::testing::RawConnection>> strangers;
    for (int i = 0; i < 10; ++i) {
        strangers.push_back(std::make_unique<korvane::testing::RawConnection>(*port));
        ASSERT_TRUE(strangers.back()->send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.holding >= 2; }));
    }
    // Two workers are still free, and a request with the proof takes one at once, ahead of
    // the eight strangers still waiting.
    for (int round = 0; round < 3; ++round) {
        korvane::testing::RawConnection page(*port);
        ASSERT_TRUE(page.send("GET /quick HTTP/1.1\r\nHost: 127.0.0.1\r\nx-proof: 1\r\n\r\n"));
        auto reply = page.read_reply(10s);
        ASSERT_TRUE(reply) << "round " << round << ": the call waited behind the strangers";
        EXPECT_EQ(reply->body, "quick");
    }
    gate.open_all();
    // Every stranger is answered in the end, never more than two of them at once.
    for (auto& stranger : strangers) {
        auto reply = stranger->read_reply(10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "held");
    }
    EXPECT_EQ(gate.most, 2);
}

}  // namespace
}  // namespace korvane::platform
