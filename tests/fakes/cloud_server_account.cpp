// The stand-in service's account actions: deleting the account with a step-up token, the
// account export, the portal hand-off token and the latest published version.
#include <httplib.h>

#include "base/json/json.hpp"
#include "fakes/cloud_server.hpp"

namespace korvane::testing {
namespace {

// Builds the body through json::Value rather than by joining strings, so quotes in a message come
// out escaped. The shape is an error object holding code and message.
void refuse(httplib::Response& res, int status, const std::string& code,
            const std::string& message) {
    res.status = status;
    res.set_content(json::to_string(json::Value(json::Object{
                        {"error", json::Value(json::Object{{"code", json::Value(code)},
                                                           {"message", json::Value(message)}})}})),
                    "application/json");
}

}  // namespace

// Each route takes mu_ first and keeps it until it returns, because the handlers run on the
// server's threads while a test may be changing the same maps.
void FakeCloud::install_account_actions() {
    using httplib::Request;
    using httplib::Response;
    const std::string api = "/api/v1";

    // The signed-in account behind a request's token headers, or none after a refusal.
    auto signed_in = [this](const Request& req, Response& res) -> Account* {
        // The caller must hold mu_, and the returned pointer leads into accounts_, so it is good
        // only until that entry is erased or the lock is dropped. Both headers must carry the same
        // token; substr(7) skips the seven characters of "Bearer ".
        const std::string auth = req.get_header_value("Authorization");
        const std::string token = req.get_header_value("X-Korvane-Token");
        if (auth.rfind("Bearer ", 0) != 0 || auth.substr(7) != token ||
            !access_valid_.contains(token)) {
            refuse(res, 401, "AUTH_REQUIRED", "Sign in again");
            return nullptr;
        }
        // A valid token without an owner, or whose account is gone, gets 404 and not 401.
        auto owner = token_owner_.find(token);
        auto account =
            owner == token_owner_.end() ? accounts_.end() : accounts_.find(owner->second);
        if (account == accounts_.end()) {
            refuse(res, 404, "NOT_FOUND", "No such account");
            return nullptr;
        }
        return &account->second;
    };

    // Deletion takes a step-up token of the account's own address, once; every token of the
    // account stops working with it.
    server_->Delete(api + "/me", [this, signed_in](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        Account* account = signed_in(req, res);
        if (account == nullptr) return;
        auto body = json::parse(req.body);
        const json::Object* members = body ? body->get<json::Object>() : nullptr;
        const json::Value* token = body ? body->find("otp_token") : nullptr;
        // Exactly one member is accepted, so a body with an extra field is refused even when
        // otp_token is right.
        if (members == nullptr || members->size() != 1 || token == nullptr ||
            token->get<std::string>() == nullptr) {
            refuse(res, 400, "VALIDATION", "bad delete request");
            return;
        }
        auto grant = otp_tokens_.find(*token->get<std::string>());
        if (grant == otp_tokens_.end()) {
            refuse(res, 400, "INVALID_OTP", "The one-time token is not valid");
            return;
        }
        // A token with the wrong purpose or address is refused but stays in otp_tokens_; only a
        // deletion that goes through uses it up.
        if (grant->second.purpose != "stepup" || grant->second.email != account->email) {
            refuse(res, 403, "STEPUP_REQUIRED", "Confirm with a fresh code");
            return;
        }
        otp_tokens_.erase(grant);
        // A copy, because account points into the entry that accounts_.erase removes below.
        const std::string email = account->email;
        // token_owner_ maps access and refresh tokens alike, so each one is erased from both sets;
        // erasing a token that a set does not hold does nothing.
        for (const auto& [issued, owner] : token_owner_)
            if (owner == email) {
                access_valid_.erase(issued);
                refresh_valid_.erase(issued);
            }
        accounts_.erase(email);
        res.status = 204;
    });

    server_->Get(api + "/me/export", [this, signed_in](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        Account* account = signed_in(req, res);
        if (account == nullptr) return;
        // Members out of order, as a service may send them.
        res.set_content(R"({"user":{"id":)" + json::to_string(json::Value(account->id)) +
                            R"(,"email":)" + json::to_string(json::Value(account->email)) +
                            R"(},"devices":[],"account_state":)" +
                            json::to_string(json::Value(account->state)) + "}",
                        "application/json");
    });

    server_->Post(api + "/web/handoff", [this, signed_in](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        if (signed_in(req, res) == nullptr) return;
        // The shared counter keeps tokens distinct: with counter_ at 4 the reply carries
        // "handoff5".
        res.set_content(
            R"({"token":"handoff)" + std::to_string(++counter_) + R"(","expires_in":60})",
            "application/json");
    });

    // The latest version is public: the service refuses it any token.
    server_->Get(api + "/app/latest", [this](const Request& req, Response& res) {
        std::lock_guard lock(mu_);
        // The mere presence of either header is enough for the refusal; the value is not looked
        // at.
        if (req.has_header("Authorization") || req.has_header("X-Korvane-Token")) {
            refuse(res, 400, "VALIDATION", "app/latest takes no token");
            return;
        }
        res.set_content(latest_, "application/json");
    });
}

}  // namespace korvane::testing
