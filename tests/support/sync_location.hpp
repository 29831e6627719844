// One sync location that any number of devices reach, each pass through a provider object of
// its own: a local folder, or a folder on a real WebDAV server started for the test.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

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
    std::unique_ptr<SyncProvider> open(std::string&) const override {
        return std::make_unique<LocalFolderProvider>(dir_.path());
    }

  private:
    korvane::testing::TempFolder dir_;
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
    std::unique_ptr<SyncProvider> open(std::string& why) const override {
        auto provider = validate_webdav_target(server_->url("/dav/model"), Server::kUser,
                                               {Server::kUser, Server::kPassword});
        if (!provider) {
            why = provider.error().detail;
            return nullptr;
        }
        return std::move(*provider);
    }

  private:
    explicit DavLocation(std::unique_ptr<Server> server) : server_(std::move(server)) {}
    std::unique_ptr<Server> server_;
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
