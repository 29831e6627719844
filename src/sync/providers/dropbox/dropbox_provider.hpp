// The sync location in a Dropbox app folder: "/manifest.json" and the blobs below "/blobs/",
// fanned out by the first two characters of their names. The manifest is replaced only at the
// revision this object last read or wrote.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "sync/provider.hpp"
#include "sync/providers/dropbox/client.hpp"

namespace korvane::sync {

class DropboxProvider final : public SyncProvider {
  public:
    explicit DropboxProvider(DropboxClient client) : client_(std::move(client)) {}

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    ProviderTask<std::optional<StorageUsage>> storage_usage() const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;

    const DropboxClient& client() const { return client_; }

  private:
    Result<std::vector<RemoteEntry>> list_now(const ListQuery& query) const;
    Result<std::string> get_now(const std::string& name) const;
    Status put_blob_now(const std::string& name, const std::string& data) const;
    Status put_manifest_now(const std::string& data) const;
    Result<std::optional<StorageUsage>> usage_now() const;
    Result<std::vector<RemoteBlob>> list_blobs_now() const;
    Status delete_now(const std::string& name) const;

    DropboxClient client_;
};

// "/manifest.json" for the manifest, "/blobs/{shard}/{name}" for a blob.
std::string dropbox_object_path(std::string_view name);
std::string dropbox_blob_path(std::string_view name);
// 60 seconds plus one per 32 KiB of body, at most 900 seconds.
std::chrono::seconds dropbox_upload_timeout(std::size_t bytes);

// The provider of a configured Dropbox target inside the re-authentication wrapper, whose hook
// forgets the cached access token so the repeated call renews it.
Result<std::unique_ptr<SyncProvider>> wrap_dropbox_provider(DropboxClient client);
Result<std::unique_ptr<SyncProvider>> open_dropbox_provider(std::string_view email);

}  // namespace korvane::sync
