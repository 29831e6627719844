/*
 * Stores a vault's manifest and blobs as files on Google Drive and carries out the provider calls
 * on them. The public methods copy their arguments into a task whose body is one of the *_now
 * functions; these get a token, resolve the folder, find the file by name and then act on its id.
 * Reading the manifest records its Drive version in the state the account's copies share, and
 * writing it succeeds over an existing file only while that version is still current. Blobs are
 * named by the hash of their content, so an existing one of the right size is not sent again.
 */
#include "sync/providers/gdrive/gdrive_provider.hpp"

#include <algorithm>

#include "base/json/json.hpp"
#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/gdrive/folders.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kManifestFile = "manifest.json";
// Replaces the client's limit of 45 seconds per request, which a large file on a slow line would
// exceed.
constexpr auto kDownloadLimit = std::chrono::seconds(900);
constexpr std::string_view kLostRace = "Another device updated the Google Drive manifest first";

// The blob listings name no parent folder, so unrelated files can come back as well. Only names of
// exactly 64 hex digits, in either case, are taken for blobs.
bool is_hex_name(std::string_view name) {
    return name.size() == 64 && std::ranges::all_of(name, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

const std::string* string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member ? member->get<std::string>() : nullptr;
}

// A missing or malformed time becomes 0, the earliest value list_now compares with.
std::int64_t modified_ms(const json::Value& item) {
    const std::string* text = string_member(item, "modifiedTime");
    if (text == nullptr) return 0;
    return rfc3339_to_millis(*text).value_or(0);
}

std::string metadata_json(std::string_view name, std::string_view parent) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("name");
    w.string(name);
    w.key("parents");
    w.begin_array();
    w.string(parent);
    w.end_array();
    w.end_object();
    return out;
}

Result<json::Value> get_json(const DriveAccount& account, const std::string& token, std::string url,
                             std::string_view context) {
    net::HttpRequest request;
    request.url = std::move(url);
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    if (!response.ok()) return fail(drive_error_from_response(response, context));
    return drive_read_json(response);
}

// Every page of a blob listing; `each` gets the elements of "files".
template <class Each>
Status for_each_page(const DriveAccount& account, const std::string& token,
                     const std::string& first_url, Each each) {
    std::optional<std::string> page_token;
    while (true) {
        std::string url = first_url;
        // Appended to the unchanged first URL, because Drive expects the same query with each page
        // token.
        if (page_token) url += "&pageToken=" + percent_encode_component(*page_token);
        const json::Value page =
            TRY(get_json(account, token, url, "Failed to list blobs from Google Drive"));
        if (const json::Value* files = page.find("files"))
            if (const json::Array* list = files->get<json::Array>())
                for (const json::Value& item : *list) each(item);
        // Only a missing or empty token ends the loop. A page without "files" does not, since a
        // later page may still hold some.
        const std::string* next = string_member(page, "nextPageToken");
        if (next == nullptr || next->empty()) return {};
        page_token = *next;
    }
}

// Leaves out folders, the manifest and trashed files, but does not tie the search to the "blobs"
// folder: one query covers all shards, and callers check the names with is_hex_name.
std::string blob_query() {
    return "mimeType != '" + std::string(kDriveFolderMime) + "' and name != '" +
           std::string(kManifestFile) + "' and trashed = false";
}

// The lock guards only this one value, not the whole read, compare and write of the manifest. None
// means that no manifest was there or that its version could not be read; put_manifest_now then
// refuses to replace an existing file.
void remember_version(const DriveAccount& account, std::optional<std::string> version) {
    std::lock_guard lock(account.shared->manifest_mutex);
    account.shared->manifest_version = std::move(version);
}

std::optional<std::string> remembered_version(const DriveAccount& account) {
    std::lock_guard lock(account.shared->manifest_mutex);
    return account.shared->manifest_version;
}

Result<std::vector<RemoteEntry>> list_now(const DriveAccount& account, const ListQuery& query) {
    const std::string token = TRY(refresh_google_token(account));
    // Creates the "Korvane" folder when there is none yet, so even a first listing can write to
    // the drive.
    const std::string root = TRY(drive_root_folder(account));
    std::vector<RemoteEntry> out;
    const std::string manifest_query = "name = '" + std::string(kManifestFile) + "' and '" +
                                       drive_query_escape(root) +
                                       "' in parents and trashed = false";
    const json::Value listed =
        TRY(get_json(account, token,
                     drive_files_query_url(account, manifest_query,
                                           "&spaces=drive&fields=files(id,name,modifiedTime)"),
                     "Failed to query Drive manifest"));
    if (const json::Value* files = listed.find("files"))
        if (const json::Array* list = files->get<json::Array>(); list && !list->empty()) {
            const std::int64_t modified = modified_ms(list->front());
            // Strictly later: with a `since` of 5000, a manifest changed at 5000 is left out and
            // one changed at 5001 is listed. Without `since` the comparison is with 0.
            if (modified > query.since.value_or(0))
                out.push_back({std::string(kManifestFile), std::nullopt});
        }

    std::string blobs = blob_query();
    if (query.since && *query.since > 0)
        if (auto since = drive_since_text(*query.since))
            blobs += " and modifiedTime > '" + *since + "'";
    TRY(for_each_page(
        account, token,
        drive_files_query_url(
            account, blobs,
            "&spaces=drive&pageSize=1000&fields=nextPageToken,files(id,name,modifiedTime)"),
        [&](const json::Value& item) {
            const std::string* name = string_member(item, "name");
            if (name == nullptr || !is_hex_name(*name)) return;
            // The path is rebuilt from the name and not read from Drive: a name that starts with
            // "ab" becomes "blobs/ab/" and the name.
            out.push_back({"blobs/" + blob_shard_name(*name) + "/" + *name, *name});
        }));
    return out;
}

// Lists the blobs with no time filter. Two files of the same name give two entries, as nothing is
// merged here.
Result<std::vector<RemoteBlob>> list_blobs_now(const DriveAccount& account) {
    const std::string token = TRY(refresh_google_token(account));
    std::vector<RemoteBlob> out;
    TRY(for_each_page(
        account, token,
        drive_files_query_url(
            account, blob_query(),
            "&spaces=drive&pageSize=1000&fields=nextPageToken,files(name,size,modifiedTime)"),
        [&](const json::Value& item) {
            const std::string* name = string_member(item, "name");
            if (name == nullptr || !is_hex_name(*name)) return;
            const std::string* size = string_member(item, "size");
            // Names are lowered so that both spellings of a hash give the same text. A size that
            // is missing or not decimal text is reported as 0.
            out.push_back({ascii_lower(*name), size ? parse_unsigned_text(*size).value_or(0) : 0,
                           modified_ms(item)});
        }));
    return out;
}

Result<std::string> download(const DriveAccount& account, const std::string& file_id,
                             const std::string& name) {
    const std::string token = TRY(refresh_google_token(account));
    net::HttpRequest request;
    request.url = account.api_url("/files/" + drive_id_segment(file_id) + "?alt=media");
    request.total_timeout = kDownloadLimit;
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    if (response.status == 404)
        return fail(ErrorKind::NotFound, "Blob not found on Google Drive: " + name);
    if (!response.ok())
        return fail(drive_error_from_response(response, "Failed to download blob " + name));
    return std::move(response.body);
}

Result<std::string> get_now(const DriveAccount& account, const std::string& name) {
    // The manifest sits directly in the root folder, while other names are looked up in their
    // shard folder, which is created if it does not exist.
    if (name == kManifestObject) {
        const std::string root = TRY(drive_root_folder(account));
        const auto found = TRY(drive_find_file_with_size(account, kManifestFile, root));
        if (!found) {
            // Forgets the earlier version, so that put_manifest_now may create a new manifest
            // after the caller has learned that there is none.
            remember_version(account, std::nullopt);
            return fail(ErrorKind::NotFound, "manifest.json not found on Google Drive");
        }
        // The version is read before the content. If another device writes in between, the older
        // version is remembered and the next write is refused. In the reverse order, old content
        // would be paired with the new version and the other device's change could be overwritten
        // unseen.
        remember_version(account, TRY(drive_read_file_version(account, found->id)));
        return download(account, found->id, name);
    }
    const std::string shard = TRY(drive_blobs_folder(account, blob_shard_name(name)));
    const auto found = TRY(drive_find_file_with_size(account, name, shard));
    if (!found) return fail(ErrorKind::NotFound, "Blob not found on Google Drive: " + name);
    return download(account, found->id, name);
}

Result<net::HttpResponse> upload(const DriveAccount& account, std::string method, std::string url,
                                 std::string content_type, std::string body,
                                 std::size_t data_length) {
    const std::string token = TRY(refresh_google_token(account));
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.push_back({"Content-Type", std::move(content_type), false});
    request.body = std::move(body);
    // The limit follows the size of the content, without the small multipart frame around it.
    request.total_timeout = upload_time_limit(data_length);
    return drive_send(account, std::move(request), token);
}

// Metadata and content travel in one request, so a file does not appear under its name without its
// bytes. `fields` is appended to the URL and is either empty or starts with "&".
Result<net::HttpResponse> upload_new_file(const DriveAccount& account, std::string_view name,
                                          std::string_view parent, std::string_view media_type,
                                          std::string_view data, std::string_view fields) {
    return upload(account, "POST",
                  account.upload_url("/files?uploadType=multipart" + std::string(fields)),
                  "multipart/related; boundary=" + std::string(kDriveBoundary),
                  drive_multipart_body(metadata_json(name, parent), media_type, data), data.size());
}

Status put_blob_now(const DriveAccount& account, const std::string& name, const std::string& data) {
    const std::string shard = TRY(drive_blobs_folder(account, blob_shard_name(name)));
    if (const auto found = TRY(drive_find_file_with_size(account, name, shard))) {
        // Same name and same size count as already stored, and nothing is sent.
        if (found->size == data.size()) return {};
        // A blob's name is the hash of its bytes, so a file of another size is damaged. It goes
        // before the new one is uploaded: a second file of the same name would be shadowed by
        // the older, damaged one at every later lookup.
        TRY(drive_delete_file(account, found->id));
    }
    net::HttpResponse response =
        TRY(upload_new_file(account, name, shard, "application/octet-stream", data, ""));
    if (!response.ok())
        return fail(drive_error_from_response(response, "Failed to upload blob for " + name));
    return {};
}

// The version Drive reports for the written file; an unreadable answer leaves none, so the next
// write needs a fresh read.
std::optional<std::string> written_version(const net::HttpResponse& response) {
    auto answer = drive_read_json(response);
    return answer ? json_version_text(*answer) : std::nullopt;
}

// Replaces, creates or refuses. It replaces when a manifest exists whose version is the one last
// remembered, creates when none exists and none was remembered, and refuses the rest with
// PreconditionFailed, so that the caller reads the manifest again first. For example, a remembered
// "41" against a current "42" is refused.
Status put_manifest_now(const DriveAccount& account, const std::string& data) {
    const std::string root = TRY(drive_root_folder(account));
    const auto existing = TRY(drive_find_file_with_size(account, kManifestFile, root));
    std::optional<std::string> current;
    if (existing) current = TRY(drive_read_file_version(account, existing->id));
    const std::optional<std::string> seen = remembered_version(account);

    // All three values must be there. Two missing versions do not count as equal, or an unreadable
    // version would let the write through.
    if (existing && seen && current && *seen == *current) {
        // Drive leaves the version out of its answer unless `fields` asks for it, and
        // written_version needs it.
        net::HttpResponse response =
            TRY(upload(account, "PATCH",
                       account.upload_url("/files/" + drive_id_segment(existing->id) +
                                          "?uploadType=media&fields=id,version"),
                       "application/json", data, data.size()));
        if (!response.ok())
            return fail(drive_error_from_response(response, "Failed to upload manifest data"));
        // Remembering the new version lets this device write again without a read in between.
        remember_version(account, written_version(response));
        return {};
    }
    // Covers a manifest that was never read or has changed since, and also one that was read and
    // is now gone: it is not silently created again.
    if (existing || seen) return fail(ErrorKind::PreconditionFailed, std::string(kLostRace));

    // Created with its content in one request, so no empty manifest can be left behind.
    net::HttpResponse response = TRY(upload_new_file(
        account, kManifestFile, root, "application/json", data, "&fields=id,version"));
    if (!response.ok())
        return fail(drive_error_from_response(response, "Failed to create manifest"));
    const json::Value answer = TRY(drive_read_json(response));
    const std::string* id = string_member(answer, "id");
    if (id == nullptr) return fail(ErrorKind::Sync, "No file ID returned for manifest");
    // Another device may have created its first manifest at the same moment: the oldest one is
    // what every lookup finds, so a newer one of ours would be lost without a word.
    const auto oldest = TRY(drive_find_file_with_size(account, kManifestFile, root));
    // If the search does not list a manifest yet, ours is kept. When another one wins, no version
    // is remembered, so the next write is refused until that manifest has been read.
    if (oldest && oldest->id != *id) {
        TRY(drive_delete_file(account, *id));
        return fail(ErrorKind::PreconditionFailed, std::string(kLostRace));
    }
    remember_version(account, json_version_text(answer));
    return {};
}

Result<std::optional<StorageUsage>> storage_now(const DriveAccount& account) {
    const std::string token = TRY(refresh_google_token(account));
    const json::Value answer =
        TRY(get_json(account, token, account.api_url("/about?fields=storageQuota"),
                     "Could not read Google Drive storage"));
    const json::Value* quota = answer.find("storageQuota");
    if (quota == nullptr || quota->get<json::Object>() == nullptr) return std::nullopt;
    const std::string* usage = string_member(*quota, "usage");
    const std::string* limit = string_member(*quota, "limit");
    // Drive sends no limit for an account with unlimited storage. That gives no usage at all and
    // not an error, and the same goes for unreadable numbers and a limit of 0.
    if (usage == nullptr || limit == nullptr) return std::nullopt;
    const auto used = parse_unsigned_text(*usage);
    const auto allocated = parse_unsigned_text(*limit);
    if (!used || !allocated || *allocated == 0) return std::nullopt;
    return StorageUsage{*used, *allocated};
}

Status delete_now(const DriveAccount& account, const std::string& name) {
    const std::string shard = TRY(drive_blobs_folder(account, blob_shard_name(name)));
    const auto found = TRY(drive_find_file_with_size(account, name, shard));
    // A blob that is not there counts as deleted, so a deletion can be repeated.
    if (!found) return {};
    return drive_delete_file(account, found->id);
}

}  // namespace

// The first two bytes pick the folder: "ab12" goes to "ab", and a one-letter name to "xx". Reads,
// writes and deletions all use this rule, so a change to it would leave stored blobs where no
// lookup finds them.
std::string blob_shard_name(std::string_view name) {
    if (name.size() < 2) return "xx";
    // A third byte of the form 10xxxxxx continues a UTF-8 character, so the cut after two bytes
    // would split it. "a" followed by "é" is the bytes 61 C3 A9; A9 is such a byte, and the name
    // goes to "xx".
    if (name.size() >= 3 && (static_cast<unsigned char>(name[2]) & 0xC0) == 0x80) return "xx";
    return std::string(name.substr(0, 2));
}

std::chrono::seconds upload_time_limit(std::size_t length) {
    // One minute plus a second for each full 32 KiB, at most 900 seconds. 10 MiB is 320 such
    // blocks and gets 380 seconds; from 27525120 bytes on, the cap of 840 extra seconds applies.
    return std::chrono::seconds(60 + std::min<std::size_t>(length / 32768, 840));
}

// Drive expects the JSON metadata as the first part and the content as the second. The empty line
// after each Content-Type ends that part's headers.
std::string drive_multipart_body(std::string_view metadata, std::string_view content_type,
                                 std::string_view data) {
    const std::string boundary(kDriveBoundary);
    std::string out;
    out.reserve(data.size() + metadata.size() + 200);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    out += metadata;
    out += "\r\n--" + boundary + "\r\n";
    out += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
    out += data;
    // The line break before the boundary belongs to the boundary, so the stored file does not gain
    // two bytes. The trailing "--" marks the end of the last part.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

std::optional<std::string> drive_since_text(std::int64_t since_ms) {
    auto at = from_unix_millis(since_ms);
    if (!at) return std::nullopt;
    return format_rfc3339(*at, UtcSuffix::PlusZero);
}

// The task captures `this`, so the provider must outlive it. The query is copied, because the
// reference may no longer be valid when the task runs.
ProviderTask<std::vector<RemoteEntry>> GoogleDriveProvider::list_objects(
    const ListQuery& query) const {
    return ProviderTask<std::vector<RemoteEntry>>(
        [this, query] { return list_now(account_, query); });
}
ProviderTask<std::string> GoogleDriveProvider::get_object(std::string_view name) const {
    return ProviderTask<std::string>(
        [this, name = std::string(name)] { return get_now(account_, name); });
}
// Name and data arrive as views, so both are copied into the task, which means a second copy of
// the blob in memory while the task exists.
ProviderTask<void> GoogleDriveProvider::put_blob(std::string_view name,
                                                 std::string_view data) const {
    return ProviderTask<void>([this, name = std::string(name), data = std::string(data)] {
        return put_blob_now(account_, name, data);
    });
}
ProviderTask<void> GoogleDriveProvider::put_manifest(std::string_view data) const {
    return ProviderTask<void>(
        [this, data = std::string(data)] { return put_manifest_now(account_, data); });
}
ProviderTask<std::optional<StorageUsage>> GoogleDriveProvider::storage_usage() const {
    return ProviderTask<std::optional<StorageUsage>>([this] { return storage_now(account_); });
}
ProviderTask<std::vector<RemoteBlob>> GoogleDriveProvider::list_blobs() const {
    return ProviderTask<std::vector<RemoteBlob>>([this] { return list_blobs_now(account_); });
}
ProviderTask<void> GoogleDriveProvider::delete_blob(std::string_view name) const {
    return ProviderTask<void>(
        [this, name = std::string(name)] { return delete_now(account_, name); });
}

Result<std::unique_ptr<SyncProvider>> build_google_drive_provider(DriveAccount account) {
    // The hook holds a copy of the account that shares its state with the provider's own, so
    // clearing the token here makes the provider's next request renew it. The copy has to be taken
    // before the account is moved into the provider below.
    auto hook = std::make_shared<const std::function<ProviderTask<void>()>>([account] {
        return ProviderTask<void>([account]() -> Status {
            invalidate_google_token(account);
            return {};
        });
    });
    auto inner = std::make_unique<GoogleDriveProvider>(std::move(account));
    return std::unique_ptr<SyncProvider>(
        std::make_unique<ReauthProvider>(std::move(inner), std::move(hook)));
}

}  // namespace korvane::sync
