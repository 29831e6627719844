// What the manifest-write tests on the real WebDAV servers share: what each server was found to
// honour, a provider and raw requests on one share, and a lock held the way another device (or
// another program) holds it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/dav_shares.hpp"
#include "support/privileges.hpp"
#include "sync/providers/webdav/stale_locks.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync::dav_writes {

using korvane::testing::DavShare;
using korvane::testing::kDavPassword;
using korvane::testing::kDavUser;

// What was verified on each server (Apache 2.4 mod_dav, nginx 1.22 with dav-ext 3.0, rclone
// 1.60): the status of a PUT with If-Match naming a tag that cannot match (412 or 2xx), of a PUT
// with If-None-Match "*" on an existing file, of a second exclusive LOCK (423), and of MKCOL on
// an existing collection (405, or 201 on rclone).
inline const std::map<std::string, WebdavWriteGuard> kHonoured = {
    {"Apache",
     {.if_match = true, .if_none_match = true, .dav_lock = true, .exclusive_mkcol = true}},
    {"nginx",
     {.if_match = false, .if_none_match = false, .dav_lock = true, .exclusive_mkcol = true}},
    {"nginx_without_locks",
     {.if_match = false, .if_none_match = false, .dav_lock = false, .exclusive_mkcol = true}},
    {"rclone",
     {.if_match = false, .if_none_match = false, .dav_lock = true, .exclusive_mkcol = false}},
};

// Who sends a raw request: the account the devices use, or another one (Apache only).
struct Account {
    const char* user = kDavUser;
    const char* password = kDavPassword;
};
inline constexpr Account kOtherAccount{korvane::testing::ApacheDav::kOtherUser,
                                       korvane::testing::ApacheDav::kOtherPassword};

class WebdavManifestWrites : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        share_ = korvane::testing::start_dav_share(GetParam(), why);
        if (!share_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    }
    void TearDown() override {
        set_webdav_lock_timing_for_testing({});
        set_webdav_timeouts_for_testing({});
    }

    std::string url(const std::string& path) const { return share_->url(path); }

    std::unique_ptr<WebdavProvider> open(const std::string& address) const {
        auto provider = validate_webdav_target(address, kDavUser, {kDavUser, kDavPassword});
        EXPECT_TRUE(provider) << provider.error().detail;
        return std::move(*provider);
    }

    net::HttpResponse raw(const std::string& method, const std::string& address,
                          std::vector<net::HttpHeader> headers = {},
                          std::optional<std::string> body = std::nullopt,
                          Account account = {}) const {
        net::HttpClientOptions options;
        options.default_headers.push_back(
            {"Authorization", basic_authorization({account.user, account.password}), true});
        net::HttpRequest request;
        request.method = method;
        request.url = address;
        request.headers = std::move(headers);
        request.body = std::move(body);
        auto answer = net::HttpClient(options).send(request);
        EXPECT_TRUE(answer) << method << " " << address;
        return answer ? *answer : net::HttpResponse{};
    }

    // A lock taken the way another device (or program) takes it, and never given back or renewed
    // (that device crashed, or is still writing). Its Lock-Token, for a WebDAV LOCK.
    std::string hold_lock(const std::string& root, const std::string& timeout,
                          const std::string& owner = "another device", Account account = {}) const {
        if (kHonoured.at(GetParam()).lock() == WebdavLockKind::Collection) {
            EXPECT_EQ(raw("MKCOL", WebdavManifestLock::lock_collection(root)).status, 201);
            return {};
        }
        const net::HttpResponse locked =
            raw("LOCK", WebdavManifestLock::lock_file(root),
                {{"Timeout", timeout}, {"Depth", "0"}, {"Content-Type", "application/xml"}},
                "<?xml version=\"1.0\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope><d:exclusive/>"
                "</d:lockscope><d:locktype><d:write/></d:locktype><d:owner>" +
                    owner + "</d:owner></d:lockinfo>",
                account);
        EXPECT_TRUE(locked.ok()) << locked.status;
        return std::string(locked.header("Lock-Token").value_or(""));
    }
    // Renews a lock taken by `hold_lock`, as its holder does; the status of the answer.
    int renew_lock(const std::string& root, const std::string& token, const std::string& timeout,
                   Account account = {}) const {
        return raw("LOCK", WebdavManifestLock::lock_file(root),
                   {{"If", "(" + token + ")"}, {"Timeout", timeout}}, std::nullopt, account)
            .status;
    }
    std::string hold_lock(const std::string& root, int seconds) const {
        return hold_lock(root, "Second-" + std::to_string(seconds));
    }
    // Ends whatever WebDAV LOCK the server lists on the lock file, as another program may.
    void take_lock_away(const std::string& root) const {
        const std::string file = WebdavManifestLock::lock_file(root);
        const net::HttpResponse listed =
            raw("PROPFIND", file, {{"Depth", "0"}},
                "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:lockdiscovery/>"
                "</d:prop></d:propfind>");
        const auto locks = parse_lock_discovery(listed.body);
        ASSERT_FALSE(locks.empty()) << listed.body;
        EXPECT_TRUE(raw("UNLOCK", file, {{"Lock-Token", locks.front().token}}).ok());
    }
    // Whether some writer holds the manifest lock now: a WebDAV LOCK listed on the lock file, or
    // the lock collection where the server offers no LOCK.
    bool lock_taken(const std::string& root) const {
        if (kHonoured.at(GetParam()).lock() == WebdavLockKind::Collection)
            return raw("PROPFIND", WebdavManifestLock::lock_collection(root), {{"Depth", "0"}})
                       .status == 207;
        const net::HttpResponse listed =
            raw("PROPFIND", WebdavManifestLock::lock_file(root), {{"Depth", "0"}},
                "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:lockdiscovery/>"
                "</d:prop></d:propfind>");
        return listed.status == 207 && !parse_lock_discovery(listed.body).empty();
    }
    // Waits, for a minute at most, until a writer started elsewhere has taken the lock, so that
    // what a test does next meets a held lock however slowly the writer got there. rclone lists
    // no locks; there the wait ends once `writing` shows the upload under the lock has begun
    // (rclone writes a PUT in place), or after `unseen`.
    void wait_for_lock_taken(const std::string& root, const std::function<bool()>& writing,
                             std::chrono::milliseconds unseen) const {
        const bool listed = GetParam() != "rclone";
        const auto until = std::chrono::steady_clock::now() +
                           (listed ? std::chrono::milliseconds(std::chrono::minutes(1)) : unseen);
        while (!(listed ? lock_taken(root) : writing()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (listed) ASSERT_TRUE(lock_taken(root)) << "no writer took the lock within a minute";
    }
    // The share's port, for a proxy in front of it.
    int port() const {
        const std::string address = url("/");
        return std::stoi(address.substr(address.rfind(':') + 1));
    }
    void give_back(const std::string& root, const std::string& token) const {
        if (token.empty())
            EXPECT_TRUE(raw("DELETE", WebdavManifestLock::lock_collection(root)).ok());
        else
            EXPECT_TRUE(
                raw("UNLOCK", WebdavManifestLock::lock_file(root), {{"Lock-Token", token}}).ok());
    }

    std::optional<DavShare> share_;
};

}  // namespace korvane::sync::dav_writes
