/*
 * Finds or creates the Drive folders that hold a vault and looks up, versions and deletes the
 * files in them. Lookups build an escaped query, sort by creation time and take the first hit, so
 * the same oldest item wins each time. drive_blobs_folder reaches a shard folder by way of the
 * root and "blobs" folders and caches their ids in the state shared by the account's copies. Locks
 * are taken in the order folders_mutex, creation lock, token mutex, and code that holds
 * folders_mutex must not call the two functions that take it.
 */
#include "sync/providers/gdrive/folders.hpp"

#include <spdlog/spdlog.h>

#include <charconv>

#include "base/json/json.hpp"
#include "base/text/percent.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/http_helpers.hpp"

namespace korvane::sync {
namespace {

// Every find-or-create of the process runs alone, so two passes of this device never create
// one folder twice.
std::mutex& folder_creation_lock() {
    // One lock for all accounts, built on first use. It cannot hold back another device, so
    // drive_create_folder searches again after it has created a folder.
    static std::mutex lock;
    return lock;
}

// The first element of "files" when the answer lists any; warns when there are several.
const json::Value* first_listed(const json::Value& answer, std::string_view what,
                                std::string_view name) {
    const json::Value* files = answer.find("files");
    const json::Array* list = files ? files->get<json::Array>() : nullptr;
    if (list == nullptr || list->empty()) return nullptr;
    if (list->size() > 1)
        spdlog::warn(
            "[korvane_lib::sync::gdrive] Google Drive {}: multiple candidates found for {}, "
            "selecting oldest",
            what, short_log_hash(name));
    return &list->front();
}

const std::string* string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member ? member->get<std::string>() : nullptr;
}

// Asks for the token on each search, so a long chain of lookups picks up a renewed one along the
// way.
Result<json::Value> search(const DriveAccount& account, const std::string& url,
                           const std::string& context) {
    const std::string token = TRY(refresh_google_token(account));
    net::HttpRequest request;
    request.url = url;
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    if (!response.ok()) return fail(drive_error_from_response(response, context));
    return drive_read_json(response);
}

}  // namespace

std::string drive_query_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // An unescaped quote would end the literal early and change the query: it's becomes it\'s.
        // The backslash is escaped too, or one at the end of a name would swallow the closing
        // quote.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::string drive_id_segment(std::string_view id) {
    return percent_encode_component(id);
}

// Only percent-encodes: names inside `query` must already have gone through drive_query_escape.
// `tail` is appended as it stands, so it starts with "&" and holds only characters a URL allows.
std::string drive_files_query_url(const DriveAccount& account, std::string_view query,
                                  std::string_view tail) {
    return account.api_url("/files?q=" + percent_encode_component(query) + std::string(tail));
}

// "+42" gives 42. An empty text, a lone "+", "++42", "-1" and " 7" give none, and so does
// 18446744073709551616, which is one more than 64 bits hold.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

Result<std::optional<std::string>> drive_find_folder(const DriveAccount& account,
                                                     std::string_view name,
                                                     std::optional<std::string_view> parent) {
    // Without a parent the search covers the whole drive. A hit that has no string id counts as
    // not found.
    std::string query = "name = '" + drive_query_escape(name) + "' and mimeType = '" +
                        std::string(kDriveFolderMime) + "' and trashed = false";
    if (parent) query += " and '" + drive_query_escape(*parent) + "' in parents";
    const json::Value answer =
        TRY(search(account,
                   drive_files_query_url(account, query,
                                         "&spaces=drive&fields=files(id,name)&orderBy=createdTime"),
                   "Failed to search for folder " + std::string(name)));
    const json::Value* first = first_listed(answer, "find_folder", name);
    const std::string* id = first ? string_member(*first, "id") : nullptr;
    if (id == nullptr) return std::nullopt;
    return *id;
}

Result<std::optional<DriveFile>> drive_find_file_with_size(const DriveAccount& account,
                                                           std::string_view name,
                                                           std::string_view parent) {
    const std::string query =
        "name = '" + drive_query_escape(name) + "' and '" + drive_query_escape(parent) +
        "' in parents and trashed = false and mimeType != '" + std::string(kDriveFolderMime) + "'";
    const json::Value answer = TRY(
        search(account,
               drive_files_query_url(
                   account, query, "&spaces=drive&fields=files(id,name,size)&orderBy=createdTime"),
               "Failed to find file " + std::string(name)));
    const json::Value* first = first_listed(answer, "find_file_with_size", name);
    const std::string* id = first ? string_member(*first, "id") : nullptr;
    if (id == nullptr) return std::nullopt;
    DriveFile file{*id, 0};
    // Drive sends the size as decimal text, and a plain number is accepted as well. A missing or
    // unreadable size stays 0, which put_blob_now treats as a mismatch for any blob that is not
    // empty.
    if (const json::Value* size = first->find("size")) {
        if (const auto* text = size->get<std::string>())
            file.size = parse_unsigned_text(*text).value_or(0);
        else if (const auto* n = size->get<std::uint64_t>())
            file.size = *n;
    }
    return file;
}

std::pair<std::string, bool> pick_older_folder(const std::optional<std::string>& found,
                                               const std::string& created) {
    // None found, or our own folder found, keeps ours: the new one may not show up in a search
    // yet. With "A" found and "B" created the answer is "A" and true, and the caller deletes "B".
    if (!found || *found == created) return {created, false};
    return {*found, true};
}

// Searches, creates, then searches again. If two devices both find nothing and both create, the
// second search shows each of them the older folder; the device with the newer one deletes its own
// and returns the other's id. The creation lock is held across all these requests. Note that the
// parent comes before the name here, the reverse of drive_find_folder.
Result<std::string> drive_create_folder(const DriveAccount& account,
                                        std::optional<std::string_view> parent,
                                        std::string_view name) {
    std::lock_guard creating(folder_creation_lock());
    if (auto found = TRY(drive_find_folder(account, name, parent))) return *found;

    const std::string token = TRY(refresh_google_token(account));
    std::string body;
    {
        // The writer refers to `body`, so its block ends before the text is moved into the
        // request.
        json::Writer w(body);
        w.begin_object();
        w.key("mimeType");
        w.string(kDriveFolderMime);
        w.key("name");
        w.string(name);
        if (parent) {
            w.key("parents");
            w.begin_array();
            w.string(*parent);
            w.end_array();
        }
        w.end_object();
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = account.api_url("/files");
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = std::move(body);
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    if (!response.ok())
        return fail(drive_error_from_response(
            response, "Failed to create Google Drive folder " + std::string(name)));
    const json::Value answer = TRY(drive_read_json(response));
    const std::string* id = string_member(answer, "id");
    if (id == nullptr) return fail(ErrorKind::Sync, "No folder ID returned after creation");
    const std::string created = *id;

    const std::optional<std::string> again = TRY(drive_find_folder(account, name, parent));
    auto [keep, remove_new] = pick_older_folder(again, created);
    if (remove_new) {
        spdlog::warn(
            "[korvane_lib::sync::gdrive] Google Drive: another folder {} already existed; "
            "keeping the older one",
            short_log_hash(name));
        // A failed deletion fails the whole call and no id gets cached; the next call finds the
        // older folder at its first search.
        TRY(drive_delete_file(account, created));
    }
    return keep;
}

Result<std::string> drive_root_folder(const DriveAccount& account) {
    DriveShared& shared = *account.shared;
    // Held across the requests, so a second thread waits and then reads the cached id. The id is
    // stored only after success, and a failure is tried again on the next call.
    std::lock_guard lock(shared.folders_mutex);
    if (shared.folders.root_id) return *shared.folders.root_id;
    // "root" is Drive's own alias for the top folder of the user's drive, so no id has to be
    // looked up for it.
    std::string id = TRY(drive_create_folder(account, "root", "Korvane"));
    shared.folders.root_id = id;
    return id;
}

// The lock is released between the steps, so two threads can both miss the same shard. The second
// one then waits for the lock, and the first search in drive_create_folder finds the folder just
// made, which costs a request but gives the same id.
Result<std::string> drive_blobs_folder(const DriveAccount& account, std::string_view shard) {
    DriveShared& shared = *account.shared;
    {
        std::lock_guard lock(shared.folders_mutex);
        if (auto it = shared.folders.shard_ids.find(std::string(shard));
            it != shared.folders.shard_ids.end())
            return it->second;
    }
    std::optional<std::string> blobs;
    {
        std::lock_guard lock(shared.folders_mutex);
        blobs = shared.folders.blobs_id;
    }
    if (!blobs) {
        // Must come before the lock: drive_root_folder takes folders_mutex itself, and locking it
        // twice in one thread would hang.
        const std::string root = TRY(drive_root_folder(account));
        std::lock_guard lock(shared.folders_mutex);
        blobs = TRY(drive_create_folder(account, root, "blobs"));
        shared.folders.blobs_id = blobs;
    }
    std::lock_guard lock(shared.folders_mutex);
    std::string id = TRY(drive_create_folder(account, *blobs, shard));
    shared.folders.shard_ids[std::string(shard)] = id;
    return id;
}

// Versions are compared as text, so the number 7 and the string "7" count as equal. The signed
// case is there for negative numbers, which the unsigned one cannot hold.
std::optional<std::string> json_version_text(const json::Value& value) {
    const json::Value* version = value.find("version");
    if (version == nullptr) return std::nullopt;
    if (const auto* s = version->get<std::string>()) return *s;
    if (const auto* n = version->get<std::uint64_t>()) return std::to_string(*n);
    if (const auto* n = version->get<std::int64_t>()) return std::to_string(*n);
    if (const auto* d = version->get<double>()) {
        std::string out;
        json::append_f64(out, *d);
        return out;
    }
    return std::nullopt;
}

Result<std::optional<std::string>> drive_read_file_version(const DriveAccount& account,
                                                           std::string_view file_id) {
    const std::string token = TRY(refresh_google_token(account));
    net::HttpRequest request;
    request.url = account.api_url("/files/" + drive_id_segment(file_id) + "?fields=version");
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    // The file can vanish between the lookup that gave its id and this request. That is reported
    // as no version and not as an error, the same as an answer without a "version".
    if (response.status == 404) return std::nullopt;
    if (!response.ok())
        return fail(drive_error_from_response(response, "Failed to read manifest version"));
    const json::Value answer = TRY(drive_read_json(response));
    return json_version_text(answer);
}

Status drive_delete_file(const DriveAccount& account, std::string_view file_id) {
    const std::string token = TRY(refresh_google_token(account));
    net::HttpRequest request;
    request.method = "DELETE";
    request.url = account.api_url("/files/" + drive_id_segment(file_id));
    net::HttpResponse response = TRY(drive_send(account, std::move(request), token));
    // A file that is already gone counts as deleted, so a repeated call or another device's
    // deletion does no harm. Drive removes the file for good here and does not move it to the
    // trash.
    if (response.ok() || response.status == 404) return {};
    return fail(drive_error_from_response(response, "Failed to delete a Google Drive file"));
}

}  // namespace korvane::sync
