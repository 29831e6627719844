// A provider that forwards every call to `inner` except the manifest write, which `write` does:
// a location that honours neither a lock nor a conditional write (every write replaces what is
// there, as a folder another tool copies between machines, or a WebDAV server that answers LOCK
// with 405 and drops If-Match), or one that stores what it is given cut short.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sync/provider.hpp"

namespace korvane::sync::testing {

class ManifestWriterProvider final : public SyncProvider {
  public:
    using Write = std::function<Status(std::string_view)>;
    ManifestWriterProvider(std::unique_ptr<SyncProvider> inner, Write write)
        : inner_(std::move(inner)), write_(std::move(write)) {}

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& q) const override {
        return inner_->list_objects(q);
    }
    ProviderTask<bool> has_manifest() const override { return inner_->has_manifest(); }
    ProviderTask<std::string> get_object(std::string_view name) const override {
        return inner_->get_object(name);
    }
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override {
        return inner_->put_blob(name, data);
    }
    ProviderTask<void> put_manifest(std::string_view data) const override {
        return ProviderTask<void>([this, data] { return write_(data); });
    }
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override {
        return inner_->list_blobs();
    }
    ProviderTask<void> delete_blob(std::string_view name) const override {
        return inner_->delete_blob(name);
    }
    ProviderTask<void> blobs_exist(const std::vector<std::string>& names) const override {
        return inner_->blobs_exist(names);
    }

  private:
    std::unique_ptr<SyncProvider> inner_;
    Write write_;
};

}  // namespace korvane::sync::testing
