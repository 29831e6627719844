// A stand-in for Google Drive and Google's OAuth endpoints on 127.0.0.1 that speaks their wire
// format: the consent page (which agrees at once), token grants (refresh and authorisation code
// with its PKCE check), the user-info answer, file searches in Drive's query language with
// paging, metadata creation, multipart uploads, media PATCH with increasing versions, alt=media
// downloads, deletion and the storage quota; with injected failures, expiring access tokens and
// a same-name race.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace korvane::testing {

class FakeGoogleDrive {
  public:
    struct Request {
        std::string method;
        std::string target;                          // path with the raw query
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
        std::string query(const std::string& key) const;  // a decoded query value
    };
    struct Failure {
        std::string method;       // empty: any
        std::string path_prefix;  // matched against the path without its query
        int status = 500;
        std::string body;
        std::optional<std::string> retry_after;
    };
    struct File {
        std::string id;
        std::string name;
        std::string mime_type;
        std::vector<std::string> parents;
        std::string content;
        std::uint64_t version = 1;
        std::uint64_t seq = 0;  // creation order
        std::int64_t modified_ms = 0;
        bool trashed = false;
    };

    static constexpr const char* kClientId = "test-client.apps.example";
    static constexpr const char* kClientSecret = "test-secret";

    FakeGoogleDrive();
    ~FakeGoogleDrive();
    FakeGoogleDrive(const FakeGoogleDrive&) = delete;
    FakeGoogleDrive& operator=(const FakeGoogleDrive&) = delete;

    // "http://127.0.0.1:{port}": the base of every service address.
    std::string base_url() const;

    void add_refresh_token(const std::string& token);
    // An authorisation code the browser would bring back, for this PKCE challenge and redirect.
    void add_auth_code(const std::string& code, const std::string& challenge,
                       const std::string& redirect, const std::string& refresh_token);
    void set_email(std::string email);
    // The "expires_in" of issued access tokens; none leaves it out of the answer.
    void set_token_lifetime(std::optional<std::int64_t> secs);
    // Every access token issued so far is rejected from now on, as after its expiry.
    void expire_access_tokens();
    void set_page_size(std::size_t n);
    // The whole "about" answer, exactly as sent.
    void set_about(std::string json);
    // The next creation of an item with this name also makes an older one of the same name in
    // the same parent, as another device creating it at the same moment.
    void race_next_create(const std::string& name);
    void fail_next(Failure failure);

    // An item made directly, as another device would have; returns its id.
    std::string put_file(const std::string& name, const std::string& parent, std::string content,
                         bool folder = false, std::int64_t modified_ms = -1);
    std::vector<File> files() const;  // in creation order, trashed ones left out
    std::optional<File> find(const std::string& name,
                             const std::optional<std::string>& parent) const;

    std::vector<Request> requests() const;
    void clear_requests();
    std::size_t count(const std::string& method, const std::string& path_prefix) const;

  private:
    void install();
    mutable std::mutex mu_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    struct Code {
        std::string challenge, redirect, refresh_token;
    };
    std::set<std::string> refresh_valid_;
    std::map<std::string, Code> codes_;
    std::set<std::string> access_valid_;
    std::string email_ = "someone@example.com";
    std::optional<std::int64_t> lifetime_ = 3600;
    std::size_t page_size_ = 100;
    std::optional<std::string> about_;
    std::set<std::string> races_;
    std::deque<Failure> failures_;
    std::vector<Request> log_;
    std::vector<File> files_;
    std::uint64_t counter_ = 0;
};

}  // namespace korvane::testing
