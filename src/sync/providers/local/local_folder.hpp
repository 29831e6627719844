// A sync location in a folder on this machine (a removable disk, a mounted share, a folder
// another tool copies): everything lives under `root`/Korvane.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "sync/provider.hpp"
#include "sync/providers/local/manifest_lock.hpp"

namespace korvane::sync {

// The largest manifest read from or written to a folder location. 50,000 notes with their
// tombstones take some tens of megabytes; the bound keeps a damaged or hostile file from
// taking the process's memory.
inline constexpr std::uint64_t kMaxManifestBytes = 134'217'728;

// Makes the folder of a folder target as the user sets the target up; a provider never makes
// it.
Status create_local_folder_location(const std::filesystem::path& root);

class LocalFolderProvider final : public SyncProvider {
  public:
    explicit LocalFolderProvider(std::filesystem::path root, ManifestLockTiming lock_timing = {});

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override;
    // Looks at the manifest alone, where a listing would walk every blob as well. Anything but a
    // regular file under the manifest's name is an error rather than no manifest.
    ProviderTask<bool> has_manifest() const override;
    ProviderTask<std::string> get_object(std::string_view name) const override;
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override;
    ProviderTask<void> put_manifest(std::string_view data) const override;
    // Writes and flushes its file beside `ready`.
    ProviderTask<void> put_manifest_after(std::string_view data,
                                          const std::function<Status()>& ready) const override;
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override;
    ProviderTask<void> delete_blob(std::string_view name) const override;
    // Compares the manifest with `data` as it reads it, without holding or hashing it.
    ProviderTask<bool> holds_manifest(std::string_view data) const override;

  private:
    Status check_root() const;
    Result<std::vector<RemoteEntry>> list_now(const ListQuery& query) const;
    Result<bool> has_manifest_now() const;
    Result<std::string> get_now(std::string_view name) const;
    Status put_blob_now(std::string_view name, std::string_view data) const;
    Status put_manifest_now(std::string_view data,
                            const std::function<Status()>* ready = nullptr) const;
    Status flush_blobs(const std::filesystem::path& store) const;
    Result<std::vector<RemoteBlob>> list_blobs_now() const;
    Status delete_blob_now(std::string_view name) const;
    Result<bool> holds_manifest_now(std::string_view data) const;

    std::filesystem::path root_;
    ManifestLockTiming lock_timing_;
    // The names of the blobs written (or kept) since the last flush before a manifest write:
    // names, not paths, for a pass that stores 50,000 of them.
    void note_unflushed(std::string_view blob) const;
    mutable std::mutex unflushed_mutex_;
    mutable std::vector<std::string> unflushed_;
    // The shard folders of the blob store this object made or found.
    mutable std::mutex shards_mutex_;
    mutable std::set<std::string> made_shards_;
    // The digest of what this object last read or wrote of the manifest; absent: it expects
    // none. A digest rather than the text: 20 MB at 50,000 notes, held through every pass.
    mutable std::mutex manifest_mutex_;
    mutable std::optional<Sha256> manifest_state_;
};

}  // namespace korvane::sync
