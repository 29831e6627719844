// The sync location on a WebDAV server: a folder "Korvane" below the configured address holding
// "manifest.json" and the content-addressed blobs, fanned out by the first two characters of
// their names. Collections are always addressed with their trailing "/". The manifest is
// replaced only under a lock and a check that prove nobody else wrote it since this object read
// it (write_guard.hpp). What the server sends is read only up to the limits below.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sync/provider.hpp"
#include "sync/providers/webdav/requests.hpp"
#include "sync/providers/webdav/write_guard.hpp"

namespace korvane::sync {

struct WebdavCredentials {
    std::string username;
    std::string password;
};

// The largest blob read from the server: the largest note that syncs (the scan's limit).
inline constexpr std::size_t kWebdavMaxBlobBytes = 8'388'608;
// The largest manifest read from the server: the same ceiling the cloud target puts on a
// manifest (128 MiB after decompression), so a vault that syncs to one syncs to the other.
inline constexpr std::size_t kWebdavMaxManifestBytes = 134'217'728;

// What this object last read or wrote of the remote manifest.
struct ManifestState {
    std::array<unsigned char, 32> digest{};  // SHA-256 of the bytes
    // The ETag exactly as received, quotes and a weak prefix included (visible ASCII only).
    std::optional<std::string> etag;
};

class WebdavProvider final : public SyncProvider {
  public:
    WebdavProvider(std::string base_url, std::string username, net::HttpClient client);
    ~WebdavProvider() override;

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    ProviderTask<bool> has_manifest() const override;
    ProviderTask<void> test_connection() const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;
    std::vector<std::string> take_notices() const override;

    const std::string& base_url() const { return connection_.base_url; }
    const std::string& username() const { return username_; }
    std::string root_url() const;         // the "Korvane" collection, without its "/"
    std::string root_collection() const;  // the same with its "/"
    std::string manifest_url() const;
    std::string blob_url(std::string_view name) const;

    // What every request of this object shares (the lock under which the manifest is written).
    const WebdavConnection& connection() const { return connection_; }
    // What the server honours for the manifest write, probed once per location and process.
    Result<WebdavWriteGuard> write_guard() const;
    // What this object last read or wrote of the manifest (tests).
    std::optional<ManifestState> seen_manifest() const { return manifest_state(); }

  private:
    Result<std::vector<RemoteEntry>> list_now(const ListQuery& query) const;
    Result<std::string> get_now(const std::string& name) const;
    Status put_blob_now(const std::string& name, const std::string& data) const;
    Status put_manifest_now(const std::string& data) const;
    Status write_manifest_checked(const std::string& data, const WebdavWriteGuard& guard,
                                  const WebdavManifestLock* lock) const;
    Result<bool> has_manifest_now() const;
    Status test_connection_now() const;
    Result<std::vector<RemoteBlob>> list_blobs_now() const;
    Status delete_blob_now(const std::string& name) const;

    std::optional<ManifestState> manifest_state() const;
    void set_manifest_state(std::optional<ManifestState> state) const;
    void probe_write_guard_early() const;

    WebdavConnection connection_;
    std::string username_;
    mutable std::mutex manifest_mutex_;
    mutable std::optional<ManifestState> manifest_state_;
    mutable std::vector<std::string> notices_;  // under manifest_mutex_
    // The probe of what the server honours, started beside the uploads of a pass; last, so that
    // it is joined before anything it uses goes.
    mutable std::once_flag early_probe_once_;
    mutable std::thread early_probe_;
};

// The password stored for the normalised address, as credentials for `username`.
Result<std::optional<WebdavCredentials>> read_webdav_login(std::string_view identifier,
                                                           std::string_view username);

// The provider of a configured target, with the password from the credential store.
Result<std::unique_ptr<WebdavProvider>> open_webdav_provider(std::string url, std::string username);
inline Result<std::unique_ptr<WebdavProvider>> load_webdav_provider(std::string url,
                                                                    std::string username) {
    return open_webdav_provider(std::move(url), std::move(username));
}

// The provider for an address and typed credentials, after the address rules.
Result<std::unique_ptr<WebdavProvider>> validate_webdav_target(std::string url,
                                                               std::string username,
                                                               WebdavCredentials credentials);

// "Basic " and the Base64 of "username:password".
std::string basic_authorization(const WebdavCredentials& credentials);

// How long a request may wait for the server. A server that accepts and then says nothing is
// given up after `silence`; the engine tries a call four times, so a dead server is reported in
// well under half a minute. A slow link that keeps moving bytes is never cut off by these.
struct WebdavTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds silence{std::chrono::seconds(6)};
};
// For tests: other limits for the providers built from now on.
void set_webdav_timeouts_for_testing(WebdavTimeouts timeouts);

// Extra trusted roots for the providers built from now on. Only tests set it (a test CA for
// their HTTPS server); the program itself trusts the system store alone.
void set_webdav_test_ca_file_for_testing(std::string pem_path);

}  // namespace korvane::sync
