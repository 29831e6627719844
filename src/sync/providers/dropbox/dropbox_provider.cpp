/*
 * Stores and reads the sync objects of one account through Dropbox's HTTP API. The public methods
 * wrap private `_now` methods in tasks. Each of those takes an access token from the client, sends
 * through `Requests` or walks the listing pages, and turns the answer into a result or an error.
 * The manifest's revision links the calls: downloading or uploading the manifest stores it in a
 * cell shared by the client's copies, and the next manifest upload sends it as its condition.
 * Opening a provider adds the wrapper that handles re-authentication.
 */
#include "sync/providers/dropbox/dropbox_provider.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/json/writer.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/dropbox/answers.hpp"
#include "sync/providers/dropbox/listing.hpp"
#include "sync/reauth.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;

std::string shard_of(std::string_view name) {
    // The first two bytes are used only when cutting there does not split a UTF-8 character: a
    // third byte of the form 10xxxxxx means it would. So "ab12" gives "ab", while "a" and "aé"
    // (bytes 61 C3 A9) give "xx".
    if (name.size() >= 2 &&
        (name.size() == 2 || (static_cast<unsigned char>(name[2]) & 0xC0) != 0x80))
        return std::string(name.substr(0, 2));
    return "xx";
}

bool hex64(std::string_view name) {
    return name.size() == 64 && std::ranges::all_of(name, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string path_arg(std::string_view path) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("path");
    w.string(path);
    w.end_object();
    return out;
}

// Argument U of an upload: the mode is "add", "overwrite", or an update of a revision.
std::string upload_arg(std::string_view path, std::string_view mode,
                       const std::optional<std::string>& update_rev) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("autorename");
    // With renaming off, a clash comes back as an error the callers can see and not as a second
    // file under another name.
    w.boolean(false);
    w.key("mode");
    if (update_rev) {
        w.begin_object();
        w.key(".tag");
        w.string("update");
        w.key("update");
        w.string(*update_rev);
        w.end_object();
    } else {
        w.string(mode);
    }
    w.key("mute");
    w.boolean(true);
    w.key("path");
    w.string(path);
    w.end_object();
    return out;
}

// The pointer refers into `v`, so it is valid only as long as that value is. Null stands for a
// missing member as well as one that is not a string.
const std::string* string_member(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    return m ? m->get<std::string>() : nullptr;
}

std::int64_t modified_ms(const json::Value& entry) {
    const std::string* text = string_member(entry, "server_modified");
    // A missing or unreadable time counts as 0, the epoch, so a listing limited by `since` treats
    // the entry as old.
    if (text == nullptr) return 0;
    auto ms = rfc3339_to_millis(*text);
    return ms ? *ms : 0;
}

std::uint64_t unsigned_member(const json::Value* v) {
    const auto* n = v ? v->get<std::uint64_t>() : nullptr;
    return n ? *n : 0;
}

// Listings also contain folders and deletion marks, which carry other tags and are passed over.
bool is_file(const json::Value& entry) {
    const std::string* tag = string_member(entry, ".tag");
    return tag != nullptr && *tag == "file";
}

// Passing none forgets the revision, which makes the next manifest upload an "add". The client can
// be const because the cell is reached through a pointer.
void set_rev(const DropboxClient& client, std::optional<std::string> rev) {
    std::lock_guard lock(client.manifest_rev->mu);
    client.manifest_rev->rev = std::move(rev);
}

std::optional<std::string> get_rev(const DropboxClient& client) {
    std::lock_guard lock(client.manifest_rev->mu);
    return client.manifest_rev->rev;
}

// Sends requests with one access token fetched beforehand. It refers to the client without owning
// it, so it must not outlive it; here each instance lives within a single provider call.
class Requests {
  public:
    Requests(const DropboxClient& client, std::string token)
        : client_(client), token_(std::move(token)) {}

    Result<net::HttpResponse> send(net::HttpRequest request) const {
        request.method = "POST";
        request = bearer_header(std::move(request), token_);
        auto response = client_.client.send(request);
        // Only a request that got no answer becomes an error here. Failure statuses are handed
        // back as responses, because 409 means something different to each caller.
        if (!response) return fail(net::http_to_core_error("Dropbox request", response.error()));
        return std::move(*response);
    }

    Result<net::HttpResponse> upload(std::string_view arg, const std::string& data) const {
        net::HttpRequest request;
        request.url = client_.content_url("/2/files/upload");
        request = TRY(dropbox_api_arg_header(std::move(request), arg));
        request.headers.push_back({"Content-Type", "application/octet-stream", false});
        request.total_timeout = dropbox_upload_timeout(data.size());
        request.body = data;
        return send(std::move(request));
    }

    const std::string& token() const { return token_; }

  private:
    const DropboxClient& client_;
    std::string token_;
};

// Every page of the listing through one access token, handing each entry to `take`.
template <class Take>
Status each_entry(const DropboxClient& client, const std::string& token, Take take) {
    ListFolderPage page = TRY(dropbox_list_folder(client, token));
    for (;;) {
        for (const json::Value& entry : page.entries)
            if (entry.get<json::Object>() != nullptr && is_file(entry)) take(entry);
        // An empty cursor ends the walk even if more is announced, since there would be nothing to
        // continue from.
        if (!page.has_more || page.cursor.empty()) return {};
        page = TRY(dropbox_list_folder_continue(client, token, page.cursor));
    }
}

}  // namespace

std::string dropbox_blob_path(std::string_view name) {
    return "/blobs/" + shard_of(name) + "/" + std::string(name);
}

std::string dropbox_object_path(std::string_view name) {
    return name == kManifestObject ? "/manifest.json" : dropbox_blob_path(name);
}

std::chrono::seconds dropbox_upload_timeout(std::size_t bytes) {
    // The division rounds down: 1 MiB is 32 steps and gives 92 seconds, while a body under 32 KiB
    // gets 60. The cap of 840 steps is reached at 27,525,120 bytes.
    return 60s + std::chrono::seconds(std::min<std::size_t>(bytes / 32'768, 840));
}

// This task and those below capture `this`, so the provider must stay alive until they have run.
// The query is copied.
ProviderTask<std::vector<RemoteEntry>> DropboxProvider::list_objects(const ListQuery& query) const {
    return ProviderTask<std::vector<RemoteEntry>>([this, query] { return list_now(query); });
}
ProviderTask<std::string> DropboxProvider::get_object(std::string_view name) const {
    // The view is copied into a string because the caller's buffer may be gone by the time the
    // task runs. The uploads do the same with their data.
    return ProviderTask<std::string>([this, n = std::string(name)] { return get_now(n); });
}
ProviderTask<void> DropboxProvider::put_blob(std::string_view name, std::string_view data) const {
    return ProviderTask<void>(
        [this, n = std::string(name), d = std::string(data)] { return put_blob_now(n, d); });
}
ProviderTask<void> DropboxProvider::put_manifest(std::string_view data) const {
    return ProviderTask<void>([this, d = std::string(data)] { return put_manifest_now(d); });
}
ProviderTask<std::optional<StorageUsage>> DropboxProvider::storage_usage() const {
    return ProviderTask<std::optional<StorageUsage>>([this] { return usage_now(); });
}
ProviderTask<std::vector<RemoteBlob>> DropboxProvider::list_blobs() const {
    return ProviderTask<std::vector<RemoteBlob>>([this] { return list_blobs_now(); });
}
ProviderTask<void> DropboxProvider::delete_blob(std::string_view name) const {
    return ProviderTask<void>([this, n = std::string(name)] { return delete_now(n); });
}

Result<std::string> DropboxProvider::get_now(const std::string& name) const {
    const std::string path = dropbox_object_path(name);
    const Requests r(client_, TRY(refresh_dropbox_token(client_)));
    net::HttpRequest request;
    request.url = client_.content_url("/2/files/download");
    request = TRY(dropbox_api_arg_header(std::move(request), path_arg(path)));
    // The size is not known in advance, so a download gets the longest limit an upload can have.
    request.total_timeout = 900s;
    request.body = "";  // Content-Length: 0, and no Content-Type
    const auto response = TRY(r.send(std::move(request)));
    const bool manifest = name == kManifestObject;
    if (response.status == 409) {
        const std::string body = body_text(response);
        // A 409 covers several refusals, and only the body tells a missing file from the others.
        if (body.find("not_found") != std::string::npos) {
            // With the manifest gone its old revision is useless as a condition. Forgetting it
            // lets the next upload create the file with "add".
            if (manifest) set_rev(client_, std::nullopt);
            return fail(ErrorKind::NotFound, "File not found on Dropbox: " + path);
        }
        return fail(ErrorKind::Sync, "Dropbox download conflict: " + body);
    }
    if (!response.ok())
        return fail(failure_of(response, fmt::format("Failed to download {} from Dropbox", path)));
    // Whatever is found replaces the stored revision, even when it is none. Blob downloads must
    // not touch the cell, which belongs to the manifest alone.
    if (manifest)
        set_rev(client_, rev_from_api_result(header_text(response.header("dropbox-api-result"))));
    return response.body;
}

Status DropboxProvider::put_blob_now(const std::string& name, const std::string& data) const {
    const Requests r(client_, TRY(refresh_dropbox_token(client_)));
    // Blobs are named by their content, so replacing one only ever mends a damaged copy.
    const auto response =
        TRY(r.upload(upload_arg(dropbox_blob_path(name), "overwrite", std::nullopt), data));
    if (response.ok()) return {};
    if (response.status == 409) {
        const std::string body = body_text(response);
        // Checked before "conflict": a body containing both words must be reported as a full
        // account, and in the other order it would count as a stored blob.
        if (body.find("insufficient_space") != std::string::npos)
            return fail(dropbox_error_message(409, std::nullopt, body, "Dropbox blob upload"));
        if (body.find("conflict") != std::string::npos) return {};
        return fail(ErrorKind::Sync, "Dropbox blob upload conflict: " + body);
    }
    return fail(failure_of(response, fmt::format("Failed to upload blob {} to Dropbox", name)));
}

// Replaces the manifest only if it is still at the revision last seen. With "015f" in the cell the
// upload asks to update that revision; with an empty cell it asks to add a new file. After a
// conflict the cell is left alone, so repeating the upload sends the same condition again. The
// manifest has to be downloaded first, which stores the current revision.
Status DropboxProvider::put_manifest_now(const std::string& data) const {
    const Requests r(client_, TRY(refresh_dropbox_token(client_)));
    const std::optional<std::string> expected = get_rev(client_);
    const auto response = TRY(r.upload(upload_arg("/manifest.json", "add", expected), data));
    if (!response.ok()) {
        const std::string body = body_text(response);
        // The search ignores ASCII case by working on a lowered copy.
        std::string lower = body;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (response.status == 409 && lower.find("conflict") != std::string::npos)
            return fail(ErrorKind::PreconditionFailed,
                        "Another device updated the Dropbox manifest first");
        // A 409 without the word "conflict" also ends here, as do the other failure statuses.
        return fail(failure_of(response, "Failed to upload manifest to Dropbox"));
    }
    // The upload has already succeeded, so an unreadable answer is not an error. It only empties
    // the cell, and the next upload is then an "add" unless a download stores a revision before
    // it.
    std::optional<std::string> rev;
    if (auto answer = read_json_response(response))
        if (const std::string* given = string_member(*answer, "rev")) rev = *given;
    set_rev(client_, std::move(rev));
    return {};
}

Result<std::optional<StorageUsage>> DropboxProvider::usage_now() const {
    const Requests r(client_, TRY(refresh_dropbox_token(client_)));
    net::HttpRequest request;
    request.url = client_.api_url("/2/users/get_space_usage");
    request.body = "";
    const auto response = TRY(r.send(std::move(request)));
    if (!response.ok()) return fail(failure_of(response, "Could not read Dropbox storage"));
    const json::Value answer = TRY(read_json_response(response));
    const json::Value* used = answer.find("used");
    const json::Value* allocation = answer.find("allocation");
    const json::Value* allocated = allocation ? allocation->find("allocated") : nullptr;
    // An answer without usable numbers, or with an allocation of 0, yields no usage instead of an
    // error, so a caller that gets figures has a nonzero total.
    if (used == nullptr || used->get<std::uint64_t>() == nullptr || allocated == nullptr ||
        allocated->get<std::uint64_t>() == nullptr || *allocated->get<std::uint64_t>() == 0)
        return std::optional<StorageUsage>{};
    return StorageUsage{*used->get<std::uint64_t>(), *allocated->get<std::uint64_t>()};
}

Status DropboxProvider::delete_now(const std::string& name) const {
    const Requests r(client_, TRY(refresh_dropbox_token(client_)));
    net::HttpRequest request;
    request.url = client_.api_url("/2/files/delete_v2");
    request.headers.push_back({"Content-Type", "application/json", false});
    // The path is always built as a blob path, so even the manifest's name would lead below
    // "/blobs/" and cannot remove the manifest.
    request.body = path_arg(dropbox_blob_path(name));
    const auto response = TRY(r.send(std::move(request)));
    if (response.ok()) return {};
    // A blob that is already gone counts as deleted, so a deletion can be repeated after an
    // unclear outcome.
    if (response.status == 409 && body_text(response).find("not_found") != std::string::npos)
        return {};
    return fail(failure_of(response, fmt::format("Failed to delete blob {} from Dropbox", name)));
}

Result<std::vector<RemoteEntry>> DropboxProvider::list_now(const ListQuery& query) const {
    const std::string token = TRY(refresh_dropbox_token(client_));
    std::vector<RemoteEntry> out;
    // The callback appends to `out`, which is returned only if the whole walk succeeds; a failed
    // page discards the partial list.
    TRY(each_entry(client_, token, [&](const json::Value& entry) {
        const std::string* name_p = string_member(entry, "name");
        const std::string* lower_p = string_member(entry, "path_lower");
        const std::string name = name_p ? *name_p : std::string();
        const std::string lower = lower_p ? *lower_p : std::string();
        const bool is_manifest_name = name == "manifest.json";
        // The limit itself is excluded: with `since` at 1000, a blob modified at 1000 is left out
        // and one at 1001 is kept. The manifest is reported even when it is older, with no blob
        // name attached.
        if (query.since && modified_ms(entry) <= *query.since) {
            if (is_manifest_name) out.push_back({"manifest.json", std::nullopt});
            return;
        }
        // The lowered path also catches a manifest in the root whose name is stored with other
        // capitals, and it is reported under the fixed spelling.
        if (is_manifest_name || lower == "/manifest.json") {
            out.push_back({"manifest.json", std::nullopt});
        } else if (lower.starts_with("/blobs/") && hex64(name)) {
            // The returned path is rebuilt from the name: one starting with "ab" is listed as
            // "blobs/ab/" plus the full name. Other files below "/blobs/" are ignored, because
            // `hex64` demands exactly 64 hex digits.
            out.push_back({"blobs/" + name.substr(0, 2) + "/" + name, name});
        }
    }));
    return out;
}

Result<std::vector<RemoteBlob>> DropboxProvider::list_blobs_now() const {
    const std::string token = TRY(refresh_dropbox_token(client_));
    std::vector<RemoteBlob> out;
    TRY(each_entry(client_, token, [&](const json::Value& entry) {
        const std::string* name = string_member(entry, "name");
        const std::string* lower = string_member(entry, "path_lower");
        // Both tests are needed: a file with a hash-like name outside "/blobs/" is not a blob, nor
        // is a file inside it with any other name.
        if (name == nullptr || !hex64(*name) || lower == nullptr || !lower->starts_with("/blobs/"))
            return;
        // `hex64` accepts capitals, so the name is lowered to give each hash a single spelling.
        std::string blob = *name;
        for (char& c : blob)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A missing size or time is reported as 0 and does not drop the blob from the list.
        out.push_back({std::move(blob), unsigned_member(entry.find("size")), modified_ms(entry)});
    }));
    return out;
}

Result<std::unique_ptr<SyncProvider>> wrap_dropbox_provider(DropboxClient client) {
    // The hook takes its own copy of the client before the original is moved into the provider.
    // Both copies point to the same token cell, so clearing it through the hook makes the
    // provider's next call renew. The inner lambda copies the client again, so the task does not
    // depend on the hook staying alive.
    auto hook = std::make_shared<const std::function<ProviderTask<void>()>>([client] {
        return ProviderTask<void>([client]() -> Status {
            invalidate_dropbox_token(client);
            return {};
        });
    });
    return std::make_unique<ReauthProvider>(std::make_unique<DropboxProvider>(std::move(client)),
                                            std::move(hook));
}

Result<std::unique_ptr<SyncProvider>> open_dropbox_provider(std::string_view email) {
    return wrap_dropbox_provider(TRY(load_dropbox_tokens(email)));
}

}  // namespace korvane::sync
