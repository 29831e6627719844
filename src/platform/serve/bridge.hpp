// The loopback bridge: serves the front end to a browser on 127.0.0.1 and carries its calls to
// the same dispatcher and capability check as the window, with a random token per run and checks
// of the Host and Origin headers. Events travel as Server-Sent Events.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.hpp"
#include "cloud/commands/frame.hpp"
#include "core/compose.hpp"
#include "platform/app_context.hpp"
#include "platform/serve/server.hpp"

namespace korvane::platform {

struct BridgeOptions {
    int port = 0;               // 0: any free port
    bool test_control = false;  // the end-to-end build's /test/ endpoints
    ServerLimits limits{};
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
    // The account commands' save dialog: a queued answer's path, else cancelled. Once the
    // bridge is gone it answers that there is no dialog.
    cloud::SaveDialog save_dialog() const;
    // Records the addresses the core would open in a browser, for the end-to-end build's tests.
    std::function<Status(const std::string&)> recording_browser() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// `korvane --serve`: builds the core over `core` and the bridge's own services, prints the
// address line on stdout and serves until SIGINT or SIGTERM, or until the page calls app_exit.
// Gives the exit status.
int run_bridge(const AppContext& context, std::string_view identifier,
               std::span<const std::string> args, BridgeOptions options, HostServices core);

}  // namespace korvane::platform
