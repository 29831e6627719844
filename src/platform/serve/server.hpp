// The bridge's connections: one event loop owns every socket, so an idle or slow client costs a
// descriptor and never a thread. Only a request that has fully arrived goes to a worker, where
// cpp-httplib parses, routes and answers it into memory; the connection then returns to the
// loop, which writes the answer as the client takes it, as it writes the event streams.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/serve/request_head.hpp"

namespace korvane::platform {

struct ServerLimits {
    std::size_t workers = 32;
    // Of those, the most that requests without the caller's proof may hold at once; such requests
    // also wait behind every request that has it, so a crowd of them cannot take the workers.
    std::size_t workers_unproven = 8;
    std::size_t connections_total = 4096;  // lowered further to fit the open-files limit
    std::size_t connections_per_peer = 1024;
    std::size_t streams_per_peer = 64;
    std::size_t max_head = 16 * 1024;
    // A request's head must arrive within this time of its first byte, and a body may not stall
    // for longer.
    std::chrono::milliseconds header_timeout{5000};
    std::chrono::milliseconds idle_timeout{60000};  // a kept-alive connection without a request
    // An answer whose client takes none of it for this long is dropped with its connection.
    std::chrono::milliseconds write_timeout{5000};
    std::chrono::milliseconds stream_keep_alive{15000};
    std::size_t stream_backlog = 8u << 20;  // unread event bytes before a stream is dropped
};

// Decides from a request's head whether its body may be read: 0, or the status to refuse it with
// (and the text of the refusal). `proven` says the request shows it comes from the caller the
// server exists for (the bridge: its token), which puts it ahead of the rest for a worker.
struct HeadVerdict {
    int status = 0;
    std::string message;
    bool proven = false;
};
using HeadPolicy = std::function<HeadVerdict(const RequestHead&)>;

class LoopbackServer : public httplib::Server {
  public:
    LoopbackServer(ServerLimits limits, HeadPolicy policy);
    ~LoopbackServer() override;

    // Binds 127.0.0.1 (`port` 0: any free port) and starts the loop and the workers; gives the
    // port.
    Result<int> start(int port);
    void stop();

    // For a handler of an event-stream request: once the response head is written, the
    // connection joins the streams written by the loop. False when the peer has too many.
    bool adopt_event_stream();
    // Sends `data` as one Server-Sent Event to every stream.
    void broadcast(std::string_view data);

    // For the handler of a GET request: `body`, bytes that outlast the server, follows the
    // response head on the wire as they are, so a large file costs no copy per request. The
    // handler gives the Content-Length itself and leaves the response's own body empty.
    static void send_lasting_body(std::string_view body);

    // Whether the request the calling handler serves accepts brotli-encoded bodies. The bridge
    // never compresses on its own: loopback bytes are cheaper than compression.
    static bool request_accepts_brotli();

    struct Loop;

  private:
    std::unique_ptr<Loop> loop_;
};

}  // namespace korvane::platform
