// `rclone serve webdav` on 127.0.0.1 over a local folder, started for one test and stopped after
// it, with rclone's defaults and Basic authentication. The test's addresses go below "/dav/".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.hpp"

namespace korvane::testing {

class RcloneDav {
  public:
    static constexpr const char* kUser = "korvane";
    static constexpr const char* kPassword = "app password";
    static constexpr const char* kName = "rclone";

    // Starts the server; empty with `why` filled when this machine cannot run one.
    static std::unique_ptr<RcloneDav> start(std::string& why);
    ~RcloneDav();
    RcloneDav(const RcloneDav&) = delete;
    RcloneDav& operator=(const RcloneDav&) = delete;

    // "http://127.0.0.1:{port}" + path.
    std::string url(const std::string& path = "") const;
    // The folder served as "/".
    std::filesystem::path docroot() const;

  private:
    RcloneDav() = default;
    bool launch(std::string& why);
    void stop();

    TempFolder dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korvane::testing
