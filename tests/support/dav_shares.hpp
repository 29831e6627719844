// The real WebDAV servers the tests run, behind one shape: a share is started by name and gives
// addresses below its "/dav/" folder and the folder it serves. A test that runs against every
// server is parameterised over `kDavShares`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/apache_dav.hpp"
#include "support/nginx_dav.hpp"
#include "support/rclone_dav.hpp"

namespace korvane::testing {

struct DavShare {
    std::string name;
    // "http://127.0.0.1:{port}" + path; the share's own folder is "/dav/".
    std::function<std::string(const std::string&)> url;
    // The folder served as "/" (the share's folder is docroot / "dav").
    std::filesystem::path docroot;
    std::shared_ptr<void> server;
};

// Every server the same account (user and password) reaches.
inline constexpr const char* kDavUser = ApacheDav::kUser;
inline constexpr const char* kDavPassword = ApacheDav::kPassword;
static_assert(std::string_view(NginxDav::kUser) == ApacheDav::kUser &&
              std::string_view(RcloneDav::kUser) == ApacheDav::kUser &&
              std::string_view(NginxDav::kPassword) == ApacheDav::kPassword &&
              std::string_view(RcloneDav::kPassword) == ApacheDav::kPassword);

// Apache mod_dav (stock settings), nginx with its lock zone, the same nginx share without
// locks, and `rclone serve webdav`.
inline const std::vector<std::string> kDavShares = {"Apache", "nginx", "nginx_without_locks",
                                                    "rclone"};

// Starts the share of that name; none, with `why` filled, when this machine cannot run it.
inline std::optional<DavShare> start_dav_share(std::string_view name, std::string& why) {
    auto wrap = [&](auto server, auto url) -> std::optional<DavShare> {
        if (!server) return std::nullopt;
        std::shared_ptr<std::remove_reference_t<decltype(*server)>> shared = std::move(server);
        auto* raw = shared.get();
        return DavShare{std::string(name),
                        [raw, url](const std::string& path) { return (raw->*url)(path); },
                        raw->docroot(), shared};
    };
    if (name == "Apache") return wrap(ApacheDav::start(why), &ApacheDav::url);
    if (name == "nginx") return wrap(NginxDav::start(why), &NginxDav::url);
    if (name == "nginx_without_locks") return wrap(NginxDav::start(why), &NginxDav::no_lock_url);
    if (name == "rclone") return wrap(RcloneDav::start(why), &RcloneDav::url);
    why = "no WebDAV share named " + std::string(name);
    return std::nullopt;
}

}  // namespace korvane::testing
