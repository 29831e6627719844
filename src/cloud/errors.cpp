/*
 * Turns an unsuccessful reply of the service into one `CoreError`. `decode_reply` is the entry: it
 * lets 2xx pass, refuses redirects, and tries to read the body as the service's JSON error. If
 * that works, `map_server_error` goes by the error code; if not, `map_http_status_error` goes by
 * the status and quotes the start of the body. `map_update_check_error` later recognises a 503 by
 * the wording these two produce, so their message formats and its prefixes must change together.
 */
#include "cloud/errors.hpp"

#include <fmt/format.h>

#include <charconv>

#include "base/json/json.hpp"
#include "base/text/utf8.hpp"

namespace korvane::cloud {
namespace {

struct ServerErrorPayload {
    std::string code;
    std::string message;
    std::optional<std::uint64_t> retry_after;
};
KORVANE_JSON_RECORD(ServerErrorPayload,
                    json::record<ServerErrorPayload>(
                        "ServerErrorPayload", json::field("code", &ServerErrorPayload::code),
                        json::field("message", &ServerErrorPayload::message),
                        json::field("retry_after", &ServerErrorPayload::retry_after)));

// The expected body has the form {"error": {"code": ..., "message": ..., "retry_after": ...}},
// where the last member may be absent. A body that cannot be read this way is treated as plain
// text.
struct ServerErrorWrapper {
    ServerErrorPayload error;
};
KORVANE_JSON_RECORD(ServerErrorWrapper,
                    json::record<ServerErrorWrapper>("ServerErrorWrapper",
                                                     json::field("error",
                                                                 &ServerErrorWrapper::error)));

// Both mappings fall back on this table, so a status means the same with and without a JSON body.
// None leaves the choice to the caller, which ends in `Sync` except for one case of 503.
std::optional<ErrorKind> kind_for_status(std::uint16_t status) {
    switch (status) {
        case 401:
            return ErrorKind::AuthRequired;
        case 404:
            return ErrorKind::NotFound;
        case 409:
            return ErrorKind::Conflict;
        case 412:
            return ErrorKind::PreconditionFailed;
        case 413:
            return ErrorKind::QuotaExceeded;
        case 423:
            return ErrorKind::VaultRekeying;
        case 429:
            return ErrorKind::RateLimited;
        default:
            return std::nullopt;
    }
}

CoreError make(ErrorKind kind, std::string detail) {
    return CoreError{kind, std::move(detail), 0};
}

}  // namespace

std::optional<std::uint64_t> parse_retry_after(std::string_view header) {
    for (char c : header)
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    // `from_chars` does not read a plus sign, so one is taken off here; "++5" still fails, and so
    // does "+" alone.
    if (!header.empty() && header.front() == '+') header.remove_prefix(1);
    if (header.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), n);
    // The number must fill the whole header and fit in 64 bits: "120" gives 120, while "120s" and
    // a value that overflows give none.
    if (ec != std::errc() || end != header.data() + header.size()) return std::nullopt;
    return n;
}

CoreError map_server_error(std::uint16_t status, std::string_view code, std::string_view message,
                           std::optional<std::uint64_t> retry_secs) {
    // The waiting time survives only as text in the message: "Slow down" with 30 seconds becomes
    // "Slow down (retry after 30s)".
    const std::string m = retry_secs ? fmt::format("{} (retry after {}s)", message, *retry_secs)
                                     : std::string(message);
    struct Row {
        std::string_view code;
        ErrorKind kind;
        enum { Plain, Prefixed, ServiceFull, Forbidden } form;
    };
    // Codes are compared exactly, including case, and the form says how the message is worded. A
    // prefixed row keeps the code visible, as in "VALIDATION: Title missing".
    static constexpr Row kRows[] = {
        {"CONFLICT", ErrorKind::Conflict, Row::Plain},
        {"FORBIDDEN", ErrorKind::SyncStatus, Row::Forbidden},
        {"NOT_FOUND", ErrorKind::NotFound, Row::Plain},
        {"OTP_LOCKED", ErrorKind::OtpLocked, Row::Plain},
        {"VALIDATION", ErrorKind::Validation, Row::Prefixed},
        {"KEY_CHANGED", ErrorKind::KeyChanged, Row::Plain},
        {"NEEDS_REGRANT", ErrorKind::KeyChanged, Row::Plain},
        {"INVALID_OTP", ErrorKind::InvalidOtp, Row::Plain},
        {"SERVICE_FULL", ErrorKind::QuotaExceeded, Row::ServiceFull},
        {"QUOTA_EXCEEDED", ErrorKind::QuotaExceeded, Row::Plain},
        {"RATE_LIMITED", ErrorKind::RateLimited, Row::Plain},
        {"EMAIL_BUDGET_EXHAUSTED", ErrorKind::RateLimited, Row::Plain},
        {"AUTH_REQUIRED", ErrorKind::AuthRequired, Row::Plain},
        {"TOKEN_REVOKED", ErrorKind::AuthRequired, Row::Plain},
        {"INVALID_CREDENTIALS", ErrorKind::AuthRequired, Row::Plain},
        {"VAULT_REKEYING", ErrorKind::VaultRekeying, Row::Plain},
        {"DECRYPT_FAILED", ErrorKind::DecryptFailed, Row::Plain},
        {"STEPUP_REQUIRED", ErrorKind::StepupRequired, Row::Plain},
        {"GENERATION_MISMATCH", ErrorKind::GenerationMismatch, Row::Plain},
        {"PRECONDITION_FAILED", ErrorKind::PreconditionFailed, Row::Plain},
        {"DIAGNOSTICS_TOO_LARGE", ErrorKind::Validation, Row::Prefixed},
        {"LEGAL_VERSION_OUTDATED", ErrorKind::Validation, Row::Prefixed},
    };
    // A listed code outranks the status: `NEEDS_REGRANT` sent with 409 becomes `KeyChanged`, not
    // `Conflict`.
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        switch (row.form) {
            case Row::Plain:
                return make(row.kind, m);
            case Row::Prefixed:
                return make(row.kind, fmt::format("{}: {}", code, m));
            case Row::ServiceFull:
                return make(row.kind, fmt::format("Service full: {}", m));
            case Row::Forbidden:
                // This error carries 403 whatever status the reply had.
                return sync_status_error(m, 403);
        }
    }
    // For an unlisted code the status decides. A 500 with the message "boom" matches nothing and
    // becomes `Sync` with "500: boom".
    if (auto kind = kind_for_status(status)) return make(*kind, m);
    return make(ErrorKind::Sync, fmt::format("{}: {}", status, m));
}

CoreError map_http_status_error(std::uint16_t status, std::string_view body,
                                std::optional<std::uint64_t> retry_secs) {
    // Cut at 200 Unicode scalar values, never inside a character.
    std::string text;
    std::size_t count = 0, i = 0;
    const std::string lossy = utf8_lossy(body);
    // The lead byte gives each character's length, which relies on `utf8_lossy` having replaced
    // malformed bytes. For 201 two-byte characters the loop stops at byte 400 and "..." is added;
    // exactly 200 characters stay unmarked.
    for (; i < lossy.size() && count < 200; ++count) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(lossy[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        i += len;
    }
    text = lossy.substr(0, i);
    if (i < lossy.size()) text += "...";
    const std::string message =
        retry_secs ? fmt::format("HTTP {} (retry after {}s): {}", status, *retry_secs, text)
                   : fmt::format("HTTP {}: {}", status, text);
    if (auto kind = kind_for_status(status)) return make(*kind, message);
    // A 503 that names a waiting time is handled like rate limiting; without one it stays a `Sync`
    // error.
    if (status == 503 && retry_secs) return make(ErrorKind::RateLimited, message);
    return make(ErrorKind::Sync, message);
}

Status decode_reply(std::uint16_t status, std::optional<std::string_view> retry_after_header,
                    std::string_view body) {
    if (status >= 200 && status <= 299) return {};
    if (status >= 300 && status <= 399)
        return fail(ErrorKind::Sync, "Unexpected redirect from the server");
    const auto header_retry =
        retry_after_header ? parse_retry_after(*retry_after_header) : std::nullopt;
    const std::string text = utf8_lossy(body);
    if (auto wrapper = json::read_text<ServerErrorWrapper>(text)) {
        const auto& e = wrapper->error;
        // A waiting time in the body takes precedence over the one in the header.
        return fail(map_server_error(status, e.code, e.message,
                                     e.retry_after ? e.retry_after : header_retry));
    }
    return fail(map_http_status_error(status, text, header_retry));
}

CoreError map_update_check_error(const CoreError& error) {
    // Decided from the status the service answered, never from digits that happen to appear
    // inside a message. The prefixes are the ones the mapping above writes from a 503 status,
    // and only with the kinds it gives them.
    const std::string_view d = error.detail;
    // "HTTP 503: " and "HTTP 503 (retry after " come from `map_http_status_error`, "503: " from
    // `map_server_error` for an unlisted code. Matching only at the start keeps a 503 quoted
    // further on in a message from counting.
    const bool from_status =
        (error.kind == ErrorKind::SyncStatus && error.status == 503) ||
        (error.kind == ErrorKind::Sync &&
         (d.starts_with("HTTP 503: ") || d.starts_with("503: "))) ||
        (error.kind == ErrorKind::RateLimited && d.starts_with("HTTP 503 (retry after "));
    // This marker counts anywhere in the detail and with any kind of error.
    const bool unavailable = from_status || d.find("latest_unavailable") != std::string::npos;
    if (unavailable) return make(ErrorKind::Sync, "unavailable");
    return error;
}

}  // namespace korvane::cloud
