/*
 * Reads Dropbox's HTTP answers: it parses JSON bodies, turns failures into CoreError values and
 * checks header values in both directions. failure_of takes a whole response apart and passes
 * status, wait time and body text to dropbox_error_message, which sorts them by status and by
 * phrases in the body. dropbox_auth_error_message words the account lookup's failures itself and
 * passes on only a 401. No state is kept between calls.
 */
#include "sync/providers/dropbox/answers.hpp"

#include <fmt/format.h>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "sync/http_helpers.hpp"

namespace korvane::sync {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

CoreError error(ErrorKind kind, std::string text) {
    return CoreError{kind, std::move(text), 0};
}

// The first `count` characters (not bytes) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        // Steps over one lead byte, then over its continuation bytes (10xxxxxx), so a cut never
        // splits a character: the first 2 characters of "aéb" end at i = 3, giving "aé".
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

Result<json::Value> read_json_response(const net::HttpResponse& response) {
    const std::string text = utf8_lossy(response.body);
    auto value = json::parse(text);
    if (!value)
        return fail(ErrorKind::Sync, fmt::format("Failed to parse JSON response: {} (body: {})",
                                                 value.error().message, text));
    return std::move(*value);
}

std::optional<std::uint64_t> dropbox_retry_after(std::optional<std::uint64_t> retry_after,
                                                 std::string_view body) {
    // The header's value wins over the body. Without it, a body of {"error": {"retry_after": 15}}
    // gives 15, and one that does not parse gives nothing.
    if (retry_after) return retry_after;
    auto value = json::parse(body);
    if (!value) return std::nullopt;
    const json::Value* err = value->find("error");
    const json::Value* secs = err != nullptr ? err->find("retry_after") : nullptr;
    if (secs == nullptr) return std::nullopt;
    if (const auto* n = secs->get<std::uint64_t>()) return *n;
    return std::nullopt;
}

CoreError dropbox_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                                std::string_view body, std::string_view operation) {
    // Body phrases count whatever the status is: a 409 that holds "insufficient_space" becomes
    // QuotaExceeded, not a plain status error. The order decides when several fit, with space
    // first, then sign-in, then rate limits.
    const std::string lower = ascii_lower(body);
    if (status == 507 || contains(lower, "insufficient_space"))
        return error(ErrorKind::QuotaExceeded,
                     "Your Dropbox is full. Free up space or upgrade your Dropbox plan, then sync "
                     "again.");
    if (status == 401 || contains(lower, "invalid_access_token") ||
        contains(lower, "expired_access_token") || contains(lower, "invalid_grant"))
        return error(ErrorKind::AuthRequired,
                     "Your Dropbox sign-in expired. Reconnect Dropbox in Settings.");
    if (status == 429 || status == 503 || contains(lower, "too_many_requests") ||
        contains(lower, "too_many_write_operations")) {
        if (const auto wait = dropbox_retry_after(retry_after, body))
            return error(ErrorKind::RateLimited,
                         fmt::format("Dropbox is rate limiting requests; retry after {}s", *wait));
        // A 503 is rate limiting only when a wait time came with it; without one it goes on to the
        // general status error below.
        if (status != 503)
            return error(ErrorKind::RateLimited, "Dropbox is rate limiting requests");
    }
    return sync_status_error(fmt::format("{} ({}): {}", operation, status, body), status);
}

CoreError dropbox_auth_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                                     std::string_view body) {
    // Tested before the status, because a missing_scope answer that comes as a 401 would otherwise
    // be told as an expired sign-in.
    if (contains(ascii_lower(body), "missing_scope"))
        return error(ErrorKind::Sync,
                     "The Dropbox app is missing the account_info.read permission");
    if (status == 401)
        return dropbox_error_message(401, retry_after, body, "Dropbox authentication expired");
    std::string summary;
    auto value = json::parse(body);
    const json::Value* given = value ? value->find("error_summary") : nullptr;
    if (given != nullptr && given->get<std::string>() != nullptr) {
        summary = *given->get<std::string>();
    } else {
        // Without a string in error_summary the body itself is quoted, and a blank one becomes
        // "empty response".
        const std::string_view trimmed = unicode::trim(body);
        if (trimmed.empty())
            summary = "empty response";
        else if (trimmed.size() > 200)
            summary = first_chars(trimmed, 200) + "...";
        else
            summary = std::string(trimmed);
    }
    return error(ErrorKind::Sync,
                 fmt::format("Dropbox refused the account lookup ({}): {}", status, summary));
}

Result<net::HttpRequest> dropbox_api_arg_header(net::HttpRequest request, std::string_view json) {
    for (char c : json) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters other than tab cannot stand in a header value; a line break would end
        // the header early. The request is then refused before the header is added.
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return fail(http_error_to_app_error(
                "Dropbox request",
                HttpFailure{HttpFailure::Kind::Other, 0, redact_url(request.url),
                            "builder error: invalid Dropbox-API-Arg header value"}));
    }
    request.headers.push_back({"Dropbox-API-Arg", std::string(json), false});
    return request;
}

std::optional<std::string> header_text(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    for (char c : *value) {
        const auto u = static_cast<unsigned char>(c);
        // Stricter than the check on the outgoing header: bytes from 0x80 up are refused too, and
        // a single bad byte gives nullopt for the whole value instead of a shortened one.
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return std::nullopt;
    }
    return std::string(*value);
}

std::optional<std::string> rev_from_api_result(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    if (!value) return std::nullopt;
    const json::Value* rev = value->find("rev");
    // A rev that is missing or not a string gives the same nullopt as absent or unparsable text,
    // so callers cannot tell these cases apart.
    if (rev == nullptr || rev->get<std::string>() == nullptr) return std::nullopt;
    return *rev->get<std::string>();
}

std::string body_text(const net::HttpResponse& response) {
    return utf8_lossy(response.body);
}

CoreError failure_of(const net::HttpResponse& response, std::string_view operation) {
    return dropbox_error_message(response.status, retry_after_header_secs(response.headers),
                                 body_text(response), operation);
}

}  // namespace korvane::sync
