// A provider that forwards every call to `inner` except the manifest write, which `write` does:
// a location that honours neither a lock nor a conditional write (every write replaces what is
// there, as a folder another tool copies between machines, or a WebDAV server that answers LOCK
// with 405 and drops If-Match), one that compares and replaces with no lock between the two, or
// one that stores what it is given cut short.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sync/provider.hpp"

namespace korvane::sync::testing {

class ManifestWriterProvider final : public SyncProvider {
  public:
    using Write = std::function<Status(std::string_view)>;
    // Also given the manifest this object last read or wrote (none: it expects none).
    using CheckedWrite =
        std::function<Status(std::string_view, const std::optional<std::string>& expected)>;
    ManifestWriterProvider(std::unique_ptr<SyncProvider> inner, Write write)
        : inner_(std::move(inner)),
          write_([write = std::move(write)](std::string_view data, const auto&) {
              return write(data);
          }) {}
    ManifestWriterProvider(std::unique_ptr<SyncProvider> inner, CheckedWrite write)
        : inner_(std::move(inner)), write_(std::move(write)) {}

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& q) const override {
        return inner_->list_objects(q);
    }
    ProviderTask<bool> has_manifest() const override {
        return ProviderTask<bool>([this]() -> Result<bool> {
            auto there = inner_->has_manifest().wait();
            if (there && !*there) saw(std::nullopt);
            return there;
        });
    }
    ProviderTask<std::string> get_object(std::string_view name) const override {
        if (name != kManifestObject) return inner_->get_object(name);
        return ProviderTask<std::string>([this]() -> Result<std::string> {
            auto got = inner_->get_object(kManifestObject).wait();
            if (got)
                saw(*got);
            else if (got.error().kind == ErrorKind::NotFound)
                saw(std::nullopt);
            return got;
        });
    }
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override {
        return inner_->put_blob(name, data);
    }
    ProviderTask<void> put_manifest(std::string_view data) const override {
        return ProviderTask<void>([this, data]() -> Status {
            std::optional<std::string> expected;
            {
                std::lock_guard lock(mutex_);
                expected = seen_;
            }
            TRY(write_(data, expected));
            saw(std::string(data));
            return {};
        });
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
    void saw(std::optional<std::string> manifest) const {
        std::lock_guard lock(mutex_);
        seen_ = std::move(manifest);
    }

    std::unique_ptr<SyncProvider> inner_;
    CheckedWrite write_;
    mutable std::mutex mutex_;
    mutable std::optional<std::string> seen_;
};

}  // namespace korvane::sync::testing
