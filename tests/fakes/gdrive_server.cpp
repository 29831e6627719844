/*
 * Runs an HTTP server on a free loopback port that answers the Google sign-in and Drive v3 calls
 * from files, codes and tokens held in memory. Each request first passes a pre-routing handler,
 * which serves injected failures and checks the bearer token, and then goes to the route handler
 * registered in install(). Sign-in runs in steps: the consent page or add_auth_code() stores a
 * code, /token trades it for an access token, and the bearer check accepts that token from then
 * on. Test code calls the setters and getters from its own thread while handlers run on server
 * threads, so both sides take mu_ before touching shared state.
 */
#include "fakes/gdrive_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"

namespace korvane::testing {
namespace {

// Drive marks a folder only by this MIME type. file_json() leaves out the size for it.
constexpr const char* kFolderMime = "application/vnd.google-apps.folder";

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives an empty string when from_unix_millis() yields no time for the value.
std::string drive_time(std::int64_t ms) {
    auto t = from_unix_millis(ms);
    return t ? format_rfc3339(*t, UtcSuffix::Z) : "";
}

// The JSON is joined from plain strings without escaping, so reason and message must not contain
// quotes or backslashes. Callers pass fixed texts.
void reply_error(httplib::Response& res, int status, const std::string& reason,
                 const std::string& message) {
    res.status = status;
    res.set_content("{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":\"" + message +
                        "\",\"errors\":[{\"reason\":\"" + reason + "\"}]}}",
                    "application/json");
}

// The S256 transform of PKCE: a verifier hashed this way must equal the challenge sent earlier to
// the consent page. The 32 digest bytes become 43 characters plus the terminator, which fits in
// the buffer.
std::string base64url_sha256(const std::string& text) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    char out[64];
    sodium_bin2base64(out, sizeof out, digest, sizeof digest,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// application/x-www-form-urlencoded, strictly: every pair "k=v", values percent-decoded.
std::optional<std::map<std::string, std::string>> parse_form(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    // The bound is inclusive so that an empty last pair is still looked at. "a=1" stops after one
    // pair with at = 4, while "a=1&" comes round again at 4, finds an empty pair without "=" and
    // is refused. An empty body is refused the same way.
    while (at <= body.size()) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        const std::string pair = body.substr(at, end - at);
        const auto eq = pair.find('=');
        if (eq == std::string::npos) return std::nullopt;
        // Only the value is decoded, and the false keeps a "+" as it is instead of turning it into
        // a space. A repeated key keeps its last value.
        out[pair.substr(0, eq)] = httplib::detail::decode_url(pair.substr(eq + 1), false);
        at = end + 1;
    }
    return out;
}

// One clause of Drive's query language, as this fake understands it.
struct Clause {
    std::string field;  // "name", "mimeType", "trashed", "parents", "modifiedTime"
    std::string op;     // "=", "!=", "in", ">"
    // Unescaped text of the literal. Stays empty for "trashed", where parse_query() accepts
    // nothing but "= false".
    std::string value;
};

// Reads a quoted literal at `at` (just past the opening quote). Only \' and \\ are escapes.
bool read_literal(const std::string& q, std::size_t& at, std::string& out) {
    // On success `at` is left just past the closing quote, where the caller goes on reading. The
    // text it\'s' gives it's.
    while (at < q.size()) {
        const char c = q[at++];
        if (c == '\'') return true;
        if (c == '\\') {
            // A backslash at the end or before any other character makes the whole query invalid.
            if (at >= q.size() || (q[at] != '\'' && q[at] != '\\')) return false;
            out += q[at++];
        } else {
            out += c;
        }
    }
    // The text ended before a closing quote.
    return false;
}

// Reads clauses joined by " and ", each either a quoted id followed by "in parents" or a field, an
// operator and a value, with single spaces between them. "'root' in parents and trashed = false"
// gives two clauses. Whatever falls outside this form, the empty query included, gives nullopt,
// which the list handler answers with a 400.
std::optional<std::vector<Clause>> parse_query(const std::string& q) {
    std::vector<Clause> out;
    std::size_t at = 0;
    while (true) {
        Clause clause;
        // compare() throws when its position lies past the end. That can't happen here, because
        // `at` moves only over characters already found in q.
        if (q.compare(at, 1, "'") == 0) {
            ++at;
            if (!read_literal(q, at, clause.value)) return std::nullopt;
            if (q.compare(at, 11, " in parents") != 0) return std::nullopt;
            at += 11;
            clause.field = "parents";
            clause.op = "in";
        } else {
            const auto space = q.find(' ', at);
            if (space == std::string::npos) return std::nullopt;
            clause.field = q.substr(at, space - at);
            const auto space2 = q.find(' ', space + 1);
            if (space2 == std::string::npos) return std::nullopt;
            clause.op = q.substr(space + 1, space2 - space - 1);
            at = space2 + 1;
            if (clause.field == "trashed") {
                // Text glued to the word, as in "falsey", passes here but fails below, where the
                // end or " and " must follow.
                if (q.compare(at, 5, "false") != 0 || clause.op != "=") return std::nullopt;
                at += 5;
            } else {
                if (q.compare(at, 1, "'") != 0) return std::nullopt;
                ++at;
                if (!read_literal(q, at, clause.value)) return std::nullopt;
            }
            // Names and MIME types can be tested for equality or inequality, and modifiedTime only
            // with ">". "trashed" had its operator checked above. Other fields are refused, so a
            // misspelt query fails loudly instead of matching everything.
            const bool known = (clause.field == "name" || clause.field == "mimeType")
                                   ? (clause.op == "=" || clause.op == "!=")
                                   : clause.field == "trashed" ||
                                         (clause.field == "modifiedTime" && clause.op == ">");
            if (!known) return std::nullopt;
        }
        out.push_back(std::move(clause));
        // The query may end only straight after a whole clause. A trailing " and " starts another
        // round at the end of the text, which finds no field and fails.
        if (at == q.size()) return out;
        if (q.compare(at, 5, " and ") != 0) return std::nullopt;
        at += 5;
    }
}

// All clauses must hold, so an empty list would match every file.
bool matches(const FakeGoogleDrive::File& f, const std::vector<Clause>& clauses) {
    for (const Clause& c : clauses) {
        // The only accepted form is "trashed = false". A query without this clause also returns
        // trashed files.
        if (c.field == "trashed" && f.trashed) return false;
        if (c.field == "parents" && std::ranges::find(f.parents, c.value) == f.parents.end())
            return false;
        // Rejects when equality disagrees with the operator. For "!=" and an equal name the test
        // is true != false, so the file is dropped; with a different name it is false != false and
        // the file stays.
        if (c.field == "name" && ((f.name == c.value) != (c.op == "="))) return false;
        if (c.field == "mimeType" && ((f.mime_type == c.value) != (c.op == "="))) return false;
        if (c.field == "modifiedTime") {
            // A time that can't be parsed matches nothing. The comparison is strict, so a file
            // changed at exactly that millisecond is left out.
            auto since = rfc3339_to_millis(c.value);
            if (!since || f.modified_ms <= *since) return false;
        }
    }
    return true;
}

// Size and version go out as decimal strings, as Drive sends its 64-bit numbers. The parents are
// not part of the answer.
json::Value file_json(const FakeGoogleDrive::File& f) {
    json::Object o;
    o.emplace_back("id", f.id);
    o.emplace_back("name", f.name);
    o.emplace_back("mimeType", f.mime_type);
    if (f.mime_type != kFolderMime) o.emplace_back("size", std::to_string(f.content.size()));
    o.emplace_back("modifiedTime", drive_time(f.modified_ms));
    o.emplace_back("version", std::to_string(f.version));
    return json::Value(std::move(o));
}

std::string to_text(const json::Value& v) {
    std::string out;
    json::Writer(out).value(v);
    return out;
}

}  // namespace

// The log keeps the target as it came, so decoding happens here. A missing key and a key with an
// empty value both give an empty string.
std::string FakeGoogleDrive::Request::query(const std::string& key) const {
    const auto q = target.find('?');
    if (q == std::string::npos) return "";
    httplib::Params params;
    httplib::detail::parse_query_text(target.substr(q + 1), params);
    auto it = params.find(key);
    return it == params.end() ? "" : it->second;
}

FakeGoogleDrive::FakeGoogleDrive() : server_(std::make_unique<httplib::Server>()) {
    server_->set_tcp_nodelay(true);
    // Routes are registered before the server listens, so no request can arrive at a half-filled
    // table.
    install();
    // The system picks the port. Binding here, before the thread starts, means base_url() has its
    // number by the time the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The thread and the handlers hold `this`, so the object must stay at one address. The loop
    // below waits until the server runs, so a caller can connect as soon as the constructor
    // returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGoogleDrive::~FakeGoogleDrive() {
    // Stopping makes listen_after_bind() return. The join must finish before the members go away,
    // since handlers still use them.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeGoogleDrive::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeGoogleDrive::add_refresh_token(const std::string& token) {
    std::lock_guard lock(mu_);
    refresh_valid_.insert(token);
}
// Stores a code as the consent page would, but with a chosen refresh token. That token becomes
// valid only when /token exchanges the code.
void FakeGoogleDrive::add_auth_code(const std::string& code, const std::string& challenge,
                                    const std::string& redirect, const std::string& refresh_token) {
    std::lock_guard lock(mu_);
    codes_[code] = Code{challenge, redirect, refresh_token};
}
void FakeGoogleDrive::set_email(std::string email) {
    std::lock_guard lock(mu_);
    email_ = std::move(email);
}
// Changes only the "expires_in" that /token reports, and nullopt leaves the field out. No token
// lapses by the clock; expire_access_tokens() does that.
void FakeGoogleDrive::set_token_lifetime(std::optional<std::int64_t> secs) {
    std::lock_guard lock(mu_);
    lifetime_ = secs;
}
// Requests with earlier access tokens now get a 401 until the client fetches a new one. Refresh
// tokens stay valid.
void FakeGoogleDrive::expire_access_tokens() {
    std::lock_guard lock(mu_);
    access_valid_.clear();
}
// An upper limit: a request's pageSize can lower it but not raise it. Keep it above zero, or a
// page would be empty and its token would point back to itself.
void FakeGoogleDrive::set_page_size(std::size_t n) {
    std::lock_guard lock(mu_);
    page_size_ = n;
}
// The text is sent as it stands in place of the computed quota.
void FakeGoogleDrive::set_about(std::string json) {
    std::lock_guard lock(mu_);
    about_ = std::move(json);
}
void FakeGoogleDrive::race_next_create(const std::string& name) {
    std::lock_guard lock(mu_);
    races_.insert(name);
}
// Failures queue up. Each is used once, by the first later request that fits its method and path
// prefix.
void FakeGoogleDrive::fail_next(Failure failure) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(failure));
}

// Adds an entry directly, without a logged request. A negative modified_ms stands for the current
// time.
std::string FakeGoogleDrive::put_file(const std::string& name, const std::string& parent,
                                      std::string content, bool folder, std::int64_t modified_ms) {
    std::lock_guard lock(mu_);
    File f;
    // The counter also numbers codes and tokens, so ids are unique and rising but may have gaps.
    f.id = "id" + std::to_string(++counter_);
    f.seq = counter_;
    f.name = name;
    f.mime_type = folder ? kFolderMime : "application/octet-stream";
    f.parents = {parent};
    f.content = std::move(content);
    f.modified_ms = modified_ms >= 0 ? modified_ms : now_ms();
    files_.push_back(f);
    return f.id;
}

// Returns copies made under the lock, so later requests don't change what the caller holds.
// Trashed entries are left out.
std::vector<FakeGoogleDrive::File> FakeGoogleDrive::files() const {
    std::lock_guard lock(mu_);
    std::vector<File> out;
    for (const File& f : files_)
        if (!f.trashed) out.push_back(f);
    return out;
}

// Works on the copy from files(), which does the locking. Names need not be unique: the first
// match in storage order wins, and without a parent any folder will do.
std::optional<FakeGoogleDrive::File> FakeGoogleDrive::find(
    const std::string& name, const std::optional<std::string>& parent) const {
    for (const File& f : files())
        if (f.name == name && (!parent || std::ranges::find(f.parents, *parent) != f.parents.end()))
            return f;
    return std::nullopt;
}

std::vector<FakeGoogleDrive::Request> FakeGoogleDrive::requests() const {
    std::lock_guard lock(mu_);
    return log_;
}
void FakeGoogleDrive::clear_requests() {
    std::lock_guard lock(mu_);
    log_.clear();
}
// Compares with the logged target, query included, so "/drive/v3/files" also counts requests for
// "/drive/v3/files/id1". Requests answered by an injected failure or a 401 count too.
std::size_t FakeGoogleDrive::count(const std::string& method, const std::string& prefix) const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::ranges::count_if(log_, [&](const Request& r) {
        return r.method == method && r.target.starts_with(prefix);
    }));
}

// Each handler locks mu_ itself, and the helpers record, create and by_id rely on that lock being
// held. Handlers capture the helpers by copy, because these locals are gone when the first request
// arrives.
void FakeGoogleDrive::install() {
    using httplib::Request;
    using httplib::Response;
    using Handled = httplib::Server::HandlerResponse;

    // Every request is logged (with its body once routing has read it); injected failures and
    // the bearer check come before routing.
    auto record = [this](const Request& req) {
        // A request answered before routing is logged with an empty body, as httplib has not read
        // it by then.
        FakeGoogleDrive::Request logged{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A header sent more than once keeps only its last value.
            logged.headers[lower] = v;
        }
        log_.push_back(std::move(logged));
    };
    // Only requests answered right here are recorded here. The others are recorded by their route
    // handler, so none is logged twice.
    server_->set_pre_routing_handler([this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        // The oldest fitting failure wins. An empty method fits every method, and the prefix is
        // compared with the path without its query.
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if ((!it->method.empty() && it->method != req.method) ||
                !req.path.starts_with(it->path_prefix))
                continue;
            res.status = it->status;
            if (it->retry_after) res.set_header("Retry-After", *it->retry_after);
            res.set_content(it->body, "application/json");
            // Erased only after its fields are copied into the answer, since the iterator is
            // invalid afterwards.
            failures_.erase(it);
            record(req);
            return Handled::Handled;
        }
        // A client has no access token yet at these two addresses, so they skip the bearer check.
        // Injected failures above still reach them.
        if (req.path == "/token" || req.path == "/o/oauth2/v2/auth") return Handled::Unhandled;
        const std::string auth = req.get_header_value("Authorization");
        // "Bearer " is 7 characters long, so the rest is the token.
        if (!auth.starts_with("Bearer ") || !access_valid_.contains(auth.substr(7))) {
            reply_error(res, 401, "authError", "Invalid Credentials");
            record(req);
            return Handled::Handled;
        }
        return Handled::Unhandled;
    });

    // The consent page as a signed-in user who agrees sees it: straight back to the redirect with
    // a fresh code bound to the PKCE challenge and the redirect address.
    server_->Get("/o/oauth2/v2/auth", [this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        const std::string redirect = req.get_param_value("redirect_uri");
        if (req.get_param_value("client_id") != kClientId ||
            req.get_param_value("response_type") != "code" ||
            req.get_param_value("code_challenge_method") != "S256" || redirect.empty()) {
            res.status = 400;
            res.set_content("invalid authorization request", "text/plain");
            return;
        }
        // One number serves both values: 7 gives "4/fake-code-7" and "1//fake-refresh-7".
        const std::string id = std::to_string(++counter_);
        const std::string code = "4/fake-code-" + id;
        codes_[code] =
            Code{req.get_param_value("code_challenge"), redirect, "1//fake-refresh-" + id};
        res.status = 302;
        // "/?" is appended, so the redirect address is expected without a trailing slash or query.
        // The state goes back unchanged for the client to compare, encoded so that an "&" in it
        // can't split the query.
        res.set_header(
            "Location",
            redirect + "/?code=" + httplib::detail::encode_query_param(code) +
                "&state=" + httplib::detail::encode_query_param(req.get_param_value("state")));
    });

    server_->Post("/token", [this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        auto form = parse_form(req.body);
        // The content type must match exactly; one with a charset added is refused.
        if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" || !form)
            return reply_error(res, 400, "invalid_request", "bad form");
        auto& f = *form;
        if (f["client_id"] != kClientId || f["client_secret"] != kClientSecret) {
            res.status = 401;
            res.set_content("{\"error\":\"invalid_client\"}", "application/json");
            return;
        }
        // Filled only by the code grant, so a refresh answer carries no refresh token and the
        // client has to keep its old one.
        std::optional<std::string> refresh_out;
        // The grant must carry exactly client_id, client_secret, grant_type and refresh_token. The
        // size is tested before refresh_token is looked up, because operator[] adds a missing key
        // and would change the count.
        if (f["grant_type"] == "refresh_token" && form->size() == 4) {
            if (!refresh_valid_.contains(f["refresh_token"])) {
                res.status = 400;
                res.set_content(
                    "{\"error\":\"invalid_grant\",\"error_description\":\"Token has "
                    "been expired or revoked.\"}",
                    "application/json");
                return;
            }
        } else if (f["grant_type"] == "authorization_code" && form->size() == 6) {
            // Six fields here: the three common ones plus code, code_verifier and redirect_uri. A
            // failed check leaves the code in place, so it can still be exchanged.
            auto code = codes_.find(f["code"]);
            if (code == codes_.end() ||
                base64url_sha256(f["code_verifier"]) != code->second.challenge ||
                f["redirect_uri"] != code->second.redirect) {
                res.status = 400;
                res.set_content("{\"error\":\"invalid_grant\"}", "application/json");
                return;
            }
            // Copied before the erase below destroys the stored code. From here on the refresh
            // grant accepts this token.
            refresh_out = code->second.refresh_token;
            refresh_valid_.insert(*refresh_out);
            // A code works once; a second exchange gets invalid_grant.
            codes_.erase(code);
        } else {
            res.status = 400;
            res.set_content("{\"error\":\"unsupported_grant_type\"}", "application/json");
            return;
        }
        const std::string access = "ya29.fake-" + std::to_string(++counter_);
        access_valid_.insert(access);
        json::Object o;
        o.emplace_back("access_token", access);
        if (lifetime_) o.emplace_back("expires_in", *lifetime_);
        if (refresh_out) o.emplace_back("refresh_token", *refresh_out);
        o.emplace_back("token_type", "Bearer");
        res.set_content(to_text(json::Value(std::move(o))), "application/json");
    });

    server_->Get("/oauth2/v2/userinfo", [this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        json::Object o;
        o.emplace_back("email", email_);
        o.emplace_back("verified_email", true);
        res.set_content(to_text(json::Value(std::move(o))), "application/json");
    });

    server_->Get("/drive/v3/files", [this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        auto clauses = parse_query(req.get_param_value("q"));
        if (!clauses || req.get_param_value("spaces") != "drive")
            return reply_error(res, 400, "invalid", "Invalid Value");
        // Points into files_, which is fine while the lock is held and nothing is added.
        std::vector<const File*> hits;
        for (const File& f : files_)
            if (matches(f, *clauses)) hits.push_back(&f);
        // seq rises with each creation, so the oldest entry comes first. Without this parameter
        // the storage order stays.
        if (req.get_param_value("orderBy") == "createdTime")
            std::ranges::sort(hits, {}, &File::seq);
        std::size_t size = page_size_;
        if (req.has_param("pageSize"))
            size = std::min<std::size_t>(size, std::stoul(req.get_param_value("pageSize")));
        std::size_t from = 0;
        if (req.has_param("pageToken")) {
            const std::string token = req.get_param_value("pageToken");
            if (!token.starts_with("page/")) return reply_error(res, 400, "invalid", "pageToken");
            // The token holds an offset into the hits. The query runs afresh for every page, so
            // offsets line up only while the query and the files stay the same.
            from = std::stoul(token.substr(5));
        }
        json::Array list;
        for (std::size_t i = from; i < hits.size() && i < from + size; ++i)
            list.push_back(file_json(*hits[i]));
        json::Object o;
        // With 5 hits and a size of 2 the pages start at 0, 2 and 4. The last has 4 + 2 = 6, not
        // below 5, so no token follows and the client stops.
        if (from + size < hits.size())
            o.emplace_back("nextPageToken", "page/" + std::to_string(from + size));
        o.emplace_back("files", std::move(list));
        res.set_content(to_text(json::Value(std::move(o))), "application/json");
    });

    // Makes a file or folder; with a pending race for its name an older twin appears first.
    auto create = [this](const std::string& name, const std::string& mime,
                         std::vector<std::string> parents, std::string content) -> File& {
        // Erasing the name uses up the race. The twin takes the lower id and seq, so it sorts
        // first by createdTime, while the caller gets the later entry, as if another client had
        // won.
        if (races_.erase(name) > 0) {
            File twin{"id" + std::to_string(++counter_),
                      name,
                      mime,
                      parents,
                      content,
                      1,
                      counter_,
                      now_ms(),
                      false};
            files_.push_back(twin);
        }
        // Braced values are evaluated left to right, so the seq further down reads the counter
        // already raised for the id.
        File f{"id" + std::to_string(++counter_),
               name,
               mime,
               std::move(parents),
               std::move(content),
               1,
               counter_,
               now_ms(),
               false};
        files_.push_back(std::move(f));
        // The reference points into files_, so callers use it before releasing the lock or adding
        // another entry.
        return files_.back();
    };
    auto metadata = [](const std::string& text, std::string& name, std::string& mime,
                       std::vector<std::string>& parents) {
        auto v = json::parse(text);
        // A name that is a string is the one thing required. On failure the output arguments are
        // untouched.
        if (!v || !v->find("name") || !v->find("name")->get<std::string>()) return false;
        name = *v->find("name")->get<std::string>();
        // Without a mimeType the caller's default stays.
        if (const json::Value* m = v->find("mimeType"); m && m->get<std::string>())
            mime = *m->get<std::string>();
        if (const json::Value* p = v->find("parents"); p && p->get<json::Array>())
            for (const json::Value& id : *p->get<json::Array>())
                if (id.get<std::string>()) parents.push_back(*id.get<std::string>());
        // With no usable parent the entry lands in "root"; ids that aren't strings were skipped.
        if (parents.empty()) parents.push_back("root");
        return true;
    };

    server_->Post("/drive/v3/files",
                  [this, record, create, metadata](const Request& req, Response& res) {
                      std::lock_guard lock(mu_);
                      record(req);
                      std::string name, mime = "application/octet-stream";
                      std::vector<std::string> parents;
                      if (req.get_header_value("Content-Type") != "application/json" ||
                          !metadata(req.body, name, mime, parents))
                          return reply_error(res, 400, "badRequest", "Bad metadata");
                      // This route takes metadata only, so the content starts empty.
                      const File& f = create(name, mime, parents, "");
                      res.set_content(to_text(file_json(f)), "application/json");
                  });

    server_->Post("/upload/drive/v3/files", [this, record, create, metadata](const Request& req,
                                                                             Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        const std::string type = req.get_header_value("Content-Type");
        const std::string prefix = "multipart/related; boundary=";
        if (req.get_param_value("uploadType") != "multipart" || !type.starts_with(prefix))
            return reply_error(res, 400, "badRequest", "Bad upload");
        // Everything after "boundary=" is taken literally, quotes included.
        const std::string dash = "--" + type.substr(prefix.size());
        const std::string& b = req.body;
        // The metadata part must open with exactly this header, and the body must end right after
        // the closing delimiter's line break.
        const std::string head = dash + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        const std::string tail = "\r\n" + dash + "--\r\n";
        const auto meta_end = b.find("\r\n" + dash + "\r\n");
        if (!b.starts_with(head) || !b.ends_with(tail) || meta_end == std::string::npos)
            return reply_error(res, 400, "badRequest", "Bad multipart body");
        // Skips the delimiter and the line breaks on both sides, 2 + 2 characters. With boundary
        // "b" the delimiter is "--b", so the media headers begin 7 characters on.
        const auto media_head = meta_end + dash.size() + 4;
        const auto media_start = b.find("\r\n\r\n", media_head);
        // The blank line after the media headers must lie before the closing delimiter, or the
        // length computed below would wrap round. Ending exactly there is allowed and means an
        // empty file.
        if (media_start == std::string::npos || media_start + 4 > b.size() - tail.size() ||
            !b.substr(media_head, media_start - media_head).starts_with("Content-Type: "))
            return reply_error(res, 400, "badRequest", "Bad media part");
        std::string name, mime = "application/octet-stream";
        std::vector<std::string> parents;
        if (!metadata(b.substr(head.size(), meta_end - head.size()), name, mime, parents))
            return reply_error(res, 400, "badRequest", "Bad metadata");
        // Cut by length from the end of the body, so file bytes that look like a delimiter do no
        // harm.
        std::string content = b.substr(media_start + 4, b.size() - tail.size() - media_start - 4);
        const File& f = create(name, mime, parents, std::move(content));
        res.set_content(to_text(file_json(f)), "application/json");
    });

    // A trashed file counts as missing. The pointer leads into files_ and holds only under the
    // lock.
    auto by_id = [this](const std::string& id) -> File* {
        for (File& f : files_)
            if (f.id == id && !f.trashed) return &f;
        return nullptr;
    };

    server_->Patch(R"(/upload/drive/v3/files/([^/]+))",
                   [this, record, by_id](const Request& req, Response& res) {
                       std::lock_guard lock(mu_);
                       record(req);
                       File* f = by_id(req.matches[1]);
                       if (f == nullptr) return reply_error(res, 404, "notFound", "File not found");
                       if (req.get_param_value("uploadType") != "media")
                           return reply_error(res, 400, "badRequest", "Bad upload");
                       // The body replaces the whole content, while id, name and parents stay. The
                       // new version and time let clients notice the change.
                       f->content = req.body;
                       ++f->version;
                       f->modified_ms = now_ms();
                       res.set_content(to_text(file_json(*f)), "application/json");
                   });

    server_->Get(R"(/drive/v3/files/([^/]+))",
                 [this, record, by_id](const Request& req, Response& res) {
                     std::lock_guard lock(mu_);
                     record(req);
                     const File* f = by_id(req.matches[1]);
                     if (f == nullptr) return reply_error(res, 404, "notFound", "File not found");
                     // "alt=media" asks for the bytes; otherwise the metadata is sent.
                     if (req.get_param_value("alt") == "media")
                         return res.set_content(f->content, "application/octet-stream");
                     res.set_content(to_text(file_json(*f)), "application/json");
                 });

    server_->Delete(R"(/drive/v3/files/([^/]+))",
                    [this, record, by_id](const Request& req, Response& res) {
                        std::lock_guard lock(mu_);
                        record(req);
                        File* f = by_id(req.matches[1]);
                        if (f == nullptr)
                            return reply_error(res, 404, "notFound", "File not found");
                        // The entry is only marked. by_id() and files() skip it from now on, so a
                        // second delete gets a 404.
                        f->trashed = true;
                        res.status = 204;
                    });

    server_->Get("/drive/v3/about", [this, record](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        record(req);
        if (req.get_param_value("fields") != "storageQuota")
            return reply_error(res, 400, "invalid", "fields");
        // A text from set_about() takes precedence over the computed quota.
        if (about_) return res.set_content(*about_, "application/json");
        std::uint64_t used = 0;
        for (const File& f : files_)
            if (!f.trashed) used += f.content.size();
        // Usage is the summed content of files not in the trash, sent as a string like the limit.
        res.set_content("{\"storageQuota\":{\"usage\":\"" + std::to_string(used) +
                            "\",\"limit\":\"15000000000\"}}",
                        "application/json");
    });
}

}  // namespace korvane::testing
