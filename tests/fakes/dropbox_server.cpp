/*
 * Serves the Dropbox sign-in and file calls from maps in memory, on a loopback port picked at
 * construction. Apart from the consent page, a route first calls admit, which logs the request,
 * applies a queued failure and checks the bearer token, and only then locks mu_ for its own work.
 * Sign-in runs from the consent page, which stores a code with its challenge, to the token route,
 * which redeems the code for an access token that the file routes accept. Uploads, listings,
 * downloads and deletions share one file map keyed by lower-case path. The two free functions at
 * the end play the browser's part in the consent step.
 */
#include "fakes/dropbox_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>

#include "base/json/json.hpp"
#include "base/json/writer.hpp"

namespace korvane::testing {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters,
// stay as they are. File keys and logged header names both go through it, so lookups ignore ASCII
// case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The PKCE S256 transform: SHA-256 of the verifier, then URL-safe base64 without padding. The 32
// digest bytes become 43 characters plus the terminating zero, which fits in out.
std::string s256(const std::string& verifier) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
    char out[64];
    sodium_bin2base64(out, sizeof out, digest, sizeof digest,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// The result includes the surrounding quotes, so callers join it straight after a colon.
std::string jstr(std::string_view s) {
    std::string out;
    json::write_json_string(out, s);
    return out;
}

// The summary is escaped here, but tag_json goes in as it stands and must already be valid JSON.
std::string error_body(std::string_view summary, std::string_view tag_json) {
    return "{\"error_summary\":" + jstr(summary) + ",\"error\":" + std::string(tag_json) + "}";
}

const std::string kNotFound =
    error_body("path/not_found/..", R"({".tag":"path","path":{".tag":"not_found"}})");
// Deletion reports a missing file under path_lookup, while download and listing use path, so the
// two bodies are not interchangeable.
const std::string kLookupNotFound = error_body(
    "path_lookup/not_found/..", R"({".tag":"path_lookup","path_lookup":{".tag":"not_found"}})");
const std::string kConflict = error_body(
    "path/conflict/file/..",
    R"({".tag":"path","reason":{".tag":"conflict","conflict":{".tag":"file"}},"upload_session_id":"x"})");

// Parsing also undoes the percent-encoding, so a code holding "+=/" matches only if the client
// encoded it; a bare plus would arrive as a space. A missing key and an empty value both give an
// empty string.
std::string form_value(const std::string& body, const std::string& key) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Folds a null pointer, a value of another type and an empty string into one result, which lets
// handlers pass on a failed find without checking it.
std::string string_of(const json::Value* v) {
    const auto* s = v ? v->get<std::string>() : nullptr;
    return s ? *s : std::string();
}

}  // namespace

FakeDropbox::FakeDropbox(std::string app_key)
    : app_key_(std::move(app_key)), server_(std::make_unique<httplib::Server>()) {
    server_->set_tcp_nodelay(true);
    // Routes are in place before the port opens, and the port is known before the thread starts,
    // so port_ is not written while requests are served. The constructor returns only once the
    // server runs, so a test can connect at once and the destructor's stop finds a running server.
    install();
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDropbox::~FakeDropbox() {
    // Stopping makes listen_after_bind return, which lets the join finish. The join must come
    // before the members go, since the handlers use them through this.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// The three bases share one port and differ only in their path prefix, which must match the
// prefixes of the routes in install.
std::string FakeDropbox::api_base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api";
}
std::string FakeDropbox::content_base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/content";
}
std::string FakeDropbox::auth_base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/auth";
}

void FakeDropbox::set_account_email(std::string email) {
    std::lock_guard lock(mu_);
    email_ = std::move(email);
}
void FakeDropbox::add_refresh_token(const std::string& token) {
    std::lock_guard lock(mu_);
    // The token route checks only that the key is present; the stored value plays no part.
    refresh_tokens_[token] = true;
}
void FakeDropbox::set_token_lifetime(std::int64_t seconds) {
    std::lock_guard lock(mu_);
    // Only the expires_in of later token replies changes. No clock ends a token here;
    // expire_access_tokens does that.
    lifetime_ = seconds;
}
void FakeDropbox::set_issue_refresh_token(bool on) {
    std::lock_guard lock(mu_);
    issue_refresh_ = on;
}
void FakeDropbox::expire_access_tokens() {
    std::lock_guard lock(mu_);
    // Refresh tokens are left alone, so a client that gets the 401 can still renew.
    for (auto& [token, valid] : access_tokens_) valid = false;
}
void FakeDropbox::set_consent(Consent consent) {
    std::lock_guard lock(mu_);
    consent_ = consent;
}
void FakeDropbox::set_page_size(std::size_t n) {
    std::lock_guard lock(mu_);
    // Should be at least 1: with 0 a listing that has entries would hand out empty pages with
    // has_more true without end.
    page_size_ = n;
}
void FakeDropbox::set_space(std::uint64_t allocated) {
    std::lock_guard lock(mu_);
    allocated_ = allocated;
}
void FakeDropbox::fail_next(Failure failure) {
    std::lock_guard lock(mu_);
    // Failures wait in order, and each one is used up by the first request that matches it.
    failures_.push_back(std::move(failure));
}
std::map<std::string, FakeDropbox::File> FakeDropbox::files() const {
    std::lock_guard lock(mu_);
    return files_;
}
void FakeDropbox::put_file(const std::string& path, std::string content) {
    std::lock_guard lock(mu_);
    // Without this a planted file would stay hidden, as the listing answers 409 while the folder
    // does not exist.
    folder_exists_ = true;
    // The revision is new on each call even for unchanged content, unlike an upload, which keeps
    // the revision then.
    const std::string rev = "0" + std::to_string(++counter_) + "a1b2c3";
    // For "/Vault/A.bin" the key is "/vault/a.bin" and the name "A.bin". A path without a slash
    // becomes the name whole, since npos + 1 is 0.
    files_[lower(path)] =
        File{path.substr(path.rfind('/') + 1), std::move(content), rev, "2026-01-01T00:00:00Z"};
}
std::vector<FakeDropbox::Request> FakeDropbox::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}
void FakeDropbox::clear_requests() {
    std::lock_guard lock(mu_);
    requests_.clear();
}
// Counts requests as they were logged, so those that met an injected failure or a 401 are
// included. The query is cut off before the suffix is compared.
std::size_t FakeDropbox::count(const std::string& path_suffix) const {
    std::lock_guard lock(mu_);
    return std::ranges::count_if(requests_, [&](const Request& r) {
        const std::string path = r.path.substr(0, r.path.find('?'));
        return path.ends_with(path_suffix);
    });
}

void FakeDropbox::install() {
    auto metadata = [](const std::string& path_lower, const File& f) {
        return "{\".tag\":\"file\",\"name\":" + jstr(f.name) +
               ",\"path_lower\":" + jstr(path_lower) + ",\"path_display\":" + jstr(path_lower) +
               ",\"id\":\"id:" + f.rev + "\",\"server_modified\":" + jstr(f.server_modified) +
               ",\"rev\":" + jstr(f.rev) + ",\"size\":" + std::to_string(f.content.size()) + "}";
    };
    // Records the request, applies an injected failure, and checks the bearer token; answers
    // false when the request is settled.
    auto admit = [this](const httplib::Request& req, httplib::Response& res, bool bearer) {
        // The lock ends when admit returns, so handlers call it before they lock mu_ themselves;
        // between the two another request may run.
        std::lock_guard lock(mu_);
        // The log entry is made before any check, so a test also sees refused requests. The target
        // keeps the query, and of repeated headers the last one stays.
        Request r{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) r.headers[lower(k)] = v;
        requests_.push_back(std::move(r));
        // The oldest matching failure wins, and those for other paths stay queued. This comes
        // before the token check, so an injected reply also reaches a request with a bad token.
        // Returning right after the erase matters, as the iterator is no longer valid.
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (!req.path.ends_with(it->path_suffix)) continue;
            res.status = it->status;
            res.set_content(it->body, "application/json");
            if (it->retry_after) res.set_header("Retry-After", *it->retry_after);
            failures_.erase(it);
            return false;
        }
        if (!bearer) return true;
        const std::string auth = req.get_header_value("Authorization");
        auto it = auth.starts_with("Bearer ") ? access_tokens_.find(auth.substr(7))
                                              : access_tokens_.end();
        // Unknown, missing and expired tokens all get the same 401.
        if (it == access_tokens_.end() || !it->second) {
            res.status = 401;
            res.set_content(
                error_body("expired_access_token/..", R"({".tag":"expired_access_token"})"),
                "application/json");
            return false;
        }
        return true;
    };
    // Must be called with mu_ held, since it changes counter_ and access_tokens_.
    auto issue = [this]() {
        const std::string token = "sl.access" + std::to_string(++counter_);
        access_tokens_[token] = true;
        return token;
    };

    server_->Get(
        "/auth/oauth2/authorize", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            // Logged here and not through admit, so failures from fail_next do not touch the
            // consent page, and the entry has no headers or body.
            requests_.push_back({req.method, req.target, {}, {}});
            const std::string redirect = req.get_param_value("redirect_uri");
            if (req.get_param_value("client_id") != app_key_ ||
                req.get_param_value("response_type") != "code" ||
                req.get_param_value("code_challenge_method") != "S256" || redirect.empty()) {
                res.status = 400;
                res.set_content("invalid authorize request", "text/plain");
                return;
            }
            const std::string state = req.get_param_value("state");
            std::string query;
            switch (consent_) {
                case Consent::Grant: {
                    // The ending "+=/" changes meaning in a query unless encoded, so a client that
                    // skips decoding the redirect or encoding its form sends a code that is not
                    // found.
                    const std::string code = "code-" + std::to_string(++counter_) + "+=/";
                    // Keeps the challenge and redirect address with the code, so the token route
                    // can demand the matching verifier and the same address.
                    codes_[code] = Grant{req.get_param_value("code_challenge"), redirect};
                    query = "code=" + httplib::detail::encode_query_param(code) + "&state=" + state;
                    break;
                }
                case Consent::Deny:
                    query = "error=access_denied&error_description=denied&state=" + state;
                    break;
                case Consent::WrongState:
                    // The added "x" makes the state differ from the one the client sent. The code
                    // is not stored either, so redeeming it would fail.
                    query = "code=nope&state=" + state + "x";
                    break;
                case Consent::EmptyCode:
                    query = "code=&state=" + state;
                    break;
            }
            res.status = 302;
            res.set_header("Location", redirect + "/?" + query);
        });

    server_->Post("/api/oauth2/token", [this, admit, issue](const httplib::Request& req,
                                                            httplib::Response& res) {
        // No bearer token is asked for here, because this is the call that hands one out.
        if (!admit(req, res, false)) return;
        std::lock_guard lock(mu_);
        const auto invalid = [&](std::string_view why) {
            res.status = 400;
            res.set_content("{\"error\":\"invalid_grant\",\"error_description\":" + jstr(why) + "}",
                            "application/json");
        };
        if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
            form_value(req.body, "client_id") != app_key_)
            return invalid("bad client");
        const std::string grant = form_value(req.body, "grant_type");
        std::string refresh;
        if (grant == "authorization_code") {
            auto it = codes_.find(form_value(req.body, "code"));
            if (it == codes_.end()) return invalid("code doesn't exist or has expired");
            // Copied before the erase, which would leave a reference dangling. The code is spent
            // before the verifier and address are checked, so a wrong verifier uses it up too and
            // a retry needs a new consent.
            const Grant g = it->second;
            codes_.erase(it);
            if (s256(form_value(req.body, "code_verifier")) != g.challenge)
                return invalid("code_verifier does not match");
            if (form_value(req.body, "redirect_uri") != g.redirect_uri)
                return invalid("redirect_uri mismatch");
            if (issue_refresh_) {
                refresh = "refresh-" + std::to_string(++counter_);
                refresh_tokens_[refresh] = true;
            }
        } else if (grant == "refresh_token") {
            // Renewal does not rotate: the same refresh token works again, and since refresh stays
            // empty the reply has no refresh_token and the client must keep the one it has.
            if (!refresh_tokens_.contains(form_value(req.body, "refresh_token")))
                return invalid("refresh token is malformed");
        } else {
            return invalid("unsupported grant");
        }
        std::string out = "{\"access_token\":" + jstr(issue()) +
                          ",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(lifetime_);
        if (!refresh.empty()) out += ",\"refresh_token\":" + jstr(refresh);
        out += ",\"scope\":\"account_info.read files.content.read files.content.write\"}";
        res.set_content(out, "application/json");
    });

    server_->Post("/api/2/users/get_current_account",
                  [this, admit](const httplib::Request& req, httplib::Response& res) {
                      if (!admit(req, res, true)) return;
                      std::lock_guard lock(mu_);
                      res.set_content("{\"account_id\":\"dbid:1\",\"email\":" + jstr(email_) +
                                          ",\"email_verified\":true}",
                                      "application/json");
                  });

    server_->Post("/api/2/users/get_space_usage", [this, admit](const httplib::Request& req,
                                                                httplib::Response& res) {
        if (!admit(req, res, true)) return;
        std::lock_guard lock(mu_);
        // Summed afresh from the stored contents, so uploads and deletions show at once without a
        // separate count to maintain.
        std::uint64_t used = 0;
        for (const auto& [p, f] : files_) used += f.content.size();
        res.set_content("{\"used\":" + std::to_string(used) +
                            ",\"allocation\":{\".tag\":\"individual\",\"allocated\":" +
                            std::to_string(allocated_) + "}}",
                        "application/json");
    });

    // Sends the first entries and keeps the rest under a new cursor. With a page size of 2, five
    // entries go out as 2, 2 and 1, with has_more true, true and false. The rest is kept as
    // finished JSON, so later file changes do not appear in a listing already begun.
    auto page = [this](std::vector<std::string> entries, httplib::Response& res) {
        // Called with mu_ held.
        const std::size_t n = std::min(page_size_, entries.size());
        std::string out = "{\"entries\":[";
        for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + entries[i];
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
        // Even the last page gets a cursor, with nothing stored behind it; continuing from it
        // gives an empty page and not an error.
        const std::string cursor = "cursor-" + std::to_string(++counter_);
        const bool more = !entries.empty();
        cursors_[cursor] = std::move(entries);
        out += "],\"cursor\":" + jstr(cursor) + ",\"has_more\":" + (more ? "true" : "false") + "}";
        res.set_content(out, "application/json");
    };

    server_->Post(
        "/api/2/files/list_folder",
        [this, admit, page, metadata](const httplib::Request& req, httplib::Response& res) {
            if (!admit(req, res, true)) return;
            std::lock_guard lock(mu_);
            // Until the first upload or put_file there is no folder, which a client must tell
            // apart from an empty one: after the last deletion the listing succeeds with no
            // entries.
            if (!folder_exists_) {
                res.status = 409;
                res.set_content(kNotFound, "application/json");
                return;
            }
            std::vector<std::string> entries;
            // Folders are not stored but derived from the file paths: "/a/b/c.bin" yields "/a" and
            // "/a/b". The search starts at 1 to skip the leading slash, and the map drops repeats.
            std::map<std::string, bool> folders;
            for (const auto& [p, f] : files_)
                for (auto slash = p.find('/', 1); slash != std::string::npos;
                     slash = p.find('/', slash + 1))
                    folders[p.substr(0, slash)] = true;
            for (const auto& [folder, _] : folders)
                entries.push_back(
                    "{\".tag\":\"folder\",\"name\":" + jstr(folder.substr(folder.rfind('/') + 1)) +
                    ",\"path_lower\":" + jstr(folder) + "}");
            for (const auto& [p, f] : files_) entries.push_back(metadata(p, f));
            page(std::move(entries), res);
        });

    server_->Post("/api/2/files/list_folder/continue",
                  [this, admit, page](const httplib::Request& req, httplib::Response& res) {
                      if (!admit(req, res, true)) return;
                      std::lock_guard lock(mu_);
                      auto body = json::parse(req.body);
                      auto it = cursors_.find(string_of(body ? body->find("cursor") : nullptr));
                      // An unknown, used or missing cursor gets the reset error, after which a
                      // client has to list from the start.
                      if (it == cursors_.end()) {
                          res.status = 409;
                          res.set_content(error_body("reset/..", R"({".tag":"reset"})"),
                                          "application/json");
                          return;
                      }
                      // Moved out before the erase frees it. Each cursor works once, as page
                      // stores what is left under another name.
                      auto entries = std::move(it->second);
                      cursors_.erase(it);
                      page(std::move(entries), res);
                  });

    server_->Post("/content/2/files/upload", [this, admit, metadata](const httplib::Request& req,
                                                                     httplib::Response& res) {
        if (!admit(req, res, true)) return;
        std::lock_guard lock(mu_);
        // The arguments travel as JSON in this header because the request body is the file's
        // bytes.
        auto arg = json::parse(req.get_header_value("Dropbox-API-Arg"));
        if (!arg || req.get_header_value("Content-Type") != "application/octet-stream") {
            res.status = 400;
            res.set_content("Error in call to API function \"files/upload\": bad argument",
                            "text/plain");
            return;
        }
        const std::string path = string_of(arg->find("path"));
        const std::string key = lower(path);
        const json::Value* mode = arg->find("mode");
        // Accepts both spellings of the mode: a plain string such as "add", or an object whose
        // .tag names it, as an update needs in order to carry its revision.
        const std::string tag = mode && mode->get<std::string>()
                                    ? *mode->get<std::string>()
                                    : string_of(mode ? mode->find(".tag") : nullptr);
        auto existing = files_.find(key);
        const auto conflict = [&] {
            res.status = 409;
            res.set_content(kConflict, "application/json");
        };
        if (tag == "add") {
            // Adding the same bytes again is no conflict, so a client may repeat an upload whose
            // answer it lost.
            if (existing != files_.end() && existing->second.content != req.body) return conflict();
        } else if (tag == "update") {
            // Compare-and-swap: the file must exist and still have the revision the client last
            // saw, otherwise another writer's change would be overwritten.
            if (existing == files_.end() || existing->second.rev != string_of(mode->find("update")))
                return conflict();
        } else if (tag != "overwrite") {
            res.status = 400;
            res.set_content("bad mode", "text/plain");
            return;
        }
        folder_exists_ = true;
        // Unchanged content keeps its revision and time, so other clients' revisions stay usable.
        // With counter_ at 4, new content gets revision "100005f00d" and second 15; 10 plus a
        // remainder below 50 keeps the seconds at two digits.
        if (existing == files_.end() || existing->second.content != req.body) {
            const std::string rev = std::to_string(100000 + ++counter_) + "f00d";
            files_[key] = File{path.substr(path.rfind('/') + 1), req.body, rev,
                               "2026-03-01T08:00:" + std::to_string(10 + counter_ % 50) + "Z"};
        }
        res.set_content(metadata(key, files_[key]), "application/json");
    });

    server_->Post("/content/2/files/download",
                  [this, admit, metadata](const httplib::Request& req, httplib::Response& res) {
                      if (!admit(req, res, true)) return;
                      std::lock_guard lock(mu_);
                      auto arg = json::parse(req.get_header_value("Dropbox-API-Arg"));
                      auto it = files_.find(lower(string_of(arg ? arg->find("path") : nullptr)));
                      if (it == files_.end()) {
                          res.status = 409;
                          res.set_content(kNotFound, "application/json");
                          return;
                      }
                      // The metadata goes in a header since the body carries the raw content.
                      res.set_header("dropbox-api-result", metadata(it->first, it->second));
                      res.set_content(it->second.content, "application/octet-stream");
                  });

    server_->Post("/api/2/files/delete_v2", [this, admit, metadata](const httplib::Request& req,
                                                                    httplib::Response& res) {
        if (!admit(req, res, true)) return;
        std::lock_guard lock(mu_);
        auto body = json::parse(req.body);
        auto it = files_.find(lower(string_of(body ? body->find("path") : nullptr)));
        if (it == files_.end()) {
            res.status = 409;
            res.set_content(kLookupNotFound, "application/json");
            return;
        }
        // Built before the erase, which invalidates the iterator it reads from.
        const std::string out = "{\"metadata\":" + metadata(it->first, it->second) + "}";
        files_.erase(it);
        res.set_content(out, "application/json");
    });
}

namespace {

std::pair<std::string, std::string> split_address(const std::string& url) {
    const auto host_end = url.find('/', url.find("://") + 3);
    return std::pair{url.substr(0, host_end), url.substr(host_end)};
}

}  // namespace

// Asks for the consent page and returns the redirect address without visiting it, so a test can
// inspect or alter it first. The client does not follow redirects by default, which is why the 302
// is visible here. No answer or any other status gives an empty string.
std::string dropbox_consent_address(const std::string& auth_url) {
    const auto [host, target] = split_address(auth_url);
    httplib::Client page(host);
    page.set_connection_timeout(5);
    page.set_read_timeout(10);
    auto consent = page.Get(target);
    if (!consent || consent->status != 302) return {};
    return consent->get_header_value("Location");
}

// Delivers the redirect to the program's own listener, as a browser would, and returns the
// listener's status. 0 means that there was no redirect or that the listener did not answer.
int follow_dropbox_consent(const std::string& auth_url) {
    const std::string address = dropbox_consent_address(auth_url);
    if (address.empty()) return 0;
    const auto [back_host, back_target] = split_address(address);
    httplib::Client listener(back_host);
    listener.set_connection_timeout(5);
    listener.set_read_timeout(10);
    auto answer = listener.Get(back_target);
    return answer ? answer->status : 0;
}

}  // namespace korvane::testing
