/*
 * Talks to the cloud vault's storage service over HTTP and turns its replies into the results of
 * the CloudStore interface. Manifest and blob methods build their requests through
 * storage_request, which adds the authentication headers and the key generation, then send them
 * with api_send and check the reply with decode_response. The manifest's version tag ties the
 * calls together: reads hand it out unquoted, and a manifest write or a blob deletion sends it
 * back as a condition.
 */
#include "cloud/store.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "base/text/percent.hpp"
#include "cloud/account.hpp"

namespace korvane::cloud {

// The result is a copy, so it outlives the reply whose header it came from. Quotes are stripped
// repeatedly, not as one pair: `"v7"` gives `v7`, and a header of quotes alone gives an empty tag.
std::string read_etag(const std::optional<std::string_view>& header) {
    if (!header) return {};
    // A single byte outside the range refuses the whole header; 0x7F is outside it, while a tab is
    // let through.
    for (char c : *header) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 || b > 0x7E) && b != '\t') return {};
    }
    std::string_view v = *header;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
}

std::uint32_t upload_timeout_secs(std::size_t body_size) {
    // The cap is applied while the value is still a size_t, so the cast to 32 bits cannot truncate
    // a huge size. A 1 MiB body gives 60 + 32 = 92 s, and a body under 32 KiB gives 60 s.
    return 60 + static_cast<std::uint32_t>(std::min<std::size_t>(body_size / 32768, 840));
}

bool is_remote_blob_name(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace korvane::cloud

namespace korvane::cloud {
namespace {

struct BlobListPage {
    std::vector<BlobItem> blobs;
    std::optional<std::string> next_cursor;
};
struct ExistsResponse {
    std::vector<std::string> missing;
};
struct PutBlobResponse {
    std::optional<std::string> name;
    std::optional<std::uint64_t> size;
    std::optional<bool> exists;
};

}  // namespace

KORVANE_JSON_RECORD(BlobItem,
                    json::record<BlobItem>("BlobItem", json::field("name", &BlobItem::name),
                                           json::field("size", &BlobItem::size),
                                           json::field("last_put_at", &BlobItem::last_put_at)));
namespace {

KORVANE_JSON_RECORD(BlobListPage, json::record<BlobListPage>(
                                      "BlobListPage", json::field("blobs", &BlobListPage::blobs),
                                      json::field("next_cursor", &BlobListPage::next_cursor)));
KORVANE_JSON_RECORD(ExistsResponse,
                    json::record<ExistsResponse>("ExistsResponse",
                                                 json::field("missing", &ExistsResponse::missing)));
KORVANE_JSON_RECORD(PutBlobResponse,
                    json::record<PutBlobResponse>("PutBlobResponse",
                                                  json::field("name", &PutBlobResponse::name),
                                                  json::field("size", &PutBlobResponse::size),
                                                  json::field("exists", &PutBlobResponse::exists)));

std::string quoted(std::string_view tag) {
    return "\"" + std::string(tag) + "\"";
}

class HttpCloudStore final : public CloudStore {
  public:
    HttpCloudStore(ApiClient client, std::uint64_t generation)
        : client_(std::move(client)), generation_(std::to_string(generation)) {}

    Result<std::optional<std::string>> head_manifest() override {
        net::HttpRequest request = storage_request("HEAD", "vault/manifest");
        const auto reply = TRY(api_send(client_, std::move(request), "head manifest"));
        // Tested before decode_response, so that a vault without a manifest is a successful empty
        // answer. A manifest whose reply had no usable ETag gives a present but empty string
        // instead.
        if (reply.status == 404) return std::optional<std::string>{};
        TRY(decode_response(reply));
        return std::optional<std::string>(read_etag(reply.header("ETag")));
    }

    Result<std::optional<ManifestDownload>> get_manifest() override {
        net::HttpRequest request = storage_request("GET", "vault/manifest");
        request.total_timeout = std::chrono::seconds(900);
        request.max_response_bytes = kManifestReplyLimit;
        auto reply = TRY(
            api_send(client_, std::move(request), "get manifest", "Failed to read manifest bytes"));
        if (reply.status == 404) return std::optional<ManifestDownload>{};
        TRY(decode_response(reply));
        return std::optional<ManifestDownload>(
            ManifestDownload{read_etag(reply.header("ETag")), std::move(reply.body)});
    }

    Result<std::string> put_manifest(std::string_view body,
                                     const std::optional<std::string>& expected_etag) override {
        net::HttpRequest request = storage_request("PUT", "vault/manifest");
        request.headers.push_back({"Content-Type", "application/octet-stream", false});
        request.total_timeout = std::chrono::seconds(upload_timeout_secs(body.size()));
        // Exactly one of the two conditions is sent. If-None-Match with `*` asks the service to
        // store the manifest only where none exists; If-Match asks it to replace only the version
        // the caller last saw, so that a change made in between is refused rather than
        // overwritten.
        if (!expected_etag || *expected_etag == "*")
            request.headers.push_back({"If-None-Match", "*", false});
        else
            request.headers.push_back({"If-Match", quoted(*expected_etag), false});
        request.body = std::string(body);
        const auto reply = TRY(api_send(client_, std::move(request), "put manifest"));
        TRY(decode_response(reply));
        return read_etag(reply.header("ETag"));
    }

    Result<std::string> get_blob(std::string_view name) override {
        net::HttpRequest request = storage_request("GET", "vault/blobs/" + std::string(name));
        request.total_timeout = std::chrono::seconds(900);
        request.max_response_bytes = kBlobReplyLimit;
        auto reply =
            TRY(api_send(client_, std::move(request), "get blob", "Failed to read blob bytes"));
        TRY(decode_response(reply));
        return std::move(reply.body);
    }

    Status put_blob(std::string_view name, std::string_view body) override {
        net::HttpRequest request = storage_request("PUT", "vault/blobs/" + std::string(name));
        request.headers.push_back({"Content-Type", "application/octet-stream", false});
        request.total_timeout = std::chrono::seconds(upload_timeout_secs(body.size()));
        request.body = std::string(body);
        const auto reply = TRY(api_send(client_, std::move(request), "put blob"));
        TRY(decode_response(reply));
        // The parsed fields are not used, but a body that cannot be read as PutBlobResponse still
        // fails the upload.
        TRY(read_json<PutBlobResponse>(reply));
        return {};
    }

    // Answers with the names the service reports as missing, not with those it holds.
    Result<std::vector<std::string>> blobs_exist(const std::vector<std::string>& names) override {
        net::HttpRequest request = storage_request("POST", "vault/blobs/exists");
        json::Array list(names.begin(), names.end());
        json_body(request, json::Object{{"names", std::move(list)}});
        const auto reply = TRY(api_send(client_, std::move(request), "blobs exists"));
        TRY(decode_response(reply));
        auto answer = TRY(read_json<ExistsResponse>(reply));
        return std::move(answer.missing);
    }

    Result<std::vector<BlobItem>> list_blobs() override {
        std::vector<BlobItem> items;
        std::set<std::string> seen_cursors;
        std::optional<std::string> cursor;
        // The limit is tested before the request, so at most kMaxListPages requests go out. A
        // failed page returns its error and drops the items gathered so far, while the page limit
        // and a repeated cursor return them as a normal result.
        for (std::size_t page = 0;; ++page) {
            if (page == kMaxListPages) {
                spdlog::warn("[korvane_lib::cloud::api] The blob listing ended after {} pages.",
                             kMaxListPages);
                break;
            }
            // The cursor is text chosen by the service, so it is encoded to keep characters such
            // as `&` from changing the query.
            const std::string path =
                cursor ? "vault/blobs?cursor=" + percent_encode_component(*cursor) : "vault/blobs";
            const auto reply = TRY(api_send(client_, storage_request("GET", path), "list blobs"));
            TRY(decode_response(reply));
            auto answer = TRY(read_json<BlobListPage>(reply));
            for (BlobItem& item : answer.blobs)
                if (is_remote_blob_name(item.name)) items.push_back(std::move(item));
            if (!answer.next_cursor || answer.next_cursor->empty()) break;
            // Remembering every cursor, rather than just the last, also catches longer loops:
            // after A, B, A the third reply ends the listing. That reply's own items have already
            // been added.
            if (!seen_cursors.insert(*answer.next_cursor).second) {
                spdlog::warn(
                    "[korvane_lib::cloud::api] The blob listing repeated a cursor; it ends here.");
                break;
            }
            cursor = std::move(answer.next_cursor);
        }
        return items;
    }

    Status delete_blob(std::string_view name, std::string_view expected_manifest_etag) override {
        net::HttpRequest request = storage_request("DELETE", "vault/blobs/" + std::string(name));
        // The condition names the manifest's version, not the blob's, so the deletion is tied to
        // the manifest the caller knows.
        request.headers.push_back({"If-Match", quoted(expected_manifest_etag), false});
        const auto reply = TRY(api_send(client_, std::move(request), "delete blob"));
        return decode_response(reply);
    }

    Result<std::optional<CloudUsage>> storage_usage() override {
        // The figures come from the account reply, not from a storage call; an account without a
        // vault gives an empty result rather than zeros.
        const MeResponse me = TRY(api_me(client_));
        if (!me.vault) return std::optional<CloudUsage>{};
        return std::optional<CloudUsage>(CloudUsage{me.vault->used_bytes, me.vault->quota_bytes});
    }

  private:
    net::HttpRequest storage_request(std::string method, std::string_view path) const {
        net::HttpRequest request = api_request(client_, std::move(method), path);
        add_auth_headers(client_, request);
        request.headers.push_back({"X-Vault-Generation", generation_, false});
        return request;
    }

    ApiClient client_;
    // Fixed for the life of the store, so another generation needs another store.
    std::string generation_;
};

}  // namespace

std::shared_ptr<CloudStore> new_cloud_store(ApiClient client, std::uint64_t generation) {
    return std::make_shared<HttpCloudStore>(std::move(client), generation);
}

}  // namespace korvane::cloud
