#include "sync/providers/webdav/webdav_provider.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "base/digest.hpp"
#include "base/text/percent.hpp"
#include "notes/read_write.hpp"
#include "os/credentials.hpp"
#include "sync/providers/webdav/address.hpp"
#include "sync/providers/webdav/stale_locks.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kRootFolder = "Korvane";
constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kBlobsFolder = "blobs";

std::mutex& test_ca_mutex() {
    static std::mutex m;
    return m;
}
std::string& test_ca_file() {
    static std::string path;
    return path;
}
WebdavTimeouts& timeouts() {
    static WebdavTimeouts t;
    return t;
}

std::string prefix_of(std::string_view name) {
    if (name.size() >= 2 &&
        (name.size() == 2 || (static_cast<unsigned char>(name[2]) & 0xC0) != 0x80))
        return std::string(name.substr(0, 2));
    return "xx";
}

// The ETag as received, quotes and a weak prefix included, when it is all visible ASCII.
std::optional<std::string> usable_etag(const net::HttpResponse& response) {
    auto etag = response.header("ETag");
    if (!etag) return std::nullopt;
    for (char c : *etag) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
    }
    return std::string(*etag);
}

// A weak tag (W/"...") never matches in If-Match (RFC 9110 compares strongly there); Apache
// gives one for about a second after each write.
bool is_weak(std::string_view etag) {
    return etag.starts_with("W/");
}

// A content hash: 64 lower-case hexadecimal digits.
bool is_blob_name(std::string_view name) {
    return name.size() == 64 && std::ranges::all_of(name, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool passes(const ListQuery& query, const DavEntry& entry) {
    return !query.since || !entry.modified_ms || *entry.modified_ms > *query.since;
}

CoreError not_found(std::string_view name) {
    return CoreError{ErrorKind::NotFound, "Blob not found: " + std::string(name), 0};
}

CoreError blob_too_large(std::string_view url) {
    return CoreError{ErrorKind::TooLarge,
                     "the blob " + redact_url_credentials(url) +
                         " is larger than 8,388,608 bytes, the largest note that syncs",
                     0};
}

CoreError manifest_too_large(std::string_view url) {
    return CoreError{ErrorKind::TooLarge,
                     "the manifest " + redact_url_credentials(url) +
                         " is larger than 134,217,728 bytes, the largest manifest Korvane reads",
                     0};
}

CoreError changed_first(std::string_view url) {
    return CoreError{ErrorKind::PreconditionFailed,
                     "PUT " + redact_url_credentials(url) +
                         " failed precondition: remote manifest was modified concurrently",
                     0};
}

}  // namespace

WebdavProvider::WebdavProvider(std::string base_url, std::string username, net::HttpClient client)
    : connection_{std::move(base_url), std::move(client), {}, {}, {}, {}},
      username_(std::move(username)) {}

WebdavProvider::~WebdavProvider() {
    if (early_probe_.joinable()) early_probe_.join();
}

std::string WebdavProvider::root_url() const {
    return connection_.base_url + "/" + percent_encode_component(kRootFolder);
}
std::string WebdavProvider::root_collection() const {
    return root_url() + "/";
}
std::string WebdavProvider::manifest_url() const {
    return root_url() + "/" + percent_encode_component(kManifestFile);
}
std::string WebdavProvider::blob_url(std::string_view name) const {
    return root_url() + "/" + percent_encode_component(kBlobsFolder) + "/" +
           percent_encode_component(prefix_of(name)) + "/" + percent_encode_component(name);
}

std::optional<ManifestState> WebdavProvider::manifest_state() const {
    std::lock_guard lock(manifest_mutex_);
    return manifest_state_;
}
void WebdavProvider::set_manifest_state(std::optional<ManifestState> state) const {
    std::lock_guard lock(manifest_mutex_);
    manifest_state_ = std::move(state);
}

ProviderTask<std::vector<RemoteEntry>> WebdavProvider::list_objects(const ListQuery& query) const {
    return ProviderTask<std::vector<RemoteEntry>>([this, query] { return list_now(query); });
}
ProviderTask<std::string> WebdavProvider::get_object(std::string_view name) const {
    return ProviderTask<std::string>([this, name = std::string(name)] { return get_now(name); });
}
ProviderTask<void> WebdavProvider::put_blob(std::string_view name, std::string_view data) const {
    return ProviderTask<void>([this, name = std::string(name), data = std::string(data)] {
        return put_blob_now(name, data);
    });
}
ProviderTask<void> WebdavProvider::put_manifest(std::string_view data) const {
    return ProviderTask<void>([this, data = std::string(data)] { return put_manifest_now(data); });
}
ProviderTask<bool> WebdavProvider::has_manifest() const {
    return ProviderTask<bool>([this] { return has_manifest_now(); });
}
ProviderTask<void> WebdavProvider::test_connection() const {
    return ProviderTask<void>([this] { return test_connection_now(); });
}
ProviderTask<std::vector<RemoteBlob>> WebdavProvider::list_blobs() const {
    return ProviderTask<std::vector<RemoteBlob>>([this] { return list_blobs_now(); });
}
ProviderTask<void> WebdavProvider::delete_blob(std::string_view name) const {
    return ProviderTask<void>([this, name = std::string(name)] { return delete_blob_now(name); });
}

Result<std::vector<RemoteEntry>> WebdavProvider::list_now(const ListQuery& query) const {
    std::vector<RemoteEntry> out;
    const std::vector<DavEntry> root = TRY(webdav_propfind(connection_, root_collection()));
    bool manifest_seen = false;
    for (const DavEntry& entry : root) {
        if (entry.is_collection || entry.name != kManifestFile) continue;
        manifest_seen = true;
        if (passes(query, entry)) out.push_back({std::string(kManifestFile), std::nullopt});
    }
    if (!manifest_seen) set_manifest_state(std::nullopt);

    const std::string blobs = root_collection() + std::string(kBlobsFolder) + "/";
    const std::vector<DavEntry> prefixes = TRY(webdav_propfind(connection_, blobs));
    for (const DavEntry& prefix : prefixes) {
        if (!prefix.is_collection || prefix.name == kBlobsFolder) continue;
        const std::vector<DavEntry> listed =
            TRY(webdav_propfind(connection_, blobs + percent_encode_component(prefix.name) + "/"));
        for (const DavEntry& entry : listed) {
            if (entry.is_collection || entry.name.empty() || !passes(query, entry)) continue;
            out.push_back({"blobs/" + prefix.name + "/" + entry.name, entry.name});
        }
    }
    return out;
}

Result<std::string> WebdavProvider::get_now(const std::string& name) const {
    const bool is_manifest = name == kManifestObject;
    const std::string url = is_manifest ? manifest_url() : blob_url(name);
    auto sent = webdav_send(connection_, "GET", url, {}, std::nullopt,
                            {is_manifest ? kWebdavMaxManifestBytes : kWebdavMaxBlobBytes, {}, {}});
    if (!sent && sent.error().kind == ErrorKind::TooLarge)
        return std::unexpected(is_manifest ? manifest_too_large(url) : blob_too_large(url));
    net::HttpResponse response = TRY(std::move(sent));
    if (response.status == 404 || response.status == 410) {
        if (is_manifest) set_manifest_state(std::nullopt);
        return std::unexpected(not_found(name));
    }
    if (!response.ok())
        return std::unexpected(webdav_status_error("GET", url, response.status, &response.headers));
    if (is_manifest)
        set_manifest_state(ManifestState{sha256(response.body), usable_etag(response)});
    return std::move(response.body);
}

// A pass that stores blobs writes the manifest once they are all stored, and that write first
// needs the probe of the location (write_guard.hpp). Started with the first blob stored, when
// the location's folder is there, the probe runs beside the uploads instead of after them; its
// outcome is remembered for the write, and one that failed is made again there.
void WebdavProvider::probe_write_guard_early() const {
    std::call_once(early_probe_once_, [this] {
        early_probe_ = std::thread([this] {
            try {
                (void)webdav_write_guard(connection_, root_collection());
            } catch (...) {
                // The write probes again and meets the failure itself.
            }
        });
    });
}

Status WebdavProvider::put_blob_now(const std::string& name, const std::string& data) const {
    const std::string url = blob_url(name);
    TRY(webdav_mkcol(connection_, url));
    net::HttpResponse response =
        TRY(webdav_send(connection_, "PUT", url, {{"If-None-Match", "*"}}, data));
    if (response.ok()) {
        probe_write_guard_early();
        return {};
    }
    if (response.status != 412)
        return std::unexpected(webdav_status_error("PUT", url, response.status, &response.headers));
    // A blob of that name is there already. Its name is the hash of its content, so it is the
    // same blob unless it was damaged or cut short: then it is replaced.
    // One larger than any note is damaged too, and is not read whole.
    auto existing = webdav_send(connection_, "GET", url, {}, std::nullopt,
                                {kWebdavMaxBlobBytes, std::nullopt, {}});
    if (!existing && existing.error().kind != ErrorKind::TooLarge)
        return std::unexpected(existing.error());
    if (existing && existing->ok() &&
        (existing->body == data || notes::content_hash(existing->body) == name))
        return {};
    response = TRY(webdav_send(connection_, "PUT", url, {}, data));
    if (!response.ok())
        return std::unexpected(webdav_status_error("PUT", url, response.status, &response.headers));
    return {};
}

Result<WebdavWriteGuard> WebdavProvider::write_guard() const {
    TRY(webdav_mkcol(connection_, manifest_url()));
    return webdav_write_guard(connection_, root_collection());
}

Status WebdavProvider::put_manifest_now(const std::string& data) const {
    TRY(webdav_mkcol(connection_, manifest_url()));
    const WebdavWriteGuard guard = TRY(webdav_write_guard(connection_, root_collection()));
    if (guard.lock() == WebdavLockKind::None) return write_manifest_checked(data, guard, nullptr);
    const std::optional<WebdavManifestLock> lock =
        TRY(WebdavManifestLock::acquire(connection_, root_collection(), guard.lock()));
    if (lock) return write_manifest_checked(data, guard, &*lock);
    // The lock in the way has stood longer than any sync of ours holds one: the write goes on
    // as where no lock works, and the pass's read-back keeps what two devices wrote at once.
    TRY(write_manifest_checked(data, guard, nullptr));
    if (first_notice_of_standing_lock(WebdavManifestLock::lock_file(root_collection()))) {
        std::lock_guard hold(manifest_mutex_);
        notices_.emplace_back(kWebdavStandingLockNotice);
    }
    return {};
}

std::vector<std::string> WebdavProvider::take_notices() const {
    std::lock_guard lock(manifest_mutex_);
    return std::exchange(notices_, {});
}

// The check that the server still holds what this object last saw, and the write, under `lock`
// when there is one: every device takes the same lock, so nothing lands between the two.
Status WebdavProvider::write_manifest_checked(const std::string& data,
                                              const WebdavWriteGuard& guard,
                                              const WebdavManifestLock* lock) const {
    const std::string url = manifest_url();
    // Every request under the lock stops once the lock lapses; while it is renewed, a slow
    // upload may take as long as it needs.
    auto limits = [&](std::size_t max_body) -> Result<WebdavLimits> {
        if (!lock) return WebdavLimits{max_body, std::nullopt, {}};
        if (lock->lapsed())
            return fail(ErrorKind::PreconditionFailed,
                        "Writing the WebDAV manifest took longer than its lock lasts");
        return WebdavLimits{max_body, std::nullopt, [lock] { return lock->lapsed(); }};
    };
    auto put = [&](std::vector<net::HttpHeader> conditions) -> Result<net::HttpResponse> {
        conditions.insert(conditions.begin(), {"Content-Type", "application/json"});
        return webdav_send(connection_, "PUT", url, std::move(conditions), data,
                           TRY(limits(kWebdavAnswerLimit)));
    };
    auto done = [&](const net::HttpResponse& response) -> Status {
        if (!response.ok())
            return std::unexpected(
                webdav_status_error("PUT", url, response.status, &response.headers));
        set_manifest_state(ManifestState{sha256(data), usable_etag(response)});
        return {};
    };

    const std::optional<ManifestState> seen = manifest_state();
    if (!seen) {
        // Create only. Where the server ignores If-None-Match, a look under the lock does.
        if (!guard.if_none_match) {
            const net::HttpResponse there = TRY(
                webdav_send(connection_, "PROPFIND", url,
                            {{"depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                            std::string(kPropfindBody), TRY(limits(kWebdavAnswerLimit))));
            if (there.ok()) return std::unexpected(changed_first(url));
            if (there.status != 404 && there.status != 410)
                return std::unexpected(
                    webdav_status_error("PROPFIND", url, there.status, &there.headers));
        }
        return done(TRY(put({{"If-None-Match", "*"}})));
    }
    // The tag exactly as received. A weak one never matches a careful server: a PUT naming it
    // would carry the whole manifest only to be refused, so the bytes decide at once, as they
    // do where no tag was given.
    if (seen->etag && guard.if_match && !is_weak(*seen->etag))
        return done(TRY(put({{"If-Match", *seen->etag}})));
    auto current = webdav_send(connection_, "GET", url, {}, std::nullopt,
                               TRY(limits(kWebdavMaxManifestBytes)));
    if (!current && current.error().kind == ErrorKind::TooLarge)
        return std::unexpected(manifest_too_large(url));
    const net::HttpResponse read = TRY(std::move(current));
    if (!read.ok())
        return fail(ErrorKind::PreconditionFailed,
                    "The WebDAV manifest changed or disappeared since it was read");
    if (sha256(read.body) != seen->digest)
        return fail(ErrorKind::PreconditionFailed,
                    "Another device updated the WebDAV manifest first");
    // The bytes are what this object saw. A strong tag of that read still guards against a
    // writer that takes no lock; a weak one could only fail (Apache's tag is weak for a second
    // after each write, so devices that sync together without a lock would fail every rerun),
    // and the lock, or else the pass's read-back, guards.
    std::vector<net::HttpHeader> conditions;
    if (guard.if_match)
        if (auto tag = usable_etag(read); tag && !is_weak(*tag))
            conditions.push_back({"If-Match", *tag});
    return done(TRY(put(std::move(conditions))));
}

Result<bool> WebdavProvider::has_manifest_now() const {
    const std::string url = manifest_url();
    net::HttpResponse response = TRY(webdav_propfind_request(connection_, url, "0"));
    if (response.status == 404 || response.status == 410) {
        set_manifest_state(std::nullopt);
        return false;
    }
    if (response.ok()) return true;
    return std::unexpected(
        webdav_status_error("PROPFIND", url, response.status, &response.headers));
}

Status WebdavProvider::test_connection_now() const {
    const std::string url = collection_url(connection_.base_url);
    net::HttpResponse response = TRY(webdav_propfind_request(connection_, url, "0"));
    if (response.status == 404)
        return fail(ErrorKind::NotFound,
                    "That folder was not found on the server. Check the address and the folder "
                    "name.");
    if (!response.ok())
        return std::unexpected(
            webdav_status_error("PROPFIND", url, response.status, &response.headers));
    TRY(list_now(ListQuery{}));
    return {};
}

Result<std::vector<RemoteBlob>> WebdavProvider::list_blobs_now() const {
    std::vector<RemoteBlob> out;
    const std::string blobs = root_collection() + std::string(kBlobsFolder) + "/";
    const std::vector<DavEntry> prefixes = TRY(webdav_propfind(connection_, blobs));
    for (const DavEntry& prefix : prefixes) {
        if (!prefix.is_collection || prefix.name == kBlobsFolder) continue;
        const std::vector<DavEntry> listed =
            TRY(webdav_propfind(connection_, blobs + percent_encode_component(prefix.name) + "/",
                                kPropfindWithSizeBody));
        for (const DavEntry& entry : listed) {
            // Only what this store itself names a blob, so that the clean-up, which deletes what
            // it lists, never touches a file someone else put there.
            if (entry.is_collection || !is_blob_name(entry.name) ||
                !entry.name.starts_with(prefix.name))
                continue;
            out.push_back({entry.name, entry.size.value_or(0), entry.modified_ms.value_or(0)});
        }
    }
    return out;
}

Status WebdavProvider::delete_blob_now(const std::string& name) const {
    const std::string url = blob_url(name);
    net::HttpResponse response = TRY(webdav_send(connection_, "DELETE", url));
    // Already gone is what was asked for.
    if (response.ok() || response.status == 404 || response.status == 410) return {};
    return std::unexpected(webdav_status_error("DELETE", url, response.status, &response.headers));
}

Result<std::optional<WebdavCredentials>> read_webdav_login(std::string_view identifier,
                                                           std::string_view username) {
    auto password = TRY(os::credential_read(os::CredentialKind::Webdav, identifier));
    if (!password) return std::optional<WebdavCredentials>();
    return std::optional<WebdavCredentials>(
        WebdavCredentials{std::string(username), std::move(*password)});
}

Result<std::unique_ptr<WebdavProvider>> open_webdav_provider(std::string url,
                                                             std::string username) {
    const std::string normalized = normalize_webdav_url(url);
    auto credentials = TRY(read_webdav_login(normalized, username));
    if (!credentials)
        return fail(ErrorKind::Sync, "No stored password for " +
                                         redact_url_credentials(normalized) +
                                         ". Add an app password in Settings \u2192 Sync.");
    return validate_webdav_target(std::move(url), std::move(username), std::move(*credentials));
}

std::string basic_authorization(const WebdavCredentials& credentials) {
    std::string plain = credentials.username + ":" + credentials.password;
    std::string encoded(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);  // the terminating zero
    sodium_memzero(plain.data(), plain.size());
    return "Basic " + encoded;
}

Result<std::unique_ptr<WebdavProvider>> validate_webdav_target(std::string url,
                                                               std::string username,
                                                               WebdavCredentials credentials) {
    TRY(check_webdav_address(url));
    net::HttpClientOptions options;
    options.default_headers.push_back({"Authorization", basic_authorization(credentials), true});
    options.user_agent = "Korvane/" KORVANE_VERSION;
    options.total_timeout = std::chrono::seconds(300);
    {
        std::lock_guard lock(test_ca_mutex());
        options.ca_file = test_ca_file();
        options.connect_timeout = timeouts().connect;
        options.no_data_timeout = timeouts().silence;
    }
    sodium_memzero(credentials.password.data(), credentials.password.size());
    return std::make_unique<WebdavProvider>(normalize_webdav_url(url), std::move(username),
                                            net::HttpClient(std::move(options)));
}

void set_webdav_timeouts_for_testing(WebdavTimeouts value) {
    std::lock_guard lock(test_ca_mutex());
    timeouts() = value;
}

void set_webdav_test_ca_file_for_testing(std::string pem_path) {
    std::lock_guard lock(test_ca_mutex());
    test_ca_file() = std::move(pem_path);
}

}  // namespace korvane::sync
