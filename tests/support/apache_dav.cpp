/*
 * Sets up and runs a private Apache for one test: folders, certificates, password file, free ports
 * and a configuration filled in from a template. `start` checks the tools, then tries `launch` up
 * to three times on the same object and folder. The destructor stops the daemon through its pid
 * file. The addresses are valid only after a successful launch, because that is where the port
 * numbers are chosen.
 */
#include "support/apache_dav.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/dav_helpers.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Ports the system hands out now; held open together so the three differ.
std::array<int, 3> free_ports() {
    std::array<int, 3> fds{}, ports{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which asks the system to choose one; `getsockname` then reads back
        // which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &len);
        ports[i] = ntohs(addr.sin_port);
    }
    // Apache can bind the ports only once they are released. Another process may take one in
    // between, in which case the launch fails and the next attempt asks for new ports.
    for (int fd : fds) ::close(fd);
    return ports;
}

// Makes a path one shell word, provided it contains no single quote itself.
std::string quoted(const fs::path& path) {
    return "'" + path.native() + "'";
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives 0 for a file that is absent or still empty, which `stop` takes as not ready yet.
int read_pid(const fs::path& file) {
    std::ifstream in(file);
    int pid = 0;
    in >> pid;
    return pid;
}

}  // namespace

fs::path ApacheDav::base_folder() {
    return ::geteuid() == 0 ? fs::path("/tmp") : TempFolder::default_base();
}

std::unique_ptr<ApacheDav> ApacheDav::start(std::string& why) {
    if (!fs::exists("/usr/sbin/apache2") || !run("command -v htpasswd") ||
        !run("command -v openssl")) {
        why = "apache2, htpasswd (apache2-utils) or openssl is not installed";
        return nullptr;
    }
    // The constructor is private, so `std::make_unique` cannot reach it.
    std::unique_ptr<ApacheDav> server(new ApacheDav());
    for (int attempt = 0; attempt < 3; ++attempt)
        if (server->launch(why)) return server;
    return nullptr;
}

bool ApacheDav::launch(std::string& why) {
    const fs::path dir = dir_.path();
    fs::create_directories(dir / "run");
    // The server's own folder "/dav"; tests configure addresses below it.
    fs::create_directories(dir / "htdocs/dav");
    fs::create_directories(dir / "tls");
    // Apache's workers run as "nobody" when the tests run as root: they must reach the share.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    std::string user_lines;
    // Apache switches its workers to another account only when started as root. For an ordinary
    // user `user_lines` stays empty and the placeholder vanishes from the configuration.
    if (::geteuid() == 0) {
        user_lines = "User nobody\nGroup nogroup";
        if (passwd* nobody = ::getpwnam("nobody")) {
            // `chown` does not descend into folders, so each folder the workers write to is named.
            for (const fs::path& p : {dir / "htdocs", dir / "htdocs/dav", dir / "run"})
                if (::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                    why = "cannot hand the share to nobody";
                    return false;
                }
        }
    }
    const fs::path tls = dir / "tls";
    // A repeated attempt finds the certificate from the earlier one and goes straight to choosing
    // new ports.
    if (!fs::exists(tls / "server.crt")) {
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        write_file(tls / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        // The authority signs itself first, then the server's request is made and signed with the
        // authority's key. `-nodes` leaves the keys without a passphrase, which nobody could type
        // here. The first `htpasswd` call creates the file with `-c`; the second omits it, since
        // it would erase the first account.
        if (!run("openssl req -x509" + ec + "-keyout " + quoted(tls / "ca.key") + " -out " +
                 quoted(tls / "ca.crt") + " -days 2 -subj '/CN=Korvane test authority'") ||
            !run("openssl req" + ec + "-keyout " + quoted(tls / "server.key") + " -out " +
                 quoted(tls / "server.csr") + " -subj '/CN=127.0.0.1'") ||
            !run("openssl x509 -req -in " + quoted(tls / "server.csr") + " -CA " +
                 quoted(tls / "ca.crt") + " -CAkey " + quoted(tls / "ca.key") +
                 " -CAcreateserial -days 2 -out " + quoted(tls / "server.crt") + " -extfile " +
                 quoted(tls / "ext.cnf")) ||
            !run(std::string("htpasswd -bc ") + quoted(dir / "htpasswd") + " " + kUser + " '" +
                 kPassword + "'") ||
            !run(std::string("htpasswd -b ") + quoted(dir / "htpasswd") + " '" + kOtherUser +
                 "' '" + kOtherPassword + "'")) {
            why = "could not make the test certificates or the password file";
            return false;
        }
    }
    const auto ports = free_ports();
    port_ = ports[0];
    no_etag_port_ = ports[1];
    tls_port_ = ports[2];
    std::string conf = read_file(fs::path(KORVANE_TEST_FIXTURES) / "webdav/httpd.conf");
    conf = replace_all(conf, "@DIR@", dir.native());
    // The placeholders include both @ signs, so this does not match inside "@NOETAG_PORT@" or
    // "@TLS_PORT@", and the order of these lines is free.
    conf = replace_all(conf, "@PORT@", std::to_string(port_));
    conf = replace_all(conf, "@NOETAG_PORT@", std::to_string(no_etag_port_));
    conf = replace_all(conf, "@TLS_PORT@", std::to_string(tls_port_));
    conf = replace_all(conf, "@USER@", user_lines);
    write_file(dir / "httpd.conf", conf);
    // The parent binds every port before it returns, so the server answers from here on.
    if (!run("/usr/sbin/apache2 -f " + quoted(dir / "httpd.conf") + " -k start")) {
        why = "apache2 did not start: " + read_file(dir / "error.log");
        return false;
    }
    return true;
}

void ApacheDav::stop() {
    const fs::path pid_file = dir_.path() / "run/httpd.pid";
    int pid = 0;
    // The pid file may appear a little after the start command returns, so this waits up to two
    // seconds, 200 times 10 ms.
    for (int i = 0; i < 200 && (pid = read_pid(pid_file)) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A pid of 0 must not reach `kill`, which would then signal the test's own process group.
    if (pid > 0) dav::stop_daemon(pid);
}

ApacheDav::~ApacheDav() {
    // This runs before the member `dir_` is destroyed, so the server has its folder while it shuts
    // down.
    stop();
}

std::string ApacheDav::url(const std::string& path) const {
    // `path` is appended as it is and needs its own leading slash.
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}
std::string ApacheDav::no_etag_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(no_etag_port_) + path;
}
std::string ApacheDav::tls_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tls_port_) + path;
}
fs::path ApacheDav::docroot() const {
    return dir_.path() / "htdocs";
}
fs::path ApacheDav::ca_file() const {
    return dir_.path() / "tls/ca.crt";
}

}  // namespace korvane::testing
