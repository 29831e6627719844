/*
 * Runs a real rclone WebDAV server as a child process for one test. `start` looks for the program,
 * then calls `launch`, which forks, runs it and polls until the port answers, the child ends or
 * time runs out. The two sides of its life meet in `pid_`: above zero it names a child not yet
 * reaped, and it goes back to -1 once `launch` or `stop` has reaped it.
 */
#include "support/rclone_dav.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/dav_helpers.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// The rclone program on the search path, or empty.
std::string find_rclone() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const fs::path candidate = fs::path(dirs.substr(0, colon)) / "rclone";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

std::unique_ptr<RcloneDav> RcloneDav::start(std::string& why) {
    if (find_rclone().empty()) {
        why = "rclone is not installed";
        return nullptr;
    }
    std::unique_ptr<RcloneDav> server(new RcloneDav());
    // Each attempt asks for a port again, since another program can take one before rclone binds
    // it. `why` keeps the latest failure, even when a later attempt succeeds.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (server->launch(why)) return server;
    return nullptr;
}

bool RcloneDav::launch(std::string& why) {
    const fs::path dir = dir_.path();
    fs::create_directories(dir / "root/dav");
    write_file(dir / "rclone.conf", "");
    port_ = dav::free_ports(1)[0];
    const std::string root = (dir / "root").native();
    const std::string addr = "127.0.0.1:" + std::to_string(port_);
    const std::string config = (dir / "rclone.conf").native();
    const std::string log = (dir / "rclone.log").native();
    const std::string program = find_rclone();
    std::vector<std::string> args = {
        program,  "serve",   "webdav",   root,   "--addr",     addr, "--user",      kUser,
        "--pass", kPassword, "--config", config, "--log-file", log,  "--log-level", "NOTICE"};
    // These pointers lead into the strings of `args`, which must stay unchanged until `execv`.
    // Both lists are built before the fork because a child forked from a threaded process should
    // not allocate.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        why = "rclone could not be started";
        return false;
    }
    if (pid_ == 0) {
        // The server ends with the test, even when the test is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before the `prctl` call would never trigger the signal; the changed
        // parent id reveals that case.
        if (::getppid() != parent) ::_exit(1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "rclone serve webdav ended: " + read_file(log);
            return false;
        }
        if (dav::wait_for_port(port_, std::chrono::milliseconds(100))) return true;
    }
    // The next attempt overwrites `pid_`, so this child has to be reaped first.
    stop();
    why = "rclone serve webdav did not answer: " + read_file(log);
    return false;
}

void RcloneDav::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // 500 waits of 10 ms give the server about 5 seconds to end before SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// The body runs before `dir_` is destroyed, so the server has ended when its folder is removed.
RcloneDav::~RcloneDav() {
    stop();
}

std::string RcloneDav::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}
fs::path RcloneDav::docroot() const {
    return dir_.path() / "root";
}

}  // namespace korvane::testing
