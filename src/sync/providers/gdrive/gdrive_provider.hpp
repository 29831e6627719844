// The sync location in a Google Drive account: "Korvane" under the Drive root holds
// "manifest.json" and "blobs/{shard}/{name}". The manifest is written only while its Drive
// "version" is still the one this object last read or wrote.
#pragma once

#include <memory>

#include "sync/provider.hpp"
#include "sync/providers/gdrive/client.hpp"
#include "sync/reauth.hpp"

namespace korvane::sync {

inline constexpr std::string_view kDriveBoundary = "-------314159265358979323846";

class GoogleDriveProvider final : public SyncProvider {
  public:
    explicit GoogleDriveProvider(DriveAccount account) : account_(std::move(account)) {}

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    ProviderTask<std::optional<StorageUsage>> storage_usage() const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;

    const DriveAccount& account() const { return account_; }

  private:
    DriveAccount account_;
};

// The shard folder of a blob: its first two bytes, or "xx" when that would be short or cut a
// character.
std::string blob_shard_name(std::string_view name);
// 60 s plus one second per whole 32 KiB, at most 900 s.
std::chrono::seconds upload_time_limit(std::size_t length);
// The multipart/related body of one upload: the metadata JSON, then the content.
std::string drive_multipart_body(std::string_view metadata, std::string_view content_type,
                                 std::string_view data);
// `since` in the form of Drive's time condition: seconds, milliseconds only when not zero, and
// "+00:00".
std::optional<std::string> drive_since_text(std::int64_t since_ms);

// The provider of a Google Drive target inside the re-authentication wrapper, whose hook only
// forgets the access token so the repeated call renews it.
Result<std::unique_ptr<SyncProvider>> build_google_drive_provider(DriveAccount account);

}  // namespace korvane::sync
