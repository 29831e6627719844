// The provider of the cloud target: it stores the vault on Korvane Cloud as sealed envelopes
// under keyed names, so the service holds neither note text nor content hashes, and refuses a
// manifest older than the newest one this device has seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "cloud/credentials.hpp"
#include "cloud/keys.hpp"
#include "cloud/store.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

class EncryptedProvider final : public SyncProvider {
  public:
    EncryptedProvider(std::shared_ptr<cloud::CloudStore> store, cloud::CredentialStore& secrets,
                      std::string vault_id, std::uint64_t generation, cloud::VaultSubkeys keys);

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    ProviderTask<std::optional<StorageUsage>> storage_usage() const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;
    ProviderTask<void> blobs_exist(const std::vector<std::string>& names) const override;

    std::uint64_t read_manifest_seq() const;
    void raise_manifest_seq(std::uint64_t seq) const;
    std::string remote_name(std::string_view content_hash) const;

  private:
    Result<std::string> read_manifest() const;
    Result<std::string> read_blob(const std::string& hash) const;
    Status write_manifest(const std::string& data) const;

    std::shared_ptr<cloud::CloudStore> store_;
    cloud::CredentialStore& secrets_;
    std::string vault_id_;
    std::uint64_t generation_;
    std::string seq_key_;
    cloud::VaultSubkeys keys_;

    mutable std::mutex etag_mu_;
    mutable std::optional<std::string> manifest_etag_;
    mutable std::mutex names_mu_;
    mutable std::optional<std::set<std::string>> referenced_names_;
    mutable std::atomic<std::uint64_t> highest_seq_{0};
};

// The provider of a cloud target over the service's storage calls for that generation.
std::unique_ptr<EncryptedProvider> new_encrypted_provider(const cloud::ApiClient& client,
                                                          cloud::CredentialStore& secrets,
                                                          std::string vault_id,
                                                          std::uint64_t generation,
                                                          cloud::VaultSubkeys keys);

}  // namespace korvane::sync
