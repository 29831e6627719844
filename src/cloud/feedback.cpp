/*
 * Builds the request that submits user feedback and leaves sending it to the caller. Without an
 * attachment the payload becomes a JSON object; with one it becomes a multipart form that carries
 * the decoded image as raw bytes. Both forms share the address, the authentication headers and the
 * sorted diagnostics, but an absent optional value is null in JSON and left out of the form.
 */
#include "cloud/feedback.hpp"

#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"

namespace korvane::cloud {
namespace {

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

// The boundary must not occur inside any part. Nothing compares it with the content; its 16 random
// bytes, written as 32 digits, make a match practically impossible.
std::string new_boundary() {
    std::array<unsigned char, 16> bytes{};
    random_bytes(bytes);
    return "korvane-" + hex_lower(bytes);
}

// Each part closes with its own line break, so the next delimiter starts on a new line. The value
// is copied unchanged, and the blank line before it ends the part's headers.
void add_part(std::string& out, const std::string& boundary, std::string_view name,
              std::string_view value) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"";
    out += name;
    out += "\"\r\n\r\n";
    out += value;
    out += "\r\n";
}

}  // namespace

Result<net::HttpRequest> feedback_body(const ApiClient& client,
                                       const FeedbackSubmitPayload& payload) {
    net::HttpRequest request = api_request(client, "POST", "feedback");
    add_auth_headers(client, request);
    // Sorting works on a copy, as the payload is const; it makes the member order independent of
    // how the diagnostics were put together.
    std::optional<json::Value> diagnostics = payload.diagnostics;
    if (diagnostics) json::sort_members(*diagnostics);

    // Presence decides, not content: an attachment that is set but empty still takes the multipart
    // path.
    if (!payload.attachment_base64) {
        // Built in ascending order of the member names, absent members as null.
        json_body(request, json::Object{
                               {"app_version", payload.app_version},
                               {"attachment_base64", nullptr},
                               {"body", payload.body},
                               {"contact_email", optional_text(payload.contact_email)},
                               {"diagnostics", diagnostics ? *diagnostics : json::Value()},
                               {"kind", payload.kind},
                               {"locale", payload.locale},
                               {"os_version", payload.os_version},
                               {"platform", payload.platform},
                               {"title", payload.title},
                           });
        return request;
    }

    // Decoding comes first, so a malformed attachment fails before any of the form is built.
    auto image = base64_standard_decode(*payload.attachment_base64);
    if (!image)
        return fail(ErrorKind::Validation, "Invalid base64 attachment: " + image.error().detail);
    const std::string boundary = new_boundary();
    std::string body;
    add_part(body, boundary, "kind", payload.kind);
    add_part(body, boundary, "title", payload.title);
    add_part(body, boundary, "body", payload.body);
    add_part(body, boundary, "app_version", payload.app_version);
    add_part(body, boundary, "platform", payload.platform);
    add_part(body, boundary, "os_version", payload.os_version);
    add_part(body, boundary, "locale", payload.locale);
    if (payload.contact_email) add_part(body, boundary, "contact_email", *payload.contact_email);
    if (diagnostics) add_part(body, boundary, "diagnostics", json::to_string(*diagnostics));
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"attachment\"; "
            "filename=\"attachment.png\"\r\nContent-Type: image/png\r\n\r\n";
    body.append(image->begin(), image->end());
    // The two dashes after the boundary mark the end of the whole form; without them a reader
    // would expect another part.
    body += "\r\n--" + boundary + "--\r\n";
    // The header names the boundary without the leading "--" that each delimiter line in the body
    // adds.
    request.headers.push_back({"content-type", "multipart/form-data; boundary=" + boundary, false});
    request.body = std::move(body);
    return request;
}

}  // namespace korvane::cloud
