// The listener on 127.0.0.1 that receives the one redirect of an OAuth sign-in in the browser,
// answers it with a small page and hands back the authorisation code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace korvane::sync {

// A listening socket on the IPv4 loopback address; closed when dropped.
class LoopbackListener {
  public:
    LoopbackListener() = default;
    explicit LoopbackListener(int fd) : fd_(fd) {}
    LoopbackListener(LoopbackListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    ~LoopbackListener();

    int fd() const { return fd_; }
    Result<std::uint16_t> port() const;
    void close();

  private:
    int fd_ = -1;
};

// Bound to 127.0.0.1 on a port the system picks.
Result<LoopbackListener> bind_oauth_loopback();

// How long the wait may take. A connection gets at most `per_connection` in all and
// `per_receive` between its bytes, so a slow client is answered with what it sent by then.
struct RedirectLimits {
    std::chrono::milliseconds total{std::chrono::seconds(300)};
    std::chrono::milliseconds per_receive{2000};
    std::chrono::milliseconds per_connection{5000};
};

// The page shown after a successful redirect; "id" exactly gives Indonesian, anything else
// English.
std::string oauth_success_page(std::string_view label, std::string_view language);
// The interface language of the configuration in `config_dir`, "en" without one.
std::string oauth_page_language(const std::optional<std::filesystem::path>& config_dir);

// Reads all connections side by side until one carries the expected state with a code (the code
// is returned) or an error (a `Sync` error), or until the time limit. Requests with another
// path, a wrong state or an empty code are answered and the wait goes on; a connection whose
// first bytes are not "GET /" is closed unanswered. Closes the listener.
Result<std::string> serve_oauth_redirect(LoopbackListener listener, std::string_view state,
                                         const RedirectLimits& limits, std::string_view label,
                                         std::string_view success_page);

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);
// "%XX" decoded; "+" and a "%" without two hex digits stay as they are.
std::string percent_decode_query(std::string_view text);

// The exact bytes of one answer: status line, four headers, the body.
std::string http_response_text(std::string_view status, std::string_view body);
// Writes one answer to a connected socket, ignoring write failures.
void write_http_response(int fd, std::string_view status, std::string_view body);

}  // namespace korvane::sync
