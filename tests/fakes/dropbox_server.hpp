// A stand-in for Dropbox on 127.0.0.1 that speaks its API v2 wire format: the authorisation page
// and the token grants with a PKCE check, the account lookup, list_folder and its continue
// pages, uploads in the add, overwrite and update modes, downloads with "dropbox-api-result",
// deletion and space usage, with Dropbox's error bodies. The API, content and authorisation
// hosts are three path prefixes of one server. Failures and expiring tokens are injectable.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace korvane::testing {

class FakeDropbox {
  public:
    struct Request {
        std::string method;
        std::string path;  // with the host's prefix ("/api/2/files/list_folder") and the query
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
    };
    struct Failure {
        std::string path_suffix;  // matched against the end of the path without the query
        int status = 500;
        std::string body;
        std::optional<std::string> retry_after;
    };
    struct File {
        std::string name;  // as shown
        std::string content;
        std::string rev;
        std::string server_modified;
    };
    // What the authorisation page sends the browser back with.
    enum class Consent { Grant, Deny, WrongState, EmptyCode };

    explicit FakeDropbox(std::string app_key = "abcdefgh1234567");
    ~FakeDropbox();
    FakeDropbox(const FakeDropbox&) = delete;
    FakeDropbox& operator=(const FakeDropbox&) = delete;

    std::string api_base() const;      // "http://127.0.0.1:{port}/api"
    std::string content_base() const;  // ".../content"
    std::string auth_base() const;     // ".../auth"
    const std::string& app_key() const { return app_key_; }

    // The signed-in account the grants issue tokens for.
    void set_account_email(std::string email);
    void add_refresh_token(const std::string& token);
    // Lifetime of new access tokens ("expires_in"); whether answers carry a refresh token.
    void set_token_lifetime(std::int64_t seconds);
    void set_issue_refresh_token(bool on);
    // Every access token handed out so far is refused from now on (401 expired_access_token).
    void expire_access_tokens();
    void set_consent(Consent consent);
    void set_page_size(std::size_t n);
    void set_space(std::uint64_t allocated);
    // The next request whose path ends in the suffix gets this answer instead, once.
    void fail_next(Failure failure);

    // Keyed by the lower-cased path.
    std::map<std::string, File> files() const;
    void put_file(const std::string& path, std::string content);
    std::vector<Request> requests() const;
    void clear_requests();
    std::size_t count(const std::string& path_suffix) const;

  private:
    void install();

    std::string app_key_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::string email_ = "ann@example.com";
    std::map<std::string, bool> refresh_tokens_;
    std::map<std::string, bool> access_tokens_;  // token -> still valid
    struct Grant {
        std::string challenge;
        std::string redirect_uri;
    };
    std::map<std::string, Grant> codes_;
    std::int64_t lifetime_ = 14'400;
    bool issue_refresh_ = true;
    Consent consent_ = Consent::Grant;
    std::size_t page_size_ = 1000;
    std::uint64_t allocated_ = 2'000'000'000;
    bool folder_exists_ = false;
    std::uint64_t counter_ = 0;
    std::map<std::string, File> files_;
    std::map<std::string, std::vector<std::string>> cursors_;  // cursor -> remaining entries
    std::deque<Failure> failures_;
    std::vector<Request> requests_;
};

// Follows the authorisation address like a browser: loads the page, takes its redirect to the
// loopback listener and loads that. Returns the listener's answer status (0 when unreachable).
int follow_dropbox_consent(const std::string& auth_url);
// The address the authorisation page sends the browser to, without loading it: what a user
// copies from the address bar when the listener is gone.
std::string dropbox_consent_address(const std::string& auth_url);

}  // namespace korvane::testing
