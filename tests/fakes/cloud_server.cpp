/*
 * Imitates the cloud service in memory on a local port, so that clients can be tested with
 * accounts, vaults, invitations and stored blobs. The constructor registers the routes, binds a
 * free port and serves on a thread of its own, while tests set up and inspect the state from other
 * threads. Both sides share the fields guarded by mu_; the route handlers take it first, and the
 * helper lambdas they call rely on it being held. A request passes the pre-routing handler, where
 * holds, injected failures and the client header check apply, then its route, and is logged with
 * its answer.
 */
#include "fakes/cloud_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

#include "base/json/json.hpp"

namespace korvane::testing {
namespace {

// Code and message are inserted without escaping, so they must not contain quotes or backslashes.
// The callers here pass fixed texts.
std::string error_body(const std::string& code, const std::string& message) {
    return "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}";
}

void reply_error(httplib::Response& res, int status, const std::string& code,
                 const std::string& message) {
    res.status = status;
    res.set_content(error_body(code, message), "application/json");
}

// The value of a JSON string member in a flat request body; enough for the fake's bodies.
std::optional<std::string> string_member(const std::string& body, const std::string& key) {
    // The needle has no blank around the colon, so the member must be written compactly: for the
    // key refresh, {"refresh":"ref3"} gives ref3. The value ends at the next quote and escapes are
    // not decoded; a missing closing quote counts as a missing member.
    const std::string needle = "\"" + key + "\":\"";
    const auto at = body.find(needle);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + needle.size();
    const auto end = body.find('"', start);
    if (end == std::string::npos) return std::nullopt;
    return body.substr(start, end - start);
}

// Blob names are exactly 64 lowercase hexadecimal digits; uppercase letters are refused.
bool is_remote_name(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A missing member, a null pointer and a value that is not a string all become the empty string,
// so handlers can check a required field with a single test for empty.
std::string text_of(const json::Value* v) {
    const std::string* s = v != nullptr ? v->get<std::string>() : nullptr;
    return s != nullptr ? *s : std::string();
}

// Goes through the JSON writer, so quotes and control characters in values taken from requests are
// escaped.
std::string json_quoted(const std::string& s) {
    return json::to_string(json::Value(s));
}

// An empty string in an Account means "not set", which the replies show as null.
std::string json_or_null(const std::string& s) {
    return s.empty() ? "null" : json_quoted(s);
}

std::string user_json(const FakeCloud::Account& a) {
    return "{\"id\":" + json_quoted(a.id) + ",\"email\":" + json_quoted(a.email) +
           ",\"state\":" + json_quoted(a.state) + ",\"public_key\":" + json_or_null(a.public_key) +
           ",\"wrapped_sk_pw\":" + json_or_null(a.wrapped_sk_pw) +
           ",\"wrapped_sk_recovery\":" + json_or_null(a.wrapped_sk_recovery) + "}";
}

// The role is inserted unescaped and must be a plain word. The used and total bytes are fixed
// numbers: they follow neither set_quota nor the stored blobs.
std::string vault_json(const std::string& id, std::uint64_t generation, const char* role) {
    return "{\"id\":" + json_quoted(id) + ",\"generation\":" + std::to_string(generation) +
           ",\"role\":\"" + role +
           "\",\"status\":\"active\",\"used_bytes\":0,\"quota_bytes\":1073741824}";
}

// A member sees the owner's vault, its own self-grant for it and the grant the owner posted.
std::string me_json(const FakeCloud::Account& a, const FakeCloud::Account* shared_owner,
                    std::uint32_t pending_approvals) {
    std::string vault = "null";
    std::string self_grant = a.self_grant;
    // The owner's vault takes precedence over one of the account's own. While the owner has no
    // vault yet, the account's own vault and grant are reported instead.
    if (shared_owner != nullptr && !shared_owner->vault_id.empty()) {
        vault = vault_json(shared_owner->vault_id, shared_owner->vault_generation, "member");
        self_grant = a.member_self_grant;
    } else if (!a.vault_id.empty()) {
        vault = vault_json(a.vault_id, a.vault_generation, "owner");
    }
    // The state appears twice in the reply, inside user and beside it.
    return "{\"user\":" + user_json(a) + ",\"state\":" + json_quoted(a.state) +
           ",\"vault\":" + vault + ",\"self_grant\":" + json_or_null(self_grant) +
           ",\"pending_member_grant\":" + json_or_null(a.pending_member_grant) +
           ",\"owner_pk\":" + json_or_null(a.owner_pk) +
           ",\"pending_approvals_count\":" + std::to_string(pending_approvals) + "}";
}

}  // namespace

// The order matters: the routes are in place before the server listens, and the port is bound
// before the thread starts, so base_url is right as soon as the constructor returns. The wait at
// the end makes sure that the server is running before a test sends a request or destroys the
// object.
FakeCloud::FakeCloud() : server_(std::make_unique<httplib::Server>()) {
    // Without it a reply written in two pieces waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    install();
    install_account_actions();
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The hold is released first, because a held handler would otherwise keep waiting for up to 20
// seconds and delay the shutdown. The join comes last, as the thread uses server_ until listening
// ends.
FakeCloud::~FakeCloud() {
    release();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeCloud::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1";
}

// With an empty owner address the token is accepted but belongs to no account. Tokens refreshed
// from it have no owner either, and /me then answers with the text from set_me.
void FakeCloud::add_refresh_token(const std::string& token, const std::string& owner_email) {
    std::lock_guard lock(mu_);
    refresh_valid_.insert(token);
    if (!owner_email.empty()) token_owner_[token] = owner_email;
}
// This text is sent for tokens without an account; for the others /me is built from the account.
void FakeCloud::set_me(std::string me_json) {
    std::lock_guard lock(mu_);
    me_json_ = std::move(me_json);
}
// When on, presenting a used refresh token withdraws all valid tokens, not just those of its
// account.
void FakeCloud::set_reuse_detection(bool on) {
    std::lock_guard lock(mu_);
    reuse_detection_ = on;
}
// Storage requests must name this number. It is separate from the vault_generation kept in an
// account.
void FakeCloud::set_generation(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    generation_ = generation;
}
// The size must be at least 1. With 0 and stored blobs, a page would be empty and its cursor an
// empty text, which starts again from the beginning.
void FakeCloud::set_page_size(std::size_t n) {
    std::lock_guard lock(mu_);
    page_size_ = n;
}
// The limit applies to the sum of the blob sizes; the manifest is not counted.
void FakeCloud::set_quota(std::uint64_t bytes) {
    std::lock_guard lock(mu_);
    quota_ = bytes;
}
void FakeCloud::set_rekeying(bool on) {
    std::lock_guard lock(mu_);
    rekeying_ = on;
}
// Used for addresses that have no account with a salt; an account's own salt goes first.
void FakeCloud::set_prelogin(const std::string& email, std::string reply_json) {
    std::lock_guard lock(mu_);
    prelogin_[email] = std::move(reply_json);
}
// Once set, this text replaces the list computed from the accounts, whoever asks.
void FakeCloud::set_pending_grants(std::string reply_json) {
    std::lock_guard lock(mu_);
    pending_grants_ = std::move(reply_json);
}
void FakeCloud::set_members(std::string reply_json) {
    std::lock_guard lock(mu_);
    members_ = std::move(reply_json);
}
// Accepts exactly "join OWNER ID EMAIL PUBLIC_KEY", separated by blanks: a missing word, a sixth
// one or another verb is refused. An existing account under EMAIL keeps its other fields, and a
// new one is created otherwise.
bool FakeCloud::apply_control_line(const std::string& line) {
    std::istringstream words(line);
    std::string verb, owner, id, email, public_key, rest;
    if (!(words >> verb >> owner >> id >> email >> public_key) || verb != "join" || (words >> rest))
        return false;
    {
        std::lock_guard lock(mu_);
        // Checked before the member is looked up, since operator[] would create an account even
        // for a refused line.
        if (!accounts_.contains(owner)) return false;
        Account& member = accounts_[email];
        member.id = id;
        member.email = email;
        member.public_key = public_key;
    }
    // Called after the block above has released mu_, because add_member takes the lock itself.
    add_member(owner, email);
    return true;
}
// Returns nullopt when the line is no query, which lets the caller try it as a control line. A
// query for an unknown account is still a query and answers with the text "null".
std::optional<std::string> FakeCloud::answer_query_line(const std::string& line) const {
    // Stored bytes need not be valid text, so they go into the JSON as two hexadecimal digits
    // each: byte 0x2f becomes "2f". Reading them as unsigned char keeps the shift from giving a
    // negative index for bytes above 0x7f.
    const auto hex = [](const std::string& bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        return json_quoted(out);
    };
    std::lock_guard lock(mu_);
    if (line == "stored") {
        std::string out =
            "{\"manifest\":" + (manifest_ ? hex(*manifest_) : "null") + ",\"blobs\":{";
        bool first = true;
        for (const auto& [name, blob] : blobs_) {
            out += (first ? "" : ",") + json_quoted(name) + ":" + hex(blob.bytes);
            first = false;
        }
        return out + "}}";
    }
    if (!line.starts_with("account ")) return std::nullopt;
    const auto it = accounts_.find(line.substr(8));
    if (it == accounts_.end()) return "null";
    const Account& a = it->second;
    // A session is counted as a valid refresh token owned by the account. A refresh swaps one
    // token for another, so it leaves the number as it was.
    std::size_t sessions = 0;
    for (const std::string& token : refresh_valid_)
        if (auto owner = token_owner_.find(token);
            owner != token_owner_.end() && owner->second == a.email)
            ++sessions;
    return "{\"id\":" + json_quoted(a.id) + ",\"public_key\":" + json_or_null(a.public_key) +
           ",\"wrapped_sk_pw\":" + json_or_null(a.wrapped_sk_pw) +
           ",\"vault_id\":" + json_or_null(a.vault_id) +
           ",\"self_grant\":" + json_or_null(a.self_grant) +
           ",\"member_of\":" + json_or_null(a.member_of) +
           ",\"member_status\":" + json_or_null(a.member_status) +
           ",\"pending_member_grant\":" + json_or_null(a.pending_member_grant) +
           ",\"sessions\":" + std::to_string(sessions) + "}";
}
std::vector<FakeCloud::Invite> FakeCloud::invites() const {
    std::lock_guard lock(mu_);
    return invites_;
}
// Does nothing unless both accounts exist. The member stays "pending" until the owner posts a
// grant, and it gets a copy of the owner's public key as it is now.
void FakeCloud::add_member(const std::string& owner_email, const std::string& member_email) {
    std::lock_guard lock(mu_);
    auto owner = accounts_.find(owner_email);
    auto member = accounts_.find(member_email);
    if (owner == accounts_.end() || member == accounts_.end()) return;
    member->second.member_of = owner_email;
    member->second.member_status = "pending";
    member->second.owner_pk = owner->second.public_key;
}
std::vector<std::string> FakeCloud::password_resets() const {
    std::lock_guard lock(mu_);
    return password_resets_;
}
// Failures queue up. Each is used once, by the first request that matches its method and path
// prefix.
void FakeCloud::fail_next(Failure failure) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(failure));
}
void FakeCloud::put_account(Account account) {
    std::lock_guard lock(mu_);
    // std::move is just a cast here: the address is still intact when the key is looked up, and
    // the move happens in the assignment after that.
    accounts_[account.email] = std::move(account);
}
// Returns a copy, so the caller can read it without the lock while handlers change the map.
std::optional<FakeCloud::Account> FakeCloud::account(const std::string& email) const {
    std::lock_guard lock(mu_);
    auto it = accounts_.find(email);
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
}
void FakeCloud::set_sessions(std::string reply_json) {
    std::lock_guard lock(mu_);
    sessions_ = std::move(reply_json);
}
void FakeCloud::set_latest(std::string reply_json) {
    std::lock_guard lock(mu_);
    latest_ = std::move(reply_json);
}
// The log holds the full request target, so a path with a query string matches only if the query
// is part of the argument.
std::vector<FakeCloud::Request> FakeCloud::requests_to(const std::string& path) const {
    std::lock_guard lock(mu_);
    std::vector<Request> out;
    for (const auto& r : log_)
        if (r.path == "/api/v1/" + path) out.push_back(r);
    return out;
}
// Arms a hold for the next request under the prefix. The expected order is hold, sending the
// request from another thread, wait_held, the action under test, then release. The arrival flag is
// reset so that an earlier hold does not satisfy wait_held.
void FakeCloud::hold(std::string path_prefix) {
    std::lock_guard lock(mu_);
    hold_prefix_ = std::move(path_prefix);
    holding_ = true;
    held_arrived_ = false;
}
// Returns false if no request arrived in time. The lock is given up while waiting, so the handler
// can set the flag.
bool FakeCloud::wait_held(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return hold_cv_.wait_for(lock, timeout, [this] { return held_arrived_; });
}
void FakeCloud::release() {
    {
        std::lock_guard lock(mu_);
        holding_ = false;
    }
    // Wakes all waiters, because wait_held and the held handler share one condition variable.
    hold_cv_.notify_all();
}
std::vector<FakeCloud::Request> FakeCloud::requests() const {
    std::lock_guard lock(mu_);
    return log_;
}
void FakeCloud::clear_requests() {
    std::lock_guard lock(mu_);
    log_.clear();
}
std::optional<std::string> FakeCloud::manifest() const {
    std::lock_guard lock(mu_);
    return manifest_;
}
// The tag comes without the quotes that the ETag header puts around it: m3 here is "m3" in the
// header.
std::string FakeCloud::manifest_etag() const {
    std::lock_guard lock(mu_);
    return "m" + std::to_string(manifest_version_);
}
std::map<std::string, std::string> FakeCloud::blobs() const {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> out;
    for (const auto& [name, blob] : blobs_) out[name] = blob.bytes;
    return out;
}
// Skips the checks of a PUT but raises the version as one does, so a client that holds the old tag
// gets a 412 on its next write.
void FakeCloud::set_manifest_raw(std::string bytes) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(bytes);
    ++manifest_version_;
}
// Neither the name nor the quota is checked, and the time is the caller's choice, which lets a
// test store a blob of any age.
void FakeCloud::put_blob_raw(const std::string& name, std::string bytes, std::int64_t last_put_at) {
    std::lock_guard lock(mu_);
    blobs_[name] = Blob{std::move(bytes), last_put_at};
}

// The helper lambdas are local variables, so the handlers capture them by value to use them after
// this method has returned. They read the shared fields without locking, so a handler has to take
// mu_ before calling one.
void FakeCloud::install() {
    using httplib::Request;
    using httplib::Response;
    const std::string api = "/api/v1";

    // Every request is logged once it is answered, when its body has been read.
    server_->set_post_routing_handler([this](const Request& req, Response&) {
        std::lock_guard lock(mu_);
        FakeCloud::Request entry{req.method, req.target, {}, req.body};
        // Header names are stored in lowercase, so tests find them however the client wrote them.
        // If a header is repeated, the last value wins.
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            entry.headers[lower] = v;
        }
        log_.push_back(std::move(entry));
    });
    // An injected failure answers before any handler runs.
    server_->set_pre_routing_handler([this](const Request& req, Response& res) {
        // A unique_lock, because the wait below has to release mu_ while the request is held;
        // other requests and the test's own calls go on meanwhile.
        std::unique_lock lock(mu_);
        // Just the first matching request is held, as the arrival flag lets later ones through.
        // The limit of 20 seconds keeps a forgotten release from blocking a test forever.
        if (holding_ && !held_arrived_ && req.path.rfind("/api/v1/" + hold_prefix_, 0) == 0) {
            held_arrived_ = true;
            hold_cv_.notify_all();
            hold_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
        }
        // The oldest matching failure wins. An empty method matches any method, and the path is
        // compared as a prefix, so "vault/blobs" also hits "vault/blobs/exists".
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if ((!it->method.empty() && it->method != req.method) ||
                req.path.rfind("/api/v1/" + it->path_prefix, 0) != 0)
                continue;
            res.status = it->status;
            if (it->retry_after) res.set_header("Retry-After", *it->retry_after);
            res.set_content(it->body, "application/json");
            // The entry is erased after its last use, and the return must follow at once because
            // the iterator is no longer valid.
            failures_.erase(it);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Comes after the failures, so an injected failure also answers a request without the
        // client header.
        if (!req.has_header("X-Korvane-Client")) {
            reply_error(res, 400, "VALIDATION", "missing client header");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The token has to arrive twice, as "Bearer acc3" in Authorization and as "acc3" in
    // X-Korvane-Token, and must still be valid. On false the 401 is already filled in, so the
    // caller just returns.
    auto authed = [this](const Request& req, Response& res) {
        const std::string auth = req.get_header_value("Authorization");
        const std::string token = req.get_header_value("X-Korvane-Token");
        if (auth.rfind("Bearer ", 0) != 0 || auth.substr(7) != token ||
            !access_valid_.contains(token)) {
            reply_error(res, 401, "AUTH_REQUIRED", "Sign in again");
            return false;
        }
        return true;
    };
    // Storage requests name the generation they were sealed under.
    auto storage_ok = [this, authed](const Request& req, Response& res) {
        if (!authed(req, res)) return false;
        // The order decides which error a client sees: sign-in first, then the re-keying, then the
        // generation. A missing generation header reads as an empty text and counts as a mismatch.
        if (rekeying_) {
            reply_error(res, 423, "VAULT_REKEYING", "The vault is being re-keyed");
            return false;
        }
        if (req.get_header_value("X-Vault-Generation") != std::to_string(generation_)) {
            reply_error(res, 409, "GENERATION_MISMATCH", "Vault generation changed");
            return false;
        }
        return true;
    };

    // Tokens of an account, valid at once; every later token of the family keeps its owner.
    auto issue_tokens = [this](const std::string& email) {
        // Both tokens share one number, such as acc4 and ref4, and signing out relies on this
        // pairing. The result is a pair of JSON members without braces, for insertion into a
        // larger reply.
        const std::string n = std::to_string(++counter_);
        const std::string access = "acc" + n, refresh = "ref" + n;
        access_valid_.insert(access);
        refresh_valid_.insert(refresh);
        token_owner_[access] = email;
        token_owner_[refresh] = email;
        return "\"access\":\"" + access + "\",\"refresh\":\"" + refresh + "\"";
    };
    // Returns null for a token without an owner or whose account does not exist. The pointer leads
    // into accounts_, so it may be used only while the lock is held.
    auto owner_of = [this](const Request& req) -> Account* {
        auto it = token_owner_.find(req.get_header_value("X-Korvane-Token"));
        if (it == token_owner_.end()) return nullptr;
        auto account = accounts_.find(it->second);
        return account == accounts_.end() ? nullptr : &account->second;
    };

    server_->Post(api + "/auth/otp/request", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        // Requests made before sign-in must not carry an Authorization header, so a client that
        // sends an old token along is caught here.
        if (!body || text_of(body->find("email")).empty() || req.has_header("Authorization")) {
            reply_error(res, 400, "VALIDATION", "bad otp request");
            return;
        }
        // The reply contains the code itself, so a test can go on to the verify step without a
        // mailbox.
        res.set_content(std::string("{\"sent\":true,\"smoke_otp\":\"") + kOtpCode + "\"}",
                        "application/json");
    });

    server_->Post(api + "/auth/otp/verify", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        if (!body || req.has_header("Authorization")) {
            reply_error(res, 400, "VALIDATION", "bad otp verify");
            return;
        }
        if (text_of(body->find("code")) != kOtpCode) {
            reply_error(res, 400, "INVALID_OTP", "The code is not valid");
            return;
        }
        const std::string email = text_of(body->find("email"));
        const std::string purpose = text_of(body->find("purpose"));
        // The token stands for the verified address and its purpose. Later requests take the
        // address from this grant and not from their own body.
        const std::string token = "otp" + std::to_string(++counter_);
        otp_tokens_[token] = OtpGrant{email, purpose};
        auto it = accounts_.find(email);
        const Account* account = it == accounts_.end() ? nullptr : &it->second;
        // An unknown address reports the state "new" and a null id. The wrapped recovery key is
        // handed out only for the purpose "reset".
        res.set_content(
            "{\"otp_token\":" + json_quoted(token) +
                ",\"account_state\":" + json_quoted(account ? account->state : "new") +
                ",\"user_id\":" + (account ? json_quoted(account->id) : "null") +
                ",\"wrapped_sk_recovery\":" +
                (account && purpose == "reset" ? json_or_null(account->wrapped_sk_recovery)
                                               : "null") +
                "}",
            "application/json");
    });

    server_->Post(api + "/auth/register", [this, issue_tokens](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        // A body that does not parse ends up as "no grant", the same as an unknown token. Once a
        // grant is found, body is known to be valid and is used without further checks.
        auto grant = body ? otp_tokens_.find(text_of(body->find("otp_token"))) : otp_tokens_.end();
        if (grant == otp_tokens_.end()) {
            reply_error(res, 400, "INVALID_OTP", "The one-time token is not valid");
            return;
        }
        if (text_of(body->find("terms_version")) != "1.1") {
            reply_error(res, 400, "LEGAL_VERSION_OUTDATED", "Accept the current terms");
            return;
        }
        // The address is copied out first, because the erase destroys the grant. The token is
        // spent from here on, even if the request ends in a conflict.
        const std::string email = grant->second.email;
        otp_tokens_.erase(grant);
        Account& account = accounts_[email];
        // An active account without a wrapped key may still register; the conflict is for one that
        // already has its keys.
        if (account.state == "active" && !account.wrapped_sk_pw.empty()) {
            reply_error(res, 409, "CONFLICT", "The account exists");
            return;
        }
        // An account made on the web keeps the id it has.
        if (account.id.empty()) account.id = text_of(body->find("user_id"));
        account.email = email;
        account.state = "active";
        account.salt = text_of(body->find("salt"));
        // Kept as JSON text, so that prelogin can insert it into its reply unchanged.
        const json::Value* kdf = body->find("kdf");
        account.kdf_json = kdf ? json::to_string(*kdf) : "null";
        account.auth_key_hex = text_of(body->find("auth_key_hex"));
        account.public_key = text_of(body->find("public_key"));
        account.wrapped_sk_pw = text_of(body->find("wrapped_sk_pw"));
        account.wrapped_sk_recovery = text_of(body->find("wrapped_sk_recovery"));
        res.set_content("{" + issue_tokens(email) + ",\"user\":" + user_json(account) + "}",
                        "application/json");
    });

    server_->Post(api + "/auth/login", [this, issue_tokens](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        auto it = body ? accounts_.find(text_of(body->find("email"))) : accounts_.end();
        // An account without a stored key must be refused explicitly: a missing auth_key_hex in
        // the body reads as an empty text and would equal the empty stored one. All causes give
        // the same 401, including a missing device member.
        if (it == accounts_.end() || it->second.auth_key_hex.empty() ||
            text_of(body->find("auth_key_hex")) != it->second.auth_key_hex ||
            body->find("device") == nullptr || req.has_header("Authorization")) {
            reply_error(res, 401, "INVALID_CREDENTIALS", "Wrong e-mail address or password");
            return;
        }
        res.set_content("{" + issue_tokens(it->first) + ",\"user\":" + user_json(it->second) + "}",
                        "application/json");
    });

    server_->Post(api + "/vault", [this, authed, owner_of](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        // This is null for a token that add_refresh_token introduced without an owner, which then
        // ends in the 400 below.
        Account* account = owner_of(req);
        auto body = json::parse(req.body);
        if (account == nullptr || !body) {
            reply_error(res, 400, "VALIDATION", "bad vault request");
            return;
        }
        // An account can own one vault. A new vault starts at generation 1.
        if (!account->vault_id.empty()) {
            reply_error(res, 409, "CONFLICT", "The account has a vault");
            return;
        }
        account->vault_id = text_of(body->find("vault_id"));
        account->vault_generation = 1;
        account->self_grant = text_of(body->find("self_grant"));
        res.set_content(
            "{\"id\":" + json_quoted(account->vault_id) + ",\"generation\":1,\"role\":\"owner\"}",
            "application/json");
    });

    server_->Post(
        api + "/vault/self-grant", [this, authed, owner_of](const Request& req, Response& res) {
            std::lock_guard lock(mu_);
            if (!authed(req, res)) return;
            auto body = json::parse(req.body);
            Account* account = owner_of(req);
            if (account == nullptr || !body || text_of(body->find("self_grant")).empty()) {
                reply_error(res, 400, "VALIDATION", "bad self-grant");
                return;
            }
            (account->member_of.empty() ? account->self_grant : account->member_self_grant) =
                text_of(body->find("self_grant"));
            // By now the new self-grant is stored, in member_self_grant for a member and in
            // self_grant otherwise. The grant posted by the owner has done its work, so /me
            // reports it as null from here on.
            account->pending_member_grant.clear();
            res.status = 204;
        });

    server_->Post(api + "/auth/logout-all",
                  [this, authed, owner_of](const Request& req, Response& res) {
                      std::lock_guard lock(mu_);
                      if (!authed(req, res)) return;
                      // All tokens of the account lose their validity, including the one used for
                      // this request. The loop walks token_owner_ and erases from the two other
                      // sets, so its iteration is not disturbed. A token without an account gets
                      // the 204 with nothing revoked.
                      if (Account* account = owner_of(req))
                          for (const auto& [token, email] : token_owner_)
                              if (email == account->email) {
                                  access_valid_.erase(token);
                                  refresh_valid_.erase(token);
                              }
                      res.status = 204;
                  });

    server_->Get(api + "/me/sessions", [this, authed](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        res.set_content(sessions_, "application/json");
    });
    // Any id gets a 204 and nothing is removed: the list keeps the text from set_sessions, and the
    // request log shows which id was asked for.
    server_->Delete(api + R"(/me/sessions/(.*))",
                    [this, authed](const Request& req, Response& res) {
                        std::lock_guard lock(mu_);
                        if (!authed(req, res)) return;
                        res.status = 204;
                    });

    server_->Post(
        api + "/me/recovery-key", [this, authed, owner_of](const Request& req, Response& res) {
            std::lock_guard lock(mu_);
            if (!authed(req, res)) return;
            Account* account = owner_of(req);
            auto body = json::parse(req.body);
            // An empty key is refused, because an empty field would later be reported as "not
            // set".
            if (account == nullptr || !body || text_of(body->find("wrapped_sk_recovery")).empty()) {
                reply_error(res, 400, "VALIDATION", "bad recovery key");
                return;
            }
            account->wrapped_sk_recovery = text_of(body->find("wrapped_sk_recovery"));
            res.status = 204;
        });

    server_->Post(api + "/auth/refresh", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        const auto token = string_member(req.body, "refresh");
        if (!token || req.has_header("Authorization")) {
            reply_error(res, 400, "VALIDATION", "bad refresh request");
            return;
        }
        // Tested before validity: a used token is no longer valid either, and the other order
        // would answer AUTH_REQUIRED instead of TOKEN_REVOKED.
        if (refresh_used_.contains(*token)) {
            if (reuse_detection_) {
                refresh_valid_.clear();
                access_valid_.clear();
            }
            reply_error(res, 401, "TOKEN_REVOKED", "Refresh token reuse detected");
            return;
        }
        if (!refresh_valid_.contains(*token)) {
            reply_error(res, 401, "AUTH_REQUIRED", "Unknown refresh token");
            return;
        }
        // A refresh token works once. With the counter at 4, sending ref4 moves it from the valid
        // to the used set and answers with acc5 and ref5. The earlier access token stays valid.
        refresh_valid_.erase(*token);
        refresh_used_.insert(*token);
        const std::string n = std::to_string(++counter_);
        const std::string access = "acc" + n, refresh = "ref" + n;
        access_valid_.insert(access);
        refresh_valid_.insert(refresh);
        // The owner passes on to the new pair; without one the new tokens stay unowned too.
        if (auto owner = token_owner_.find(*token); owner != token_owner_.end()) {
            token_owner_[access] = owner->second;
            token_owner_[refresh] = owner->second;
        }
        res.set_content("{\"access\":\"" + access + "\",\"refresh\":\"" + refresh + "\"}",
                        "application/json");
    });

    server_->Post(api + "/auth/logout", [this, authed](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        // Signing out ends the device's session: its refresh token, issued with the access
        // token under the same number, is no longer accepted either.
        const std::string access = req.get_header_value("X-Korvane-Token");
        access_valid_.erase(access);
        // For example, acc4 also withdraws ref4, as both carry the same number.
        if (access.starts_with("acc")) refresh_valid_.erase("ref" + access.substr(3));
        res.status = 204;
    });

    server_->Post(api + "/auth/prelogin", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        const json::Value* email = body ? body->find("email") : nullptr;
        // The content type is compared as a whole, so a value with a charset added is refused too.
        if (email == nullptr || email->get<std::string>() == nullptr ||
            req.get_header_value("Content-Type") != "application/json") {
            reply_error(res, 400, "VALIDATION", "bad prelogin request");
            return;
        }
        // A real account answers with the salt and kdf it was registered with, or those of its
        // last password reset. The replies from set_prelogin serve the other addresses.
        if (auto account = accounts_.find(*email->get<std::string>());
            account != accounts_.end() && !account->second.salt.empty()) {
            res.set_content("{\"salt\":" + json_quoted(account->second.salt) +
                                ",\"kdf\":" + account->second.kdf_json + "}",
                            "application/json");
            return;
        }
        auto it = prelogin_.find(*email->get<std::string>());
        if (it == prelogin_.end()) {
            reply_error(res, 404, "NOT_FOUND", "No such account");
            return;
        }
        res.set_content(it->second, "application/json");
    });

    server_->Post(api + "/auth/password/reset", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        if (!body || body->find("otp_token") == nullptr || req.has_header("Authorization")) {
            reply_error(res, 400, "VALIDATION", "bad reset request");
            return;
        }
        // The body is recorded before the token is looked up, so password_resets also lists
        // requests with an unknown token. Those change no account, and the answer is 200 either
        // way.
        password_resets_.push_back(req.body);
        // A token made for another purpose is neither accepted nor used up here.
        if (auto grant = otp_tokens_.find(text_of(body->find("otp_token")));
            grant != otp_tokens_.end() && grant->second.purpose == "reset") {
            if (auto it = accounts_.find(grant->second.email); it != accounts_.end()) {
                Account& account = it->second;
                account.salt = text_of(body->find("salt"));
                account.kdf_json = json::to_string(*body->find("kdf"));
                account.auth_key_hex = text_of(body->find("auth_key_hex"));
                account.wrapped_sk_pw = text_of(body->find("wrapped_sk_pw"));
                // A public key in the body means that the client made a new key pair, so the
                // recovery copy is replaced with it. Without one the old pair and its recovery
                // copy remain.
                if (body->find("public_key") != nullptr) {
                    account.public_key = text_of(body->find("public_key"));
                    account.wrapped_sk_recovery = text_of(body->find("wrapped_sk_recovery"));
                }
            }
            otp_tokens_.erase(grant);
        }
        res.status = 200;
    });

    // The members of an owner's vault, in address order.
    auto members_of = [this](const Account& owner) {
        // The pointers lead into accounts_ and are good only while mu_ is held. The result is a
        // snapshot, so clearing member_of while walking it does not disturb the walk.
        std::vector<Account*> out;
        for (auto& [email, account] : accounts_)
            if (account.member_of == owner.email) out.push_back(&account);
        return out;
    };
    auto pending_count = [members_of](const Account& owner) {
        // Starts from the number stored in the account and adds the members still waiting: a
        // stored 2 and one pending member give 3.
        std::uint32_t n = owner.pending_approvals;
        for (const Account* m : members_of(owner)) n += m->member_status == "pending" ? 1 : 0;
        return n;
    };

    server_->Get(api + "/vault/grants/pending", [this, authed, owner_of, members_of](
                                                    const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        if (pending_grants_) {
            res.set_content(*pending_grants_, "application/json");
            return;
        }
        std::string items;
        // A token without an account gets an empty list rather than an error.
        if (const Account* owner = owner_of(req))
            for (const Account* m : members_of(*owner)) {
                if (m->member_status != "pending") continue;
                if (!items.empty()) items += ",";
                items +=
                    "{\"member_id\":" + json_quoted(m->id) + ",\"email\":" + json_quoted(m->email) +
                    ",\"public_key\":" + json_quoted(m->public_key) + ",\"key_changed\":false}";
            }
        res.set_content("{\"pending\":[" + items + "]}", "application/json");
    });

    // Member rows carry the service's own `fingerprint`, which devices must not trust.
    server_->Get(api + "/vault/members", [this, authed, owner_of, members_of](const Request& req,
                                                                              Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        if (members_) {
            res.set_content(*members_, "application/json");
            return;
        }
        const Account* owner = owner_of(req);
        // An account without a vault of its own gets a 404, even if it is a member of another's
        // vault.
        if (owner == nullptr || owner->vault_id.empty()) {
            reply_error(res, 404, "NOT_FOUND", "No vault");
            return;
        }
        auto row = [](const Account& a, const char* role, const std::string& status) {
            return "{\"user_id\":" + json_quoted(a.id) + ",\"email\":" + json_quoted(a.email) +
                   ",\"role\":\"" + role + "\",\"status\":" + json_quoted(status) +
                   ",\"fingerprint\":\"SERVICE FINGERPRINT\"}";
        };
        // The owner's row comes first and is active; the members follow with the status they have.
        std::string rows = row(*owner, "owner", "active");
        for (const Account* m : members_of(*owner))
            rows += "," + row(*m, "member", m->member_status);
        res.set_content("[" + rows + "]", "application/json");
    });

    // Removing a member is confirmed with a one-time code of the owner's address.
    server_->Delete(api + R"(/vault/members/(.+))", [this, authed, owner_of, members_of](
                                                        const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        const Account* owner = owner_of(req);
        auto body = json::parse(req.body);
        auto grant = body ? otp_tokens_.find(text_of(body->find("otp_token"))) : otp_tokens_.end();
        // The code must have been confirmed for the owner's own address; its purpose is not
        // compared.
        if (owner == nullptr || grant == otp_tokens_.end() || grant->second.email != owner->email) {
            reply_error(res, 400, "INVALID_OTP", "The one-time token is not valid");
            return;
        }
        // The token is spent even if no member with this id is found.
        otp_tokens_.erase(grant);
        const std::string member_id = req.matches[1].str();
        for (Account* m : members_of(*owner))
            if (m->id == member_id) {
                // Clearing the link ends the membership. The account itself stays, with its own
                // vault and its tokens, and /me no longer shows the owner's vault.
                m->member_of.clear();
                m->member_status.clear();
                m->member_self_grant.clear();
                m->pending_member_grant.clear();
                m->owner_pk.clear();
                res.status = 204;
                return;
            }
        reply_error(res, 404, "NOT_FOUND", "No such member");
    });

    server_->Post(
        api + "/vault/invites", [this, authed, owner_of](const Request& req, Response& res) {
            std::lock_guard lock(mu_);
            if (!authed(req, res)) return;
            const Account* owner = owner_of(req);
            auto body = json::parse(req.body);
            const json::Value* email = body ? body->find("email") : nullptr;
            const json::Value* lang = body ? body->find("lang") : nullptr;
            if (owner == nullptr || email == nullptr || lang == nullptr ||
                email->get<std::string>() == nullptr || lang->get<std::string>() == nullptr) {
                reply_error(res, 400, "VALIDATION", "bad invite");
                return;
            }
            if (owner->vault_id.empty()) {
                reply_error(res, 404, "NOT_FOUND", "No vault");
                return;
            }
            Invite invite{"inv_" + std::to_string(++counter_), owner->email,
                          *email->get<std::string>(), *lang->get<std::string>()};
            // The times come from the counter and not from the clock, so they repeat from run to
            // run: at counter 7 the invitation is created at 1700000007 and expires 604800 seconds
            // later, at 1700604807.
            invite.created_at = 1700000000 + counter_;
            invite.expires_at = invite.created_at + 7 * 86400;
            invites_.push_back(invite);
            res.set_content("{\"id\":" + json_quoted(invite.id) +
                                ",\"email\":" + json_quoted(invite.email) +
                                ",\"role\":\"member\",\"status\":\"pending\",\"created_at\":" +
                                std::to_string(invite.created_at) +
                                ",\"expires_at\":" + std::to_string(invite.expires_at) +
                                ",\"owner_pk\":" + json_or_null(owner->public_key) + "}",
                            "application/json");
        });

    server_->Post(api + R"(/invites/(.+)/accept)", [this, authed, owner_of](const Request& req,
                                                                            Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        Account* member = owner_of(req);
        const std::string id = req.matches[1].str();
        auto invite = std::ranges::find(invites_, id, &Invite::id);
        // An invitation can be accepted once. After that its status is "accepted", and a second
        // try gets the same 404 as an unknown id.
        if (member == nullptr || invite == invites_.end() || invite->status != "pending") {
            reply_error(res, 404, "NOT_FOUND", "No such invitation");
            return;
        }
        if (invite->email != member->email) {
            reply_error(res, 403, "FORBIDDEN", "The invitation is for another address");
            return;
        }
        const Account& owner = accounts_.at(invite->owner);
        invite->status = "accepted";
        member->member_of = owner.email;
        // Accepting is not enough to open the vault: the member waits as "pending" until the owner
        // posts a grant under /vault/grants.
        member->member_status = "pending";
        member->owner_pk = owner.public_key;
        res.set_content("{\"vault_id\":" + json_quoted(owner.vault_id) +
                            ",\"owner_pk\":" + json_or_null(owner.public_key) + "}",
                        "application/json");
    });

    server_->Post(api + R"(/vault/grants/(.+))",
                  [this, authed, owner_of, members_of](const Request& req, Response& res) {
                      std::lock_guard lock(mu_);
                      if (!authed(req, res)) return;
                      const Account* owner = owner_of(req);
                      auto body = json::parse(req.body);
                      // A body that does not parse reads as an empty grant and is refused together
                      // with a missing one.
                      const std::string grant = body ? text_of(body->find("member_grant")) : "";
                      if (owner == nullptr || grant.empty()) {
                          reply_error(res, 400, "VALIDATION", "bad member grant");
                          return;
                      }
                      const std::string member_id = req.matches[1].str();
                      for (Account* m : members_of(*owner))
                          if (m->id == member_id && m->member_status == "pending") {
                              // The member turns active and finds the grant under
                              // pending_member_grant in /me until it posts its own self-grant. A
                              // second grant for the same member gets the 404 below.
                              m->member_status = "active";
                              m->pending_member_grant = grant;
                              res.status = 204;
                              return;
                          }
                      reply_error(res, 404, "NOT_FOUND", "No pending grant for this member");
                  });

    // Feedback is taken with or without an account, as JSON or as a form with an image.
    server_->Post(api + "/feedback", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        // A request without a token passes, but one that sends an Authorization header must have a
        // valid token.
        if (req.has_header("Authorization") &&
            !access_valid_.contains(req.get_header_value("X-Korvane-Token"))) {
            reply_error(res, 401, "AUTH_REQUIRED", "Sign in again");
            return;
        }
        bool ok = false;
        if (req.is_multipart_form_data()) {
            // The library lists the text fields of a form together with its files, so has_file
            // checks them as well. The attachment must be called attachment.png.
            ok = req.has_file("kind") && req.has_file("title") && req.has_file("body") &&
                 req.has_file("attachment") &&
                 req.get_file_value("attachment").filename == "attachment.png";
        } else if (auto body = json::parse(req.body)) {
            // All ten members must be present, but their values are not looked at.
            ok = true;
            for (const char* key :
                 {"app_version", "attachment_base64", "body", "contact_email", "diagnostics",
                  "kind", "locale", "os_version", "platform", "title"})
                ok = ok && body->find(key) != nullptr;
        }
        if (!ok) {
            reply_error(res, 400, "VALIDATION", "bad feedback");
            return;
        }
        res.set_content(R"({"id":"f1"})", "application/json");
    });

    server_->Get(api + "/me", [this, authed, owner_of, pending_count](const Request& req,
                                                                      Response& res) {
        std::lock_guard lock(mu_);
        if (!authed(req, res)) return;
        if (Account* account = owner_of(req)) {
            // member_of holds the owner's address, which is the key of accounts_. The owner's
            // vault is shown as soon as the link exists, so a pending member sees it too.
            const auto owner =
                account->member_of.empty() ? accounts_.end() : accounts_.find(account->member_of);
            const Account* shared = owner == accounts_.end() ? nullptr : &owner->second;
            res.set_content(me_json(*account, shared, pending_count(*account)), "application/json");
            return;
        }
        res.set_content(me_json_, "application/json");
    });

    auto manifest_head = [this, storage_ok](const Request& req, Response& res, bool body) {
        std::lock_guard lock(mu_);
        if (!storage_ok(req, res)) return;
        // Comes after the storage checks, so a 404 tells the client that its token and generation
        // were right.
        if (!manifest_) {
            reply_error(res, 404, "NOT_FOUND", "No manifest");
            return;
        }
        // The tag is m and the version number in quotes, the form that If-Match must send back.
        res.set_header("ETag", "\"m" + std::to_string(manifest_version_) + "\"");
        if (body)
            res.set_content(*manifest_, "application/octet-stream");
        else
            res.set_header("Content-Length", std::to_string(manifest_->size()));
    };
    server_->Get(api + "/vault/manifest", [manifest_head](const Request& req, Response& res) {
        manifest_head(req, res, true);
    });
    server_->Put(api + "/vault/manifest", [this, storage_ok](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!storage_ok(req, res)) return;
        const std::string current = "\"m" + std::to_string(manifest_version_) + "\"";
        const bool create_only = req.get_header_value("If-None-Match") == "*";
        const bool match =
            req.has_header("If-Match") && req.get_header_value("If-Match") == current;
        // A write either creates or replaces. With If-None-Match: * it succeeds only if there is
        // no manifest; otherwise If-Match must equal the current tag. At version 3 a client that
        // sends "m2" gets a 412, and so does one that sends neither header.
        if (create_only ? manifest_.has_value() : (!manifest_ || !match)) {
            reply_error(res, 412, "PRECONDITION_FAILED", "The manifest changed");
            return;
        }
        manifest_ = req.body;
        // The new version makes the tag just used stale, so of two writers with the same tag the
        // second one fails.
        ++manifest_version_;
        res.set_header("ETag", "\"m" + std::to_string(manifest_version_) + "\"");
        res.status = 200;
    });

    server_->Post(api + "/vault/blobs/exists",
                  [this, storage_ok](const Request& req, Response& res) {
                      std::lock_guard lock(mu_);
                      if (!storage_ok(req, res)) return;
                      // The names are read as the quoted texts after the opening bracket. For
                      // ["aa","bb"] the first pass takes aa and moves to its closing quote, the
                      // next search starts behind that quote and finds bb, and the loop ends when
                      // no quote is left. A list longer than its bracket already has an entry and
                      // needs a comma.
                      std::string missing = "[";
                      std::size_t at = req.body.find('[');
                      while (at != std::string::npos) {
                          const auto open = req.body.find('"', at + 1);
                          if (open == std::string::npos) break;
                          const auto close = req.body.find('"', open + 1);
                          const std::string name = req.body.substr(open + 1, close - open - 1);
                          if (!blobs_.contains(name))
                              missing += (missing.size() > 1 ? ",\"" : "\"") + name + "\"";
                          at = close;
                      }
                      res.set_content("{\"missing\":" + missing + "]}", "application/json");
                  });

    server_->Get(api + "/vault/blobs", [this, storage_ok](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (!storage_ok(req, res)) return;
        const std::string cursor = req.get_param_value("cursor");
        // The cursor is the last name of the page before. Starting at the first greater name works
        // even if that blob was deleted in between.
        auto it = cursor.empty() ? blobs_.begin() : blobs_.upper_bound(cursor);
        std::string items;
        std::size_t n = 0;
        std::string last;
        for (; it != blobs_.end() && n < page_size_; ++it, ++n) {
            if (!items.empty()) items += ",";
            items += "{\"name\":\"" + it->first +
                     "\",\"size\":" + std::to_string(it->second.bytes.size()) +
                     ",\"last_put_at\":" + std::to_string(it->second.last_put_at) + "}";
            last = it->first;
        }
        // With a page size of 2 and the blobs a, b and c, the first page gives a and b with the
        // cursor "b", the second gives c and null. A last page that is exactly full also gives
        // null, so no empty page follows.
        const std::string next = it == blobs_.end() ? "null" : "\"" + last + "\"";
        res.set_content("{\"blobs\":[" + items + "],\"next_cursor\":" + next + "}",
                        "application/json");
    });

    server_->Get(api + R"(/vault/blobs/([^/]+))",
                 [this, storage_ok](const Request& req, Response& res) {
                     std::lock_guard lock(mu_);
                     if (!storage_ok(req, res)) return;
                     auto it = blobs_.find(req.matches[1]);
                     if (it == blobs_.end()) {
                         reply_error(res, 404, "NOT_FOUND", "No such blob");
                         return;
                     }
                     res.set_content(it->second.bytes, "application/octet-stream");
                 });
    server_->Put(api + R"(/vault/blobs/([^/]+))", [this, storage_ok](const Request& req,
                                                                     Response& res) {
        std::lock_guard lock(mu_);
        if (!storage_ok(req, res)) return;
        const std::string name = req.matches[1];
        if (!is_remote_name(name)) {
            reply_error(res, 400, "VALIDATION", "bad blob name");
            return;
        }
        // The total includes the old content of a blob that is being replaced: under a quota of
        // 10, sending 5 bytes for a blob of 6 is refused. Reaching the quota exactly is allowed.
        std::uint64_t used = 0;
        for (const auto& [_, b] : blobs_) used += b.bytes.size();
        if (used + req.body.size() > quota_) {
            reply_error(res, 413, "QUOTA_EXCEEDED", "Storage quota exceeded");
            return;
        }
        // Read before the assignment below, which creates the entry.
        const bool existed = blobs_.contains(name);
        blobs_[name] = Blob{req.body, static_cast<std::int64_t>(std::time(nullptr))};
        res.set_content("{\"name\":\"" + name + "\",\"size\":" + std::to_string(req.body.size()) +
                            ",\"exists\":" + (existed ? "true" : "false") + "}",
                        "application/json");
    });
    server_->Delete(api + R"(/vault/blobs/([^/]+))", [this, storage_ok](const Request& req,
                                                                        Response& res) {
        std::lock_guard lock(mu_);
        if (!storage_ok(req, res)) return;
        // Deleting needs the tag of the current manifest, so a client that chose the blobs from an
        // older manifest is stopped before it removes one that a newer manifest may use.
        if (req.get_header_value("If-Match") != "\"m" + std::to_string(manifest_version_) + "\"") {
            reply_error(res, 412, "PRECONDITION_FAILED", "The manifest changed");
            return;
        }
        // The erase returns the number of removed entries, so the lookup and the removal are one
        // step.
        if (blobs_.erase(req.matches[1]) == 0) {
            reply_error(res, 404, "NOT_FOUND", "No such blob");
            return;
        }
        res.status = 204;
    });
}

}  // namespace korvane::testing
