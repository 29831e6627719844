// A stand-in for Korvane Cloud on 127.0.0.1 that speaks its wire format: token refresh with
// rotation, `me`, the vault manifest with ETag compare-and-swap and the generation header, blobs
// with paged listing, and injected failures. Only for tests and the end-to-end build.
#pragma once

#include <chrono>
#include <condition_variable>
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

class FakeCloud {
  public:
    struct Request {
        std::string method;
        std::string path;                            // with the query
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
    };
    struct Failure {
        std::string method;  // empty: any
        std::string path_prefix;
        int status = 500;
        std::string body;
        std::optional<std::string> retry_after;
    };

    // An account as the service keeps it; `email` is the key. Registration, sign-in, the status's
    // vault creation and the password reset read and change it.
    struct Account {
        std::string id;
        std::string email;
        std::string state = "active";
        std::string salt;
        std::string kdf_json;
        std::string auth_key_hex;
        std::string public_key;
        std::string wrapped_sk_pw;
        std::string wrapped_sk_recovery;
        std::string vault_id;  // empty: no vault
        std::uint64_t vault_generation = 0;
        std::string self_grant;
        std::string pending_member_grant;
        std::string owner_pk;
        std::uint32_t pending_approvals = 0;
        // Membership of another account's vault: the owner's address, "pending" until the owner
        // posts the member's key grant, then "active"; and the member's own self-grant for it.
        std::string member_of;
        std::string member_status;
        std::string member_self_grant;
    };
    // An invitation to an owner's vault, as `vault/invites` made it.
    struct Invite {
        std::string id;
        std::string owner;  // the owner's address
        std::string email;
        std::string lang;
        std::string status = "pending";
        std::uint64_t created_at = 0;
        std::uint64_t expires_at = 0;
    };
    // The one-time code every address is mailed; `auth/otp/request` also answers it as
    // `smoke_otp`, as the service's test deployment does.
    static constexpr const char* kOtpCode = "246810";

    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // "http://127.0.0.1:{port}/api/v1"
    std::string base_url() const;
    int port() const { return port_; }

    // A signed-in account: a refresh token the client may present, and its `me` answer.
    // With an address, the token and its renewals belong to that account.
    void add_refresh_token(const std::string& token, const std::string& owner_email = "");
    void set_me(std::string me_json);
    // When on, presenting an already rotated refresh token revokes every token of the account.
    void set_reuse_detection(bool on);
    void set_generation(std::uint64_t generation);
    void set_page_size(std::size_t n);
    void set_quota(std::uint64_t bytes);
    void set_rekeying(bool on);
    // The `auth/prelogin` answer for one address, exactly as sent; other addresses get 404.
    void set_prelogin(const std::string& email, std::string reply_json);
    // The `vault/grants/pending` answer, exactly as sent; without it the answer lists the
    // members of the caller's vault that wait for their key grant.
    void set_pending_grants(std::string reply_json);
    // The `vault/members` answer, exactly as sent; without it the answer lists the caller's
    // vault: its owner, then the members.
    void set_members(std::string reply_json);
    std::vector<Invite> invites() const;
    // Joins the member to the owner's vault as an accepted invitation would.
    void add_member(const std::string& owner_email, const std::string& member_email);
    // One line of the stand-in process's test control, as a browser test writes it:
    // "join {owner e-mail} {member id} {member e-mail} {member public key}" makes the member's
    // account and its accepted invitation, waiting for the owner's approval. False for a line
    // it does not understand.
    bool apply_control_line(const std::string& line);
    // The answer to a query line of the test control, one line of JSON, or none for a line that
    // is no query: "account {e-mail}" gives the account as the service keeps it (null when there
    // is none) with its count of live sessions; "stored" gives the vault's manifest and blobs as
    // hexadecimal text, so a browser test can look at what the service holds.
    std::optional<std::string> answer_query_line(const std::string& line) const;
    // The bodies `auth/password/reset` accepted, in order.
    std::vector<std::string> password_resets() const;
    // The next request that matches fails with this reply instead.
    void fail_next(Failure failure);

    void put_account(Account account);
    std::optional<Account> account(const std::string& email) const;
    // The `me/sessions` answer, exactly as sent.
    void set_sessions(std::string reply_json);
    // The `app/latest` answer, exactly as sent.
    void set_latest(std::string reply_json);

    // The next request whose path starts with the prefix waits at the service until `release`
    // (at most 20 seconds), so a test can act while a command waits for its answer.
    void hold(std::string path_prefix);
    // Whether a held request arrived within the time-out.
    bool wait_held(std::chrono::milliseconds timeout);
    void release();

    std::vector<Request> requests() const;
    // The requests to one path (without the base path), in order.
    std::vector<Request> requests_to(const std::string& path) const;
    void clear_requests();
    std::optional<std::string> manifest() const;
    std::map<std::string, std::string> blobs() const;
    std::string manifest_etag() const;
    // Replaces the stored manifest as another device (or a service rolled back) would.
    void set_manifest_raw(std::string bytes);
    // A blob planted under a name, as another device would have written it.
    void put_blob_raw(const std::string& name, std::string bytes, std::int64_t last_put_at);

  private:
    void install();
    // Account deletion, the account export, the portal hand-off and the latest version.
    void install_account_actions();
    mutable std::mutex mu_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::set<std::string> refresh_valid_;
    std::set<std::string> refresh_used_;
    std::set<std::string> access_valid_;
    std::uint64_t counter_ = 0;
    bool reuse_detection_ = true;
    std::string me_json_;
    std::uint64_t generation_ = 1;
    std::size_t page_size_ = 100;
    std::uint64_t quota_ = UINT64_MAX;
    bool rekeying_ = false;
    std::map<std::string, std::string> prelogin_;
    std::optional<std::string> pending_grants_;
    std::optional<std::string> members_;
    std::vector<Invite> invites_;
    std::vector<std::string> password_resets_;
    std::deque<Failure> failures_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> token_owner_;  // access or refresh token -> email
    struct OtpGrant {
        std::string email;
        std::string purpose;
    };
    std::map<std::string, OtpGrant> otp_tokens_;
    std::string sessions_ = "[]";
    std::string latest_ = R"({"version":"0.24.0","display":"0.24.0","date":"2026-10-17",)"
                          R"("limits":{"max_blob_bytes":104857600,"max_manifest_bytes":16777216}})";
    std::string hold_prefix_;
    bool holding_ = false;
    bool held_arrived_ = false;
    std::condition_variable hold_cv_;

    std::vector<Request> log_;
    std::optional<std::string> manifest_;
    std::uint64_t manifest_version_ = 0;
    struct Blob {
        std::string bytes;
        std::int64_t last_put_at = 0;
    };
    std::map<std::string, Blob> blobs_;
};

}  // namespace korvane::testing
