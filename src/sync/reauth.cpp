/*
 * Wraps another provider so that an operation refused for its credentials is repeated once after
 * they have been refreshed. The operations go through with_renewal(), which runs the inner task,
 * calls the hook on AuthRequired and then runs a new inner task. The tasks refer to this object,
 * so it must outlive them.
 */
#include "sync/reauth.hpp"

#include <spdlog/spdlog.h>

namespace korvane::sync {

ReauthProvider::ReauthProvider(std::unique_ptr<SyncProvider> inner, ReauthHook hook)
    : inner_(std::move(inner)), hook_(std::move(hook)) {}

// `call` makes a fresh task of the inner operation each time it is invoked.
template <class T, class Call>
ProviderTask<T> ReauthProvider::with_renewal(Call call) const {
    return ProviderTask<T>([this, call = std::move(call)]() mutable -> Result<T> {
        Result<T> first = call().wait();
        // Success and errors of any other kind pass through unchanged, without a refresh.
        if (first || first.error().kind != ErrorKind::AuthRequired) return first;
        spdlog::info("sync: credentials rejected ({}); refreshing once", first.error().detail);
        // If the refresh fails, its error is returned in place of the first one and the operation
        // is not repeated.
        TRY((*hook_)().wait());
        // Returned as it is, even if it is AuthRequired again, so there can be no endless
        // refreshing.
        return call().wait();
    });
}

ProviderTask<std::vector<RemoteEntry>> ReauthProvider::list_objects(const ListQuery& query) const {
    return with_renewal<std::vector<RemoteEntry>>(
        [this, query] { return inner_->list_objects(query); });
}
ProviderTask<std::string> ReauthProvider::get_object(std::string_view name) const {
    return with_renewal<std::string>([this, name] { return inner_->get_object(name); });
}
// The views are captured, not the text, so the caller's buffers must stay valid until the task is
// done, including a second upload.
ProviderTask<void> ReauthProvider::put_blob(std::string_view name, std::string_view data) const {
    return with_renewal<void>([this, name, data] { return inner_->put_blob(name, data); });
}
ProviderTask<void> ReauthProvider::put_manifest(std::string_view data) const {
    return with_renewal<void>([this, data] { return inner_->put_manifest(data); });
}
ProviderTask<bool> ReauthProvider::has_manifest() const {
    return with_renewal<bool>([this] { return inner_->has_manifest(); });
}
ProviderTask<void> ReauthProvider::test_connection() const {
    return with_renewal<void>([this] { return inner_->test_connection(); });
}
ProviderTask<std::optional<StorageUsage>> ReauthProvider::storage_usage() const {
    return with_renewal<std::optional<StorageUsage>>([this] { return inner_->storage_usage(); });
}
ProviderTask<std::vector<RemoteBlob>> ReauthProvider::list_blobs() const {
    return with_renewal<std::vector<RemoteBlob>>([this] { return inner_->list_blobs(); });
}
ProviderTask<void> ReauthProvider::delete_blob(std::string_view name) const {
    return with_renewal<void>([this, name] { return inner_->delete_blob(name); });
}
// `names` is captured by reference and must outlive the task.
ProviderTask<void> ReauthProvider::blobs_exist(const std::vector<std::string>& names) const {
    return with_renewal<void>([this, &names] { return inner_->blobs_exist(names); });
}

}  // namespace korvane::sync
