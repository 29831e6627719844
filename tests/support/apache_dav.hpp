// A real Apache with mod_dav on 127.0.0.1, started for one test and stopped after it. It serves
// one share with Basic authentication, holding the folder "/dav", on three ports: plain, plain
// without entity tags, and TLS with a certificate of a test authority only the tests trust.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.hpp"

namespace korvane::testing {

class ApacheDav {
  public:
    static constexpr const char* kUser = "korvane";
    static constexpr const char* kPassword = "app password";
    static constexpr const char* kName = "Apache";
    // A second account on the same share, as another person or program would use.
    static constexpr const char* kOtherUser = "other";
    static constexpr const char* kOtherPassword = "another password";

    // Starts the server; empty with `why` filled when this machine cannot run one.
    static std::unique_ptr<ApacheDav> start(std::string& why);
    ~ApacheDav();
    ApacheDav(const ApacheDav&) = delete;
    ApacheDav& operator=(const ApacheDav&) = delete;

    // "http://127.0.0.1:{port}" + path, and the same on the other two ports.
    std::string url(const std::string& path = "") const;
    std::string no_etag_url(const std::string& path = "") const;
    std::string tls_url(const std::string& path = "") const;

    // The folder the share serves ("/" on the server).
    std::filesystem::path docroot() const;
    // The authority's certificate, for a client that should trust the TLS port.
    std::filesystem::path ca_file() const;

  private:
    ApacheDav() = default;
    bool launch(std::string& why);
    void stop();

    // Under /tmp itself when Apache's workers drop to "nobody": they must reach the share, and
    // the test's own temporary folder is private.
    static std::filesystem::path base_folder();
    TempFolder dir_{base_folder()};
    int port_ = 0, no_etag_port_ = 0, tls_port_ = 0;
};

}  // namespace korvane::testing
