/*
 * Default bodies for the operations a location need not implement itself. has_manifest,
 * test_connection and put_manifest_after are built on the pure virtual operations; the others give
 * a fixed neutral answer without reaching the location. Where a task is returned, the work sits in
 * its body and starts only at wait().
 */
#include "sync/provider.hpp"

namespace korvane::sync {

ProviderTask<bool> SyncProvider::has_manifest() const {
    return ProviderTask<bool>([this]() -> Result<bool> {
        const std::vector<RemoteEntry> entries = TRY(list_objects(ListQuery{}).wait());
        for (const RemoteEntry& entry : entries) {
            if (!entry.blob_name) return true;
        }
        return false;
    });
}

ProviderTask<void> SyncProvider::test_connection() const {
    return ProviderTask<void>([this]() -> Status {
        // The entries are dropped; only the success of the listing counts.
        TRY(list_objects(ListQuery{}).wait());
        return {};
    });
}

ProviderTask<std::optional<StorageUsage>> SyncProvider::storage_usage() const {
    return ProviderTask<std::optional<StorageUsage>>(
        []() -> Result<std::optional<StorageUsage>> { return std::nullopt; });
}

ProviderTask<std::vector<RemoteBlob>> SyncProvider::list_blobs() const {
    return ProviderTask<std::vector<RemoteBlob>>(
        []() -> Result<std::vector<RemoteBlob>> { return std::vector<RemoteBlob>{}; });
}

ProviderTask<void> SyncProvider::delete_blob(std::string_view) const {
    return ProviderTask<void>([]() -> Status { return {}; });
}

ProviderTask<void> SyncProvider::blobs_exist(const std::vector<std::string>&) const {
    return ProviderTask<void>([]() -> Status { return {}; });
}

std::vector<std::string> SyncProvider::take_notices() const {
    return {};
}

ProviderTask<bool> SyncProvider::holds_manifest(std::string_view) const {
    return ProviderTask<bool>([]() -> Result<bool> { return false; });
}

ProviderTask<void> SyncProvider::put_manifest_after(std::string_view data,
                                                    const std::function<Status()>& ready) const {
    // The view `data` and the reference to `ready` are captured, not copies, so the text and the
    // function object must live until wait() returns. A temporary passed as `ready` is gone if the
    // task is awaited in a later statement.
    return ProviderTask<void>([this, data, &ready]() -> Status {
        TRY(ready());
        return put_manifest(data).wait();
    });
}

}  // namespace korvane::sync
