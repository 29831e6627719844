/*
 * Runs a private nginx out of a temporary folder. start() checks that the programs are there and
 * makes up to three attempts with launch(), which prepares the folders, the password file, two
 * ports and a configuration filled in from a template, then waits until both ports answer. stop(),
 * also called by the destructor, finds the server through its pid file.
 */
#include "support/nginx_dav.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/dav_helpers.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using dav::quoted;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kDavExt = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";

int read_pid(const fs::path& file) {
    std::ifstream in(file);
    // Stays 0 when the file is missing or still empty, which stop() takes as "not there yet".
    int pid = 0;
    in >> pid;
    return pid;
}

}  // namespace

fs::path NginxDav::base_folder() {
    // The workers run as "nobody" when the tests run as root: they must reach the share.
    return ::geteuid() == 0 ? fs::path("/tmp") : TempFolder::default_base();
}

std::unique_ptr<NginxDav> NginxDav::start(std::string& why) {
    if (!fs::exists(kNginx) || !fs::exists(kDavExt) || !dav::run_quietly("command -v htpasswd")) {
        why = "nginx, libnginx-mod-http-dav-ext or htpasswd (apache2-utils) is not installed";
        return nullptr;
    }
    std::unique_ptr<NginxDav> server(new NginxDav());
    // Each attempt picks new ports, so a port that something else took in the meantime costs one
    // attempt. After the last one `why` holds that attempt's reason.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (server->launch(why)) return server;
    return nullptr;
}

bool NginxDav::launch(std::string& why) {
    const fs::path dir = dir_.path();
    for (const char* sub : {"run", "tmp", "htdocs/dav"}) fs::create_directories(dir / sub);
    // Others may read and enter the folder, since workers running as "nobody" must pass through it
    // to reach the share.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    std::string user_line;
    if (::geteuid() == 0) {
        user_line = "user nobody nogroup;";
        if (passwd* nobody = ::getpwnam("nobody")) {
            // Only the folders for served and temporary files change owner; the rest stays with
            // the user running the tests.
            for (const fs::path& p : {dir / "htdocs", dir / "htdocs/dav", dir / "tmp"})
                if (::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                    why = "cannot hand the share to nobody";
                    return false;
                }
        }
    }
    // A later attempt reuses the file an earlier one made. The password holds a space, so the
    // quotes keep it one argument.
    if (!fs::exists(dir / "htpasswd") &&
        !dav::run_quietly(std::string("htpasswd -bc ") + quoted(dir / "htpasswd") + " " + kUser +
                          " '" + kPassword + "'")) {
        why = "could not make the password file";
        return false;
    }
    const auto ports = dav::free_ports(2);
    port_ = ports[0];
    no_lock_port_ = ports[1];
    std::string conf = read_file(fs::path(KORVANE_TEST_FIXTURES) / "webdav/nginx.conf");
    conf = dav::replace_all(conf, "@DIR@", dir.native());
    conf = dav::replace_all(conf, "@PORT@", std::to_string(port_));
    conf = dav::replace_all(conf, "@NOLOCK_PORT@", std::to_string(no_lock_port_));
    conf = dav::replace_all(conf, "@USER@", user_line);
    write_file(dir / "nginx.conf", conf);
    // A pid file left by an earlier attempt would make stop() aim at the wrong process.
    fs::remove(dir / "run/nginx.pid");
    // "-e" before the configuration is read, so nothing is written under /var/log.
    if (!dav::run_quietly(std::string(kNginx) + " -p " + quoted(dir) + " -e " +
                          quoted(dir / "error.log") + " -c " + quoted(dir / "nginx.conf"))) {
        why = "nginx did not start: " + read_file(dir / "error.log");
        return false;
    }
    if (!dav::wait_for_port(port_, std::chrono::seconds(10)) ||
        !dav::wait_for_port(no_lock_port_, std::chrono::seconds(10))) {
        // Stopped before the next attempt, which removes the pid file this server is found by.
        stop();
        why = "nginx did not answer: " + read_file(dir / "error.log");
        return false;
    }
    return true;
}

void NginxDav::stop() {
    const fs::path pid_file = dir_.path() / "run/nginx.pid";
    int pid = 0;
    // Waits up to 200 times 10 ms, two seconds, for the pid to appear. If it never does, nothing
    // is stopped.
    for (int i = 0; i < 200 && (pid = read_pid(pid_file)) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid > 0) dav::stop_daemon(pid);
}

NginxDav::~NginxDav() {
    stop();
}

std::string NginxDav::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}
std::string NginxDav::no_lock_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(no_lock_port_) + path;
}
fs::path NginxDav::docroot() const {
    return dir_.path() / "htdocs";
}

}  // namespace korvane::testing
