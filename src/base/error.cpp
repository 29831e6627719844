/*
 * Builds CoreError values from OS and HTTP failures, turns them into text and wire records, and
 * decides whether a failed operation is worth repeating. The io_error overloads and
 * http_error_to_app_error put a finished message in the detail, and the name, code and prefix come
 * from one constant table indexed by kind. The retry functions read the kind and status first, but
 * for some kinds they search the detail for words or numbers. Rewording a message can therefore
 * change what gets retried.
 */
#include "base/error.hpp"

#include <locale.h>
#include <string.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/json/json.hpp"
#include "base/text/debug_quoted.hpp"
#include "base/text/unicode.hpp"

namespace korvane {
namespace {

struct KindInfo {
    std::string_view name;
    std::string_view code;
    std::string_view prefix;  // display text before the detail
};

// Rows are looked up by the numeric value of ErrorKind, so they must stay in its declaration
// order. A row too few still compiles and leaves the last kinds with empty text. Sync and
// SyncStatus share one wire code, so a reader of the code alone cannot tell them apart.
constexpr std::array<KindInfo, kErrorKindCount> kKinds{{
    {"NoVault", "no_vault", "No vault is currently open"},
    {"NotFound", "not_found", "Path not found: "},
    {"OutsideVault", "outside_vault", "Target path is outside the vault boundary: "},
    {"InvalidName", "invalid_name", "Invalid filename or directory name: "},
    {"Io", "io_error", "I/O error: "},
    {"Conflict", "conflict", "Target already exists: "},
    {"TooLarge", "too_large", "Payload or file size exceeds maximum limit: "},
    {"Encoding", "encoding_error", "Encoding error: "},
    {"Modified", "modified", "File was modified on disk: "},
    {"Sync", "sync_error", "Sync error: "},
    {"Network", "network_error", "Network error: "},
    {"SyncStatus", "sync_error", "Sync error ("},
    {"AlreadyExists", "already_exists", "Already exists: "},
    {"NotConfigured", "not_configured", "Not configured: "},
    {"Validation", "validation", "Validation error: "},
    {"AuthRequired", "auth_required", "Authentication required: "},
    {"QuotaExceeded", "quota_exceeded", "Quota exceeded: "},
    {"RateLimited", "rate_limited", "Rate limited: "},
    {"PreconditionFailed", "precondition_failed", "Precondition failed: "},
    {"GenerationMismatch", "generation_mismatch", "Vault generation mismatch: "},
    {"VaultRekeying", "vault_rekeying", "Vault is rekeying: "},
    {"MassDeleteBlocked", "mass_delete_blocked", "Mass delete blocked: "},
    {"RemoteMassDeleteBlocked", "remote_mass_delete_blocked", "Remote mass delete blocked: "},
    {"JoinChoiceRequired", "join_choice_required", "Join choice required: "},
    {"VaultMismatch", "vault_mismatch", "Vault mismatch: "},
    {"ManifestRollback", "manifest_rollback", "Manifest rollback: "},
    {"UpdateRequired", "update_required", "Update required: "},
    {"KeyChanged", "key_changed", "Key changed: "},
    {"DecryptFailed", "decrypt_failed", "Decryption failed: "},
    {"InvalidOtp", "invalid_otp", "Invalid OTP: "},
    {"OtpLocked", "otp_locked", "OTP locked: "},
    {"StepupRequired", "stepup_required", "Step-up required: "},
}};

// There is no bounds check, so the kind must be a declared enumerator. The row lives as long as
// the program, which lets callers hand out views into it.
const KindInfo& info(ErrorKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

// Matching is case-sensitive, so callers lower the text first and pass lower-case words.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

bool is_server_failure(unsigned status) {
    return status == 500 || status == 502 || status == 503 || status == 504;
}

// Looks for a status code written into the message, and needs lower-case input because the markers
// are lower case. "http 503" yields 5*100 + 0*10 + 3 = 503 and is retryable; text without such a
// number is not.
bool sync_detail_retryable(const std::string& lowered) {
    for (std::string_view marker : {"http ", "status: ", "status "}) {
        auto at = lowered.find(marker);
        if (at == std::string::npos) continue;
        std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < lowered.size() && lowered[end] >= '0' && lowered[end] <= '9') ++end;
        // Exactly three digits count as a status: after "status 5031" the run is four long, so the
        // next marker is tried.
        if (end - start != 3) continue;
        unsigned value =
            static_cast<unsigned>((lowered[start] - '0') * 100 + (lowered[start + 1] - '0') * 10 +
                                  (lowered[start + 2] - '0'));
        // The first marker in list order that has a three-digit number decides, even when the
        // answer is no.
        return is_server_failure(value);
    }
    return false;
}

// Created once on first use and kept for the life of the process. It is null if newlocale fails,
// which os_error_text checks for.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

std::string_view error_code(const CoreError& error) {
    return info(error.kind).code;
}

std::string_view error_kind_name(ErrorKind kind) {
    return info(kind).name;
}

std::string describe_error(const CoreError& error) {
    const KindInfo& k = info(error.kind);
    switch (error.kind) {
        case ErrorKind::NoVault:
            return std::string(k.prefix);
        case ErrorKind::SyncStatus:
            // The table's prefix ends in an open bracket that is closed here, giving "Sync error
            // (503): " and then the detail.
            return std::string(k.prefix) + std::to_string(error.status) + "): " + error.detail;
        default:
            return std::string(k.prefix) + error.detail;
    }
}

std::string debug_error(const CoreError& error) {
    std::string out(info(error.kind).name);
    if (error.kind == ErrorKind::NoVault) return out;
    out += '(';
    out += debug_quoted(error.detail);
    if (error.kind == ErrorKind::SyncStatus) {
        out += ", ";
        out += std::to_string(error.status);
    }
    out += ')';
    return out;
}

// Leaves out the kind's prefix, since the wire record carries the kind in its code. NoVault has no
// detail of its own, so its fixed text stands in.
std::string error_message(const CoreError& error) {
    if (error.kind == ErrorKind::NoVault) return std::string(info(error.kind).prefix);
    return error.detail;
}

std::string error_to_json(const CoreError& error) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("code");
    w.string(error_code(error));
    w.key("message");
    w.string(error_message(error));
    w.end_object();
    return out;
}

// The fixed locale also matters to is_retryable_error, which searches I/O details for English
// words such as "connection".
std::string os_error_text(int errnum) {
    const char* text = c_locale() ? strerror_l(errnum, c_locale()) : nullptr;
    std::string out = text ? text : "Unknown error";
    out += " (os error ";
    out += std::to_string(errnum);
    out += ')';
    return out;
}

CoreError io_error(int errnum) {
    return CoreError{ErrorKind::Io, os_error_text(errnum), 0};
}

CoreError io_error(const std::error_code& ec) {
    // Only in these two categories is the value an errno; in others the same number means
    // something else, so the category's own message is used.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return io_error(ec.value());
    return CoreError{ErrorKind::Io, ec.message(), 0};
}

CoreError io_error(std::string_view what, int errnum) {
    std::string detail(what);
    detail += ": ";
    detail += os_error_text(errnum);
    return CoreError{ErrorKind::Io, std::move(detail), 0};
}

std::string redact_url(std::string_view url) {
    std::size_t scheme_end = url.find("://");
    std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    // The last '@' is taken, so a password that itself contains one is dropped whole.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view rest = url.substr(authority_end);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string out(url.substr(0, authority_start));
    out += authority;
    out += rest;
    return out;
}

// A status failure keeps its number for is_retryable_error to judge, while the Other kind becomes
// Sync, where only a number found in the text can make it retryable.
CoreError http_error_to_app_error(std::string_view label, const HttpFailure& failure) {
    std::string message(label);
    message += " failed: ";
    message += failure.text;
    if (!failure.url.empty()) {
        message += " for url (";
        message += redact_url(failure.url);
        message += ')';
    }
    switch (failure.kind) {
        case HttpFailure::Kind::Timeout:
        case HttpFailure::Kind::Connect:
        case HttpFailure::Kind::Send:
            return CoreError{ErrorKind::Network, std::move(message), 0};
        case HttpFailure::Kind::Status:
            return sync_status_error(std::move(message), failure.status);
        case HttpFailure::Kind::Other:
            break;
    }
    return CoreError{ErrorKind::Sync, std::move(message), 0};
}

bool is_retryable_error(const CoreError& error) {
    switch (error.kind) {
        case ErrorKind::Network:
        case ErrorKind::RateLimited:
            return true;
        case ErrorKind::Io:
            return contains_any(unicode::lower_full(error.detail),
                                {"network", "connection", "timeout"});
        case ErrorKind::SyncStatus: {
            unsigned s = error.status;
            // These three 4xx codes must be tested before the range below, which refuses the rest,
            // 429 included, whatever the text says. Statuses outside both tests, such as 501, fall
            // through to the word search.
            if (is_server_failure(s) || s == 408 || s == 423 || s == 425) return true;
            if (s >= 400 && s <= 499) return false;
            return contains_any(unicode::lower_full(error.detail),
                                {"network", "timeout", "connection"});
        }
        case ErrorKind::Sync:
            return sync_detail_retryable(unicode::lower_full(error.detail));
        default:
            return false;
    }
}

// Reads the seconds from a detail such as "retry after 30s", giving 30. The marker is matched as
// written, without lowering.
std::optional<std::uint64_t> retry_after_secs(const CoreError& error) {
    if (error.kind != ErrorKind::RateLimited) return std::nullopt;
    constexpr std::string_view kMarker = "retry after ";
    std::string_view detail = error.detail;
    std::size_t at = detail.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view after = detail.substr(at + kMarker.size());
    std::size_t s = after.find('s');
    // An 's' right after the marker means there is no number, and stopping here keeps front()
    // below off an empty view.
    if (s == std::string_view::npos || s == 0) return std::nullopt;
    std::string_view number = after.substr(0, s);
    if (number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The digits must fill all the text before the 's': "30 seconds" leaves a space unread and
    // gives nothing, as does a value too large for 64 bits.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace korvane
