/*
 * Fetches a recursive Dropbox folder listing page by page over the HTTP API. Both entry points
 * build a JSON body, send it through post_json and hand a successful answer to page_of, which
 * turns it into a ListFolderPage. No state is kept between calls: the caller passes the cursor of
 * one page to dropbox_list_folder_continue for as long as has_more is true.
 */
#include "sync/providers/dropbox/listing.hpp"

#include "base/json/writer.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/dropbox/answers.hpp"

namespace korvane::sync {
namespace {

Result<net::HttpResponse> post_json(const DropboxClient& client, std::string_view token,
                                    std::string_view path, std::string body) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = client.api_url(path);
    request = bearer_header(std::move(request), token);
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = std::move(body);
    auto response = client.client.send(request);
    // A failure to send is the error case here; an answer with an error status is still returned
    // as a response, so the callers must check the status themselves.
    if (!response) return fail(net::http_to_core_error("Dropbox request", response.error()));
    return std::move(*response);
}

Result<ListFolderPage> page_of(const net::HttpResponse& response) {
    json::Value value = TRY(read_json_response(response));
    // Reading is lenient: a missing member, or one of the wrong type, leaves no entries, a blank
    // cursor or has_more false instead of failing the listing.
    ListFolderPage page;
    auto* members = value.get<json::Object>();
    if (members == nullptr) return page;
    for (auto& [key, member] : *members) {
        if (key == "entries") {
            auto* entries = member.get<json::Array>();
            page.entries = entries ? std::move(*entries) : json::Array{};
        } else if (key == "cursor") {
            auto* cursor = member.get<std::string>();
            page.cursor = cursor ? *cursor : std::string();
        } else if (key == "has_more") {
            // Compared with JSON true itself, so a number 1 or the text "true" does not ask for
            // another page.
            page.has_more = member == json::Value(true);
        }
    }
    return page;
}

}  // namespace

Result<ListFolderPage> dropbox_list_folder(const DropboxClient& client, std::string_view token) {
    const auto response = TRY(post_json(client, token, "/2/files/list_folder",
                                        R"({"include_deleted":false,"path":"","recursive":true})"));
    // This has to come before the general status check, which would report a missing folder as a
    // failure. A 409 for another reason is still an error, with the body as its detail.
    if (response.status == 409) {
        const std::string body = body_text(response);
        if (body.find("path/not_found") != std::string::npos) return ListFolderPage{};
        return fail(ErrorKind::Sync, "Dropbox list_folder failed: " + body);
    }
    if (!response.ok()) return fail(failure_of(response, "Dropbox list_folder failed"));
    return page_of(response);
}

Result<ListFolderPage> dropbox_list_folder_continue(const DropboxClient& client,
                                                    std::string_view token,
                                                    std::string_view cursor) {
    std::string body;
    json::Writer w(body);
    w.begin_object();
    w.key("cursor");
    w.string(cursor);
    w.end_object();
    const auto response =
        TRY(post_json(client, token, "/2/files/list_folder/continue", std::move(body)));
    if (!response.ok()) return fail(failure_of(response, "Dropbox list_folder/continue failed"));
    return page_of(response);
}

}  // namespace korvane::sync
