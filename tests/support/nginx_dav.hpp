// A real nginx with its WebDAV module and the dav-ext module (Debian's nginx and
// libnginx-mod-http-dav-ext) on 127.0.0.1, started for one test and stopped after it, set up
// as their documentation shows. It serves the folder "/dav/" with Basic authentication on two
// ports: with WebDAV locks (dav_ext_lock), and without them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.hpp"

namespace korvane::testing {

class NginxDav {
  public:
    static constexpr const char* kUser = "korvane";
    static constexpr const char* kPassword = "app password";
    static constexpr const char* kName = "nginx";

    // Starts the server; empty with `why` filled when this machine cannot run one.
    static std::unique_ptr<NginxDav> start(std::string& why);
    ~NginxDav();
    NginxDav(const NginxDav&) = delete;
    NginxDav& operator=(const NginxDav&) = delete;

    // "http://127.0.0.1:{port}" + path; the share is "/dav/".
    std::string url(const std::string& path = "") const;
    // The same share on the port whose location offers no LOCK.
    std::string no_lock_url(const std::string& path = "") const;
    // The folder the server serves ("/" on the server).
    std::filesystem::path docroot() const;

  private:
    NginxDav() = default;
    bool launch(std::string& why);
    void stop();

    static std::filesystem::path base_folder();
    TempFolder dir_{base_folder()};
    int port_ = 0, no_lock_port_ = 0;
};

}  // namespace korvane::testing
