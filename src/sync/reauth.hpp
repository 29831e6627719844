// A wrapper for token-based providers: one renewal and one retry let a pass outlive a token. The
// cloud-drive and cloud providers are handed out inside it.
#pragma once

#include <functional>
#include <memory>

#include "sync/provider.hpp"

namespace korvane::sync {

// Renews the credential the wrapped provider uses; calling it only creates the task. Shared and
// callable from several threads at once.
using ReauthHook = std::shared_ptr<const std::function<ProviderTask<void>()>>;

class ReauthProvider final : public SyncProvider {
  public:
    ReauthProvider(std::unique_ptr<SyncProvider> inner, ReauthHook hook);

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    ProviderTask<bool> has_manifest() const override;
    ProviderTask<void> test_connection() const override;
    ProviderTask<std::optional<StorageUsage>> storage_usage() const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;
    ProviderTask<void> blobs_exist(const std::vector<std::string>& names) const override;

  private:
    template <class T, class Call>
    ProviderTask<T> with_renewal(Call call) const;

    std::unique_ptr<SyncProvider> inner_;
    ReauthHook hook_;
};

}  // namespace korvane::sync
