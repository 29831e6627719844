// The storage calls of the cloud vault: the manifest with its ETag, blobs under their keyed
// names, the listing, the existence question and the storage figures. They move sealed bytes
// only; the encrypted provider is their one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "cloud/api.hpp"

namespace korvane::cloud {

struct BlobItem {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t last_put_at = 0;  // seconds since the Unix epoch
    friend bool operator==(const BlobItem&, const BlobItem&) = default;
};

struct CloudUsage {
    std::uint64_t used = 0;
    std::uint64_t allocated = 0;
};

struct ManifestDownload {
    std::string etag;
    std::string body;
};

class CloudStore {
  public:
    virtual ~CloudStore() = default;
    virtual Result<std::optional<std::string>> head_manifest() = 0;
    virtual Result<std::optional<ManifestDownload>> get_manifest() = 0;
    // With no expected ETag (or "*") only creates; otherwise replaces only that version.
    virtual Result<std::string> put_manifest(std::string_view body,
                                             const std::optional<std::string>& expected_etag) = 0;
    virtual Result<std::string> get_blob(std::string_view name) = 0;
    virtual Status put_blob(std::string_view name, std::string_view body) = 0;
    virtual Result<std::vector<std::string>> blobs_exist(const std::vector<std::string>& names) = 0;
    virtual Result<std::vector<BlobItem>> list_blobs() = 0;
    virtual Status delete_blob(std::string_view name, std::string_view expected_manifest_etag) = 0;
    virtual Result<std::optional<CloudUsage>> storage_usage() = 0;
};

// The storage calls over Korvane Cloud for one vault key generation, sent as
// `X-Vault-Generation` with every call but the storage figures.
std::shared_ptr<CloudStore> new_cloud_store(ApiClient client, std::uint64_t generation);

// Reply caps: a sealed blob of the largest note the engine syncs, and a manifest whose
// inflated text may reach its own cap, each with room to spare.
inline constexpr std::size_t kBlobReplyLimit = std::size_t{16} << 20;
inline constexpr std::size_t kManifestReplyLimit = std::size_t{129} << 20;
// A listing ends after this many pages, or when the service repeats a cursor.
inline constexpr std::size_t kMaxListPages = 10'000;

// The manifest version tag of a reply's ETag header: quotes stripped at both ends, empty when
// absent or not visible ASCII.
std::string read_etag(const std::optional<std::string_view>& header);
// 60 s plus one second per full 32 KiB of body, at most 900 s.
std::uint32_t upload_timeout_secs(std::size_t body_size);
// Whether a listed name is one this client could have written: 64 lower-case hex digits.
bool is_remote_blob_name(std::string_view name);

}  // namespace korvane::cloud
