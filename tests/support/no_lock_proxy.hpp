// A proxy on 127.0.0.1 in front of a real WebDAV server that makes it honour nothing that keeps
// two writers apart, as some hosted shares and home servers behave: LOCK is answered 405, MKCOL
// of a collection that is there already is answered 201 as if it had been made, and If-Match and
// If-None-Match are dropped from every request. Whatever two devices write at the same moment
// then lands, the later write replacing the earlier one. Each connection carries one request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::testing {

class NoLockProxy {
  public:
    // `upstream` is the server's "http://127.0.0.1:{port}".
    explicit NoLockProxy(const std::string& upstream);
    ~NoLockProxy();
    NoLockProxy(const NoLockProxy&) = delete;
    NoLockProxy& operator=(const NoLockProxy&) = delete;

    // "http://127.0.0.1:{proxy port}" + path.
    std::string url(const std::string& path = "") const;

    // What the proxy did in place of the server, so that a test can tell it was in the way.
    struct Counts {
        int locks_refused = 0;
        int mkcols_faked = 0;
        int conditions_dropped = 0;
    };
    Counts counts() const;

  private:
    void accept_loop();
    void serve(int client);

    int upstream_port_ = 0;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    int open_ = 0;
    Counts counts_;
};

}  // namespace korvane::testing
