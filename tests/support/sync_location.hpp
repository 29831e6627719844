// One sync location that any number of devices reach, each pass through a provider object of
// its own: a local folder, or a folder on a real WebDAV server started for the test.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "base/fs/fsutil.hpp"
#include "net/http.hpp"
#include "support/manifest_writer_provider.hpp"
#include "support/no_lock_proxy.hpp"
#include "support/temp_folder.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync::testing {

class SyncLocation {
  public:
    virtual ~SyncLocation() = default;
    // A provider object of its own, as each device's pass has; empty with `why` filled when the
    // location cannot be reached.
    virtual std::unique_ptr<SyncProvider> open(std::string& why) const = 0;
};

class FolderLocation final : public SyncLocation {
  public:
    // On a memory file system when there is one: the passes flush every write.
    FolderLocation()
        : dir_(std::filesystem::is_directory("/dev/shm")
                   ? std::filesystem::path("/dev/shm")
                   : korvane::testing::TempFolder::default_base()) {}
    static std::unique_ptr<SyncLocation> start(std::string&) {
        return std::make_unique<FolderLocation>();
    }
    // The same folder with no lock and no check before a manifest write.
    static std::unique_ptr<SyncLocation> start_unguarded(std::string&) {
        auto location = std::make_unique<FolderLocation>();
        location->unguarded_ = true;
        return location;
    }
    // The same folder where the lock does not work (another tool copies the folder between
    // machines, or a share whose exclusive create is not exclusive): the manifest is compared
    // with what this device last saw and then replaced, with nothing between the two steps.
    static std::unique_ptr<SyncLocation> start_without_lock(std::string&) {
        auto location = std::make_unique<FolderLocation>();
        location->lockless_ = true;
        return location;
    }
    std::unique_ptr<SyncProvider> open(std::string&) const override {
        auto provider = std::make_unique<LocalFolderProvider>(dir_.path());
        const std::filesystem::path store = dir_.path() / "Korvane";
        if (lockless_)
            return std::make_unique<ManifestWriterProvider>(
                std::move(provider),
                [store](std::string_view data,
                        const std::optional<std::string>& expected) -> Status {
                    const std::filesystem::path path = store / "manifest.json";
                    std::optional<std::string> current;
                    if (std::filesystem::exists(path)) current = korvane::testing::read_file(path);
                    if (current != expected)
                        return fail(ErrorKind::PreconditionFailed,
                                    "Remote manifest was modified concurrently by another process");
                    std::filesystem::create_directories(store);
                    return write_file_atomic(path, data);
                });
        if (!unguarded_) return provider;
        return std::make_unique<ManifestWriterProvider>(
            std::move(provider), [store](std::string_view data) -> Status {
                std::filesystem::create_directories(store);
                return write_file_atomic(store / "manifest.json", data);
            });
    }

  private:
    korvane::testing::TempFolder dir_;
    bool unguarded_ = false;
    bool lockless_ = false;
};

// A folder of a WebDAV server class with `start(why)`, `url(path)`, `kUser` and `kPassword`.
template <class Server>
class DavLocation final : public SyncLocation {
  public:
    static std::unique_ptr<SyncLocation> start(std::string& why) {
        auto server = Server::start(why);
        if (!server) return nullptr;
        return std::unique_ptr<SyncLocation>(new DavLocation(std::move(server)));
    }
    // The same server, with every manifest write a plain PUT: no lock, no If-Match.
    static std::unique_ptr<SyncLocation> start_unguarded(std::string& why) {
        auto location = start(why);
        if (location) static_cast<DavLocation&>(*location).unguarded_ = true;
        return location;
    }
    // The same server behind a proxy that makes it honour no lock and no condition; the devices
    // run their own manifest write through it unchanged.
    static std::unique_ptr<SyncLocation> start_honouring_nothing(std::string& why) {
        auto location = start(why);
        if (!location) return nullptr;
        auto& dav = static_cast<DavLocation&>(*location);
        dav.proxy_ = std::make_unique<korvane::testing::NoLockProxy>(dav.server_->url(""));
        return location;
    }
    // The same server with a lock on the manifest that another program took and never gives
    // back, of another account where the server keeps accounts apart (Apache): the devices find
    // it standing after a short lease and write around it, as where no lock works.
    static std::unique_ptr<SyncLocation> start_under_a_standing_lock(std::string& why) {
        auto location = start(why);
        if (!location) return nullptr;
        auto& dav = static_cast<DavLocation&>(*location);
        const char* user = Server::kUser;
        const char* password = Server::kPassword;
        if constexpr (requires { Server::kOtherUser; }) {
            user = Server::kOtherUser;
            password = Server::kOtherPassword;
        }
        net::HttpClientOptions options;
        options.default_headers.push_back(
            {"Authorization", basic_authorization({user, password}), true});
        const net::HttpClient client(std::move(options));
        for (const char* folder : {"/dav/model/", "/dav/model/Korvane/"})
            (void)client.send({.method = "MKCOL", .url = dav.server_->url(folder)});
        auto locked =
            client.send({.method = "LOCK",
                         .url = dav.server_->url("/dav/model/Korvane/manifest.lock"),
                         .headers = {{"Timeout", "Infinite"}, {"Content-Type", "application/xml"}},
                         .body = "<?xml version=\"1.0\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope>"
                                 "<d:exclusive/></d:lockscope><d:locktype><d:write/></d:locktype>"
                                 "<d:owner>a mounted drive</d:owner></d:lockinfo>"});
        if (!locked || !locked->ok()) {
            why = "the standing lock could not be taken";
            return nullptr;
        }
        set_webdav_lock_timing_for_testing(
            {.wait = std::chrono::seconds(10), .lease = std::chrono::seconds(2)});
        dav.short_lease_ = true;
        return location;
    }
    ~DavLocation() override {
        if (short_lease_) set_webdav_lock_timing_for_testing({});
    }
    // Present only in front of a server made to honour nothing.
    const korvane::testing::NoLockProxy* proxy() const { return proxy_.get(); }
    std::unique_ptr<SyncProvider> open(std::string& why) const override {
        const std::string share = proxy_ ? proxy_->url("/dav/model") : server_->url("/dav/model");
        auto provider =
            validate_webdav_target(share, Server::kUser, {Server::kUser, Server::kPassword});
        if (!provider) {
            why = provider.error().detail;
            return nullptr;
        }
        if (!unguarded_) return std::move(*provider);
        net::HttpClientOptions options;
        options.default_headers.push_back(
            {"Authorization", basic_authorization({Server::kUser, Server::kPassword}), true});
        const std::string url = (*provider)->manifest_url();
        return std::make_unique<ManifestWriterProvider>(
            std::move(*provider),
            [client = net::HttpClient(std::move(options)), url](std::string_view data) -> Status {
                auto sent = client.send({.method = "PUT", .url = url, .body = std::string(data)});
                if (!sent || !sent->ok())
                    return fail(ErrorKind::Network, "the unguarded manifest write failed");
                return {};
            });
    }

  private:
    explicit DavLocation(std::unique_ptr<Server> server) : server_(std::move(server)) {}
    std::unique_ptr<Server> server_;
    std::unique_ptr<korvane::testing::NoLockProxy> proxy_;
    bool unguarded_ = false;
    bool short_lease_ = false;
};

// One row of a test's table of locations.
struct LocationKind {
    const char* name;
    std::function<std::unique_ptr<SyncLocation>(std::string& why)> start;
};
inline void PrintTo(const LocationKind& l, std::ostream* out) {
    *out << l.name;
}

}  // namespace korvane::sync::testing
