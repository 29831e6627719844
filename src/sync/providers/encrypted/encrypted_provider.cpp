/*
 * Puts an encrypting layer between the sync engine and a cloud store: the manifest and blobs are
 * sealed before upload and opened and checked after download. Blobs are stored under a keyed name
 * derived from their content hash. Reading the manifest sets the state other calls rely on: the
 * highest sequence number seen, the blob names in use and the manifest's etag. Writing continues
 * the sequence and passes the etag to the store, list_blobs needs the names, and delete_blob needs
 * the etag. The number is atomic, and the names and etag have a mutex each.
 */
#include "sync/providers/encrypted/encrypted_provider.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "base/json/json.hpp"
#include "cloud/envelope.hpp"
#include "sync/engine/manifest.hpp"

namespace korvane::sync {
namespace {

// Accepts digits with at most one leading plus, which from_chars would refuse by itself: "+12"
// gives 12, while "12x", "-1", an empty text and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_seq_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A missing or unsuitable sequence number counts as 0, so such a manifest passes the rollback
// check only while the highest number seen is also 0.
std::uint64_t seq_of(const json::Value& value) {
    const json::Value* seq = value.find("seq");
    if (seq == nullptr) return 0;
    const auto* n = seq->get<std::uint64_t>();
    return n ? *n : 0;
}

template <class T, class F>
ProviderTask<T> task(F&& body) {
    return ProviderTask<T>(typename ProviderTask<T>::Body(std::forward<F>(body)));
}

}  // namespace

// seq_key_ is built from the member vault_id_ because the parameter has been moved from by then,
// so vault_id_ must be declared before seq_key_ in the class. The generation in the key gives each
// generation of a vault a sequence of its own.
EncryptedProvider::EncryptedProvider(std::shared_ptr<cloud::CloudStore> store,
                                     cloud::CredentialStore& secrets, std::string vault_id,
                                     std::uint64_t generation, cloud::VaultSubkeys keys)
    : store_(std::move(store)),
      secrets_(secrets),
      vault_id_(std::move(vault_id)),
      generation_(generation),
      seq_key_(fmt::format("manifest_seq:{}:{}", vault_id_, generation)),
      keys_(std::move(keys)) {
    highest_seq_.store(read_manifest_seq());
}

// Takes the larger of the number in memory and the stored one, so progress saved through another
// provider with the same key counts too. If the store cannot be read or its text does not parse,
// the number in memory is used.
std::uint64_t EncryptedProvider::read_manifest_seq() const {
    const std::uint64_t known = highest_seq_.load();
    auto stored = secrets_.read(cloud::kPinsKind, seq_key_);
    if (!stored || !*stored) return known;
    const auto n = parse_seq_text(**stored);
    return n ? std::max(known, *n) : known;
}

void EncryptedProvider::raise_manifest_seq(std::uint64_t seq) const {
    std::uint64_t current = highest_seq_.load();
    // A failed exchange reloads current, so the loop ends once the value is at least seq and never
    // lowers it. If current is 5 and seq is 7 but another thread sets 9 first, the retry sees 9
    // and stops.
    while (current < seq && !highest_seq_.compare_exchange_weak(current, seq)) {
    }
    (void)secrets_.write(cloud::kPinsKind, seq_key_, std::to_string(seq));
}

// The same hash and key always give the same name. That is how read_blob finds what put_blob
// wrote, and how manifest hashes can be compared with the names list_blobs receives.
std::string EncryptedProvider::remote_name(std::string_view content_hash) const {
    return cloud::hmac_sha256(keys_.name_key, content_hash);
}

// The query is ignored and the manifest is the one object reported, or nothing when the store has
// none.
ProviderTask<std::vector<RemoteEntry>> EncryptedProvider::list_objects(const ListQuery&) const {
    return task<std::vector<RemoteEntry>>([this]() -> Result<std::vector<RemoteEntry>> {
        auto etag = TRY(store_->head_manifest());
        if (!etag) return std::vector<RemoteEntry>{};
        return std::vector<RemoteEntry>{RemoteEntry{std::string(kManifestObject), std::nullopt}};
    });
}

Result<std::string> EncryptedProvider::read_manifest() const {
    auto download = TRY(store_->get_manifest());
    if (!download) return fail(ErrorKind::NotFound, "Manifest not found on remote");
    std::string text = TRY(
        cloud::open_manifest_envelope(keys_.manifest_key, vault_id_, generation_, download->body));
    auto value = json::parse(text);
    if (!value)
        return fail(ErrorKind::Encoding, "Manifest JSON parse error: " + value.error().text());
    const std::uint64_t highest = read_manifest_seq();
    const std::uint64_t remote = seq_of(*value);
    // Checked before any state changes, so a refused manifest leaves the number, names and etag as
    // they were. With 7 as the highest seen, 6 is refused, 7 is accepted again and 8 becomes the
    // new highest.
    if (remote < highest)
        return fail(
            ErrorKind::ManifestRollback,
            fmt::format("Manifest sequence rollback detected: remote seq {} < highest seen {}",
                        remote, highest));
    raise_manifest_seq(remote);
    std::optional<std::set<std::string>> names;
    // Only a text that reads as a manifest names the blobs that clean-up must keep.
    if (auto manifest = deserialize_manifest_value(*value)) {
        names.emplace();
        for (const auto& [_, resource] : manifest->resources)
            names->insert(remote_name(resource.hash));
    }
    {
        std::lock_guard lock(names_mu_);
        referenced_names_ = std::move(names);
    }
    {
        std::lock_guard lock(etag_mu_);
        manifest_etag_ = download->etag;
    }
    return text;
}

Result<std::string> EncryptedProvider::read_blob(const std::string& hash) const {
    // The remote name goes into opening the envelope as well as into the lookup, so it must be
    // derived just as put_blob derives it. The hash check afterwards covers the decrypted content.
    const std::string name = remote_name(hash);
    const std::string body = TRY(store_->get_blob(name));
    std::string plain = TRY(cloud::open_blob_envelope(keys_.blob_key, name, body));
    const std::string got = cloud::blob_content_hash(plain);
    if (got != hash)
        return fail(ErrorKind::DecryptFailed,
                    fmt::format("Downloaded blob hash mismatch: expected {}, got {}", hash, got));
    return plain;
}

ProviderTask<std::string> EncryptedProvider::get_object(std::string_view name) const {
    return task<std::string>([this, name = std::string(name)]() -> Result<std::string> {
        // Any name other than the manifest's is taken to be a content hash, not a remote name.
        if (name == kManifestObject) return read_manifest();
        return read_blob(name);
    });
}

ProviderTask<void> EncryptedProvider::put_blob(std::string_view hash, std::string_view data) const {
    // The hash is copied but data is captured as a view, so the caller must keep the bytes alive
    // until the task has run. A mismatch is refused before upload because read_blob would reject
    // such content later.
    return task<void>([this, hash = std::string(hash), data]() -> Status {
        const std::string got = cloud::blob_content_hash(data);
        if (got != hash)
            return fail(
                ErrorKind::Sync,
                fmt::format("sync: blob upload hash mismatch (expected {}, got {})", hash, got));
        const std::string name = remote_name(hash);
        const std::string sealed = TRY(cloud::seal_blob_envelope(keys_.blob_key, name, data));
        return store_->put_blob(name, sealed);
    });
}

Status EncryptedProvider::write_manifest(const std::string& data) const {
    auto value = json::parse(data);
    if (!value)
        return fail(ErrorKind::Encoding, "Manifest JSON parse error: " + value.error().text());
    const std::uint64_t highest = read_manifest_seq();
    std::uint64_t seq = highest + 1;
    if (auto* object = value->get<json::Object>()) {
        // The new number is one above the larger of the highest seen and the manifest's own. With
        // 7 seen, an own number of 9 gives 10, while 5 or none gives 8.
        std::uint64_t base = highest;
        if (const json::Value* own = value->find("seq"))
            if (const auto* n = own->get<std::uint64_t>(); n && *n > highest) base = *n;
        seq = base + 1;
        // Removes every existing "seq", duplicates included, so the sealed text has exactly one.
        std::erase_if(*object, [](const json::Member& m) { return m.first == "seq"; });
        object->emplace_back("seq", json::Value(seq));
        json::sort_members(*value);
    }
    const std::string compact = json::to_string(*value);
    const std::string sealed =
        TRY(cloud::seal_manifest_envelope(keys_.manifest_key, vault_id_, generation_, compact));
    // Copied under the lock and used after it is released, so the upload does not block other
    // users of the etag. It is empty until this provider has read or written a manifest.
    std::optional<std::string> etag;
    {
        std::lock_guard lock(etag_mu_);
        etag = manifest_etag_;
    }
    const std::string next = TRY(store_->put_manifest(sealed, etag));
    {
        std::lock_guard lock(etag_mu_);
        // Keeping the returned etag lets the next write or delete refer to this manifest without
        // reading it again.
        manifest_etag_ = next;
    }
    // Raised only after the upload succeeded, so a failed write does not use up a number.
    raise_manifest_seq(seq);
    return {};
}

ProviderTask<void> EncryptedProvider::put_manifest(std::string_view data) const {
    return task<void>(
        [this, data = std::string(data)]() -> Status { return write_manifest(data); });
}

ProviderTask<std::optional<StorageUsage>> EncryptedProvider::storage_usage() const {
    return task<std::optional<StorageUsage>>([this]() -> Result<std::optional<StorageUsage>> {
        auto usage = TRY(store_->storage_usage());
        // An allocation of 0 is reported as no figure at all instead of as a full or empty quota.
        if (!usage || usage->allocated == 0) return std::optional<StorageUsage>{};
        return std::optional<StorageUsage>(StorageUsage{usage->used, usage->allocated});
    });
}

ProviderTask<std::vector<RemoteBlob>> EncryptedProvider::list_blobs() const {
    return task<std::vector<RemoteBlob>>([this]() -> Result<std::vector<RemoteBlob>> {
        std::optional<std::set<std::string>> referenced;
        {
            std::lock_guard lock(names_mu_);
            referenced = referenced_names_;
        }
        // Without the names from a readable manifest, every blob would look unreferenced and open
        // to deletion, so nothing is listed.
        if (!referenced) return std::vector<RemoteBlob>{};
        const auto items = TRY(store_->list_blobs());
        std::vector<RemoteBlob> out;
        // The range in which multiplying by 1000 cannot overflow. Times outside it are clamped to
        // the 64-bit limits, and a time of 5 becomes 5000.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000;
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / 1000;
        for (const cloud::BlobItem& item : items) {
            // A name this client could not have written is never offered for deletion.
            if (!cloud::is_remote_blob_name(item.name) || referenced->contains(item.name)) continue;
            const std::int64_t ms =
                item.last_put_at > kMax   ? std::numeric_limits<std::int64_t>::max()
                : item.last_put_at < kMin ? std::numeric_limits<std::int64_t>::min()
                                          : item.last_put_at * 1000;
            out.push_back(RemoteBlob{item.name, item.size, ms});
        }
        return out;
    });
}

ProviderTask<void> EncryptedProvider::delete_blob(std::string_view name) const {
    return task<void>([this, name = std::string(name)]() -> Status {
        std::optional<std::string> etag;
        {
            std::lock_guard lock(etag_mu_);
            etag = manifest_etag_;
        }
        // The etag goes along with the delete, so the store is told which manifest the decision
        // was based on. Without one there is no such basis and the call fails before reaching the
        // store.
        if (!etag)
            return fail(ErrorKind::Sync, "Cannot clean up before the manifest has been read");
        return store_->delete_blob(name, *etag);
    });
}

ProviderTask<void> EncryptedProvider::blobs_exist(const std::vector<std::string>& hashes) const {
    // The list is captured by reference and must outlive the task. An empty list succeeds without
    // asking the store.
    return task<void>([this, &hashes]() -> Status {
        if (hashes.empty()) return {};
        std::vector<std::string> names;
        names.reserve(hashes.size());
        for (const std::string& h : hashes) names.push_back(remote_name(h));
        TRY(store_->blobs_exist(names));
        return {};
    });
}

std::unique_ptr<EncryptedProvider> new_encrypted_provider(const cloud::ApiClient& client,
                                                          cloud::CredentialStore& secrets,
                                                          std::string vault_id,
                                                          std::uint64_t generation,
                                                          cloud::VaultSubkeys keys) {
    // The same generation goes to the store and to the provider, whose manifest envelopes and
    // sequence key depend on it.
    return std::make_unique<EncryptedProvider>(cloud::new_cloud_store(client, generation), secrets,
                                               std::move(vault_id), generation, std::move(keys));
}

}  // namespace korvane::sync
