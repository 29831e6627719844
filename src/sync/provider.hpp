// The one interface through which sync reaches a sync location: one manifest object and any
// number of blobs, each blob named by the content hash of the note version it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace korvane::sync {

// The name under which every operation refers to the manifest object.
inline constexpr std::string_view kManifestObject = "manifest";

// A provider operation that has not run yet. Creating it does no work; `wait()` runs the body on
// the calling thread (a pool thread in the pass) and gives its result once. The body holds
// references to the provider and to the arguments, which must outlive the task. Destroying a task
// that was never awaited releases it without running it.
template <class T>
class ProviderTask {
  public:
    using Body = std::move_only_function<Result<T>()>;

    ProviderTask() = default;
    explicit ProviderTask(Body body) : body_(std::move(body)) {}

    Result<T> wait() {
        if (!body_) return fail(ErrorKind::Io, "the provider task was already awaited");
        Body body = std::move(body_);
        body_ = nullptr;
        return body();
    }

  private:
    Body body_;
};

// One object of `list_objects`. `blob_name` is absent exactly for the manifest; `name` is the
// object's name as the location shows it and carries no meaning for callers.
struct RemoteEntry {
    std::string name;
    std::optional<std::string> blob_name;
    friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

// One blob of `list_blobs`; `modified_ms` is 0 when the location cannot tell.
struct RemoteBlob {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;
    friend bool operator==(const RemoteBlob&, const RemoteBlob&) = default;
};

struct StorageUsage {
    std::uint64_t used = 0;
    std::uint64_t allocated = 0;
    friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

struct ListQuery {
    // Only objects modified strictly later than this (ms since the Unix epoch) when given.
    std::optional<std::int64_t> since;
};

// Errors are CoreError values. Callers act on four kinds:
//   NotFound            `get_object` of an object that does not exist;
//   PreconditionFailed  `put_manifest` found the manifest changed since this object last read or
//                       wrote it (the pass is rerun with a fresh read);
//   AuthRequired        the location rejected the stored credential (renewed once by a wrapper);
//   Io                  a local file operation failed.
// Every other kind passes through to the caller unchanged.
//
// The virtual functions are in the interface's fixed order. A provider object lives for one pass
// or one command; several of its tasks may be pending at once through this const reference, so an
// implementation keeps mutable state behind its own lock.
class SyncProvider {
  public:
    virtual ~SyncProvider() = default;

    // Every object at the location, or with `since` given only those modified later than it.
    // The order carries no meaning.
    virtual ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const = 0;

    // The whole content of the object; a missing object is NotFound. A read of `kManifestObject`
    // is remembered (absence too), so `put_manifest` can refuse if another device wrote since.
    virtual ProviderTask<std::string> get_object(std::string_view name) const = 0;

    // Stores `data` under the blob name `name`.
    virtual ProviderTask<void> put_blob(std::string_view name, std::string_view data) const = 0;

    // Replaces the manifest with `data` only while the location still holds what this object last
    // read or wrote of it, absence included; otherwise changes nothing and fails with
    // PreconditionFailed. On success `data` becomes what this object last saw.
    virtual ProviderTask<void> put_manifest(std::string_view data) const = 0;

    // Whether the location holds a manifest. Default: an entry of `list_objects` (no `since`)
    // without `blob_name`; a listing failure is returned unchanged.
    virtual ProviderTask<bool> has_manifest() const;

    // Succeeds when the location can be reached and listed. Default: `list_objects` (no `since`),
    // its error returned unchanged.
    virtual ProviderTask<void> test_connection() const;

    // Space used and free at the location, for services that report it. Default: none.
    virtual ProviderTask<std::optional<StorageUsage>> storage_usage() const;

    // The blobs at the location with size and modification time. Default: none listed, so a
    // provider that cannot list never loses blobs to the clean-up.
    virtual ProviderTask<std::vector<RemoteBlob>> list_blobs() const;

    // Removes the blob `name`. Default: succeeds without doing anything.
    virtual ProviderTask<void> delete_blob(std::string_view name) const;

    // Confirms that the named blobs are present. Default (no way to check): succeeds.
    virtual ProviderTask<void> blobs_exist(const std::vector<std::string>& names) const;

    // What the location wants the user told after this pass, one plain sentence each, given
    // once. Default: nothing.
    virtual std::vector<std::string> take_notices() const;

    // Whether the location's manifest is now known to be byte for byte `data`, as a pass asks
    // right after writing it, for a location that can tell without handing the text over; false
    // when it is not or cannot tell, and the caller then reads it. Default: false.
    virtual ProviderTask<bool> holds_manifest(std::string_view data) const;

    // `put_manifest` for a caller that must have something of its own written first: the
    // manifest is replaced only once `ready` has succeeded (its error is returned otherwise),
    // while the location may prepare the write meanwhile (a folder writes and flushes its file
    // beside it). `ready` runs at most once a call. Default: `ready`, then `put_manifest`.
    virtual ProviderTask<void> put_manifest_after(std::string_view data,
                                                  const std::function<Status()>& ready) const;
};

}  // namespace korvane::sync
