// The loopback bridge: serves the front end to a browser on 127.0.0.1 and carries its calls to
// the same dispatcher and capability check as the window, with a random token per run and checks
// of the Host and Origin headers. Events travel as Server-Sent Events.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.hpp"
#include "platform/app_context.hpp"

namespace korvane::platform {

struct BridgeOptions {
    int port = 0;               // 0: any free port
    bool test_control = false;  // the end-to-end build's /test/ endpoints
};

class Bridge {
  public:
    Bridge(const AppContext& context, BridgeOptions options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Binds 127.0.0.1 and starts serving on a thread of its own; gives the port.
    Result<int> start();
    void stop();

    int port() const;
    const std::string& token() const;
    // "http://127.0.0.1:<port>/?token=<token>"
    std::string address() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// `korvane --serve`: prints the address line on stdout and serves until SIGINT or SIGTERM, or
// until the page calls app_exit. Gives the exit status.
int run_bridge(const AppContext& context, std::string_view identifier,
               std::span<const std::string> args, BridgeOptions options);

}  // namespace korvane::platform
