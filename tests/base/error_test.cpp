/*
 * These tests pin down how a CoreError is shown, judged and made. The first group checks the JSON
 * sent out, the display text, the debug text and the wire codes against fixed strings. The second
 * checks the decisions read back out of an error: whether to try again, and how many seconds to
 * wait, which are partly parsed from the detail text. The last group goes the other way and turns
 * HTTP failures and system error codes into errors. Because retry decisions read the wording of
 * details, a change of wording in one place can change behaviour in another.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <set>

namespace korvane {
namespace {

// Leaves the status at 0, so it does not suit SyncStatus, whose number shows in its texts; those
// errors come from sync_status_error.
CoreError err(ErrorKind kind, std::string detail) {
    return CoreError{kind, std::move(detail), 0};
}

TEST(ErrorRecord, WireFormAndDisplay) {
    struct Case {
        CoreError error;
        const char* json;
        const char* display;
    };
    const Case cases[] = {
        {err(ErrorKind::NotFound, "Notes/a.md"), R"({"code":"not_found","message":"Notes/a.md"})",
         "Path not found: Notes/a.md"},
        {CoreError{ErrorKind::NoVault, {}, 0},
         R"({"code":"no_vault","message":"No vault is currently open"})",
         "No vault is currently open"},
        {sync_status_error("Service Unavailable", 503),
         R"({"code":"sync_error","message":"Service Unavailable"})",
         "Sync error (503): Service Unavailable"},
        {err(ErrorKind::Conflict, "x"), R"({"code":"conflict","message":"x"})",
         "Target already exists: x"},
        {err(ErrorKind::AlreadyExists, "x"), R"({"code":"already_exists","message":"x"})",
         "Already exists: x"},
        {err(ErrorKind::Io, "a\"b\\c\n\x01"), R"({"code":"io_error","message":"a\"b\\c\n\u0001"})",
         "I/O error: a\"b\\c\n\x01"},
        {err(ErrorKind::StepupRequired, "s"), R"({"code":"stepup_required","message":"s"})",
         "Step-up required: s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_to_json(c.error), c.json);
        EXPECT_EQ(describe_error(c.error), c.display);
    }
}

// Every variant in declaration order with its name, wire code and display text: the front end
// keys behaviour on the codes, so they are fixed letter for letter.
TEST(ErrorRecord, EveryVariantsNameCodeAndDisplay) {
    struct Row {
        ErrorKind kind;
        const char* name;
        const char* code;
        const char* display;  // for "x" as the detail (message "m", status 503 for SyncStatus)
    };
    // Rows must stay in declaration order, because the loop compares each enumerator's value with
    // its row index.
    const Row rows[] = {
        {ErrorKind::NoVault, "NoVault", "no_vault", "No vault is currently open"},
        {ErrorKind::NotFound, "NotFound", "not_found", "Path not found: x"},
        {ErrorKind::OutsideVault, "OutsideVault", "outside_vault",
         "Target path is outside the vault boundary: x"},
        {ErrorKind::InvalidName, "InvalidName", "invalid_name",
         "Invalid filename or directory name: x"},
        {ErrorKind::Io, "Io", "io_error", "I/O error: x"},
        {ErrorKind::Conflict, "Conflict", "conflict", "Target already exists: x"},
        {ErrorKind::TooLarge, "TooLarge", "too_large",
         "Payload or file size exceeds maximum limit: x"},
        {ErrorKind::Encoding, "Encoding", "encoding_error", "Encoding error: x"},
        {ErrorKind::Modified, "Modified", "modified", "File was modified on disk: x"},
        {ErrorKind::Sync, "Sync", "sync_error", "Sync error: x"},
        {ErrorKind::Network, "Network", "network_error", "Network error: x"},
        {ErrorKind::SyncStatus, "SyncStatus", "sync_error", "Sync error (503): m"},
        {ErrorKind::AlreadyExists, "AlreadyExists", "already_exists", "Already exists: x"},
        {ErrorKind::NotConfigured, "NotConfigured", "not_configured", "Not configured: x"},
        {ErrorKind::Validation, "Validation", "validation", "Validation error: x"},
        {ErrorKind::AuthRequired, "AuthRequired", "auth_required", "Authentication required: x"},
        {ErrorKind::QuotaExceeded, "QuotaExceeded", "quota_exceeded", "Quota exceeded: x"},
        {ErrorKind::RateLimited, "RateLimited", "rate_limited", "Rate limited: x"},
        {ErrorKind::PreconditionFailed, "PreconditionFailed", "precondition_failed",
         "Precondition failed: x"},
        {ErrorKind::GenerationMismatch, "GenerationMismatch", "generation_mismatch",
         "Vault generation mismatch: x"},
        {ErrorKind::VaultRekeying, "VaultRekeying", "vault_rekeying", "Vault is rekeying: x"},
        {ErrorKind::MassDeleteBlocked, "MassDeleteBlocked", "mass_delete_blocked",
         "Mass delete blocked: x"},
        {ErrorKind::RemoteMassDeleteBlocked, "RemoteMassDeleteBlocked",
         "remote_mass_delete_blocked", "Remote mass delete blocked: x"},
        {ErrorKind::JoinChoiceRequired, "JoinChoiceRequired", "join_choice_required",
         "Join choice required: x"},
        {ErrorKind::VaultMismatch, "VaultMismatch", "vault_mismatch", "Vault mismatch: x"},
        {ErrorKind::ManifestRollback, "ManifestRollback", "manifest_rollback",
         "Manifest rollback: x"},
        {ErrorKind::UpdateRequired, "UpdateRequired", "update_required", "Update required: x"},
        {ErrorKind::KeyChanged, "KeyChanged", "key_changed", "Key changed: x"},
        {ErrorKind::DecryptFailed, "DecryptFailed", "decrypt_failed", "Decryption failed: x"},
        {ErrorKind::InvalidOtp, "InvalidOtp", "invalid_otp", "Invalid OTP: x"},
        {ErrorKind::OtpLocked, "OtpLocked", "otp_locked", "OTP locked: x"},
        {ErrorKind::StepupRequired, "StepupRequired", "stepup_required", "Step-up required: x"},
    };
    // A new variant without a row fails here, provided kErrorKindCount grows with the enum. The
    // assertion ends the test at once, as the index checks below would mean little with a row
    // missing.
    ASSERT_EQ(std::size(rows), std::size_t(kErrorKindCount));
    std::set<std::string_view> codes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // A variant inserted in the middle shifts the value of those after it, so this fails
        // unless its row goes in at the same place.
        EXPECT_EQ(int(row.kind), int(i));
        EXPECT_EQ(error_kind_name(row.kind), row.name);
        // SyncStatus needs a real status for "(503)" to come out. NoVault gets "x" as its detail
        // like the others, which shows below that its texts ignore the detail.
        CoreError error =
            row.kind == ErrorKind::SyncStatus ? sync_status_error("m", 503) : err(row.kind, "x");
        EXPECT_EQ(error_code(error), row.code);
        EXPECT_EQ(describe_error(error), row.display);
        // The JSON message is the bare detail without the display prefix: NotFound gives "x", not
        // "Path not found: x". NoVault alone puts its fixed sentence there.
        std::string message = row.kind == ErrorKind::NoVault      ? "No vault is currently open"
                              : row.kind == ErrorKind::SyncStatus ? "m"
                                                                  : "x";
        EXPECT_EQ(error_to_json(error),
                  std::string(R"({"code":")") + row.code + R"(","message":")" + message + "\"}");
        // The set drops repeats, so 32 rows leave 31 codes. Its views point into string literals
        // and stay valid after the row is done.
        codes.insert(row.code);
    }
    // Sync and SyncStatus share one code; every other code belongs to one variant.
    EXPECT_EQ(codes.size(), 31u);
}

TEST(ErrorRecord, DebugForm) {
    // A variant without a detail prints as its bare name, with no parentheses.
    EXPECT_EQ(debug_error(CoreError{ErrorKind::NoVault, {}, 0}), "NoVault");
    EXPECT_EQ(debug_error(err(ErrorKind::NotFound, "a\"b")), R"(NotFound("a\"b"))");
    // Characters that cannot be seen are escaped as in every other debug text.
    EXPECT_EQ(debug_error(err(ErrorKind::Io, "a\tb\x7F\u200Bc\xFF")),
              "Io(\"a\\tb\\u{7f}\\u{200b}c\xFF\")");
    // The status follows the quoted message as a plain number, so debug text shows both parts of
    // the error.
    EXPECT_EQ(debug_error(sync_status_error("m", 404)), R"(SyncStatus("m", 404))");
}

TEST(ErrorRetry, Classification) {
    struct Case {
        CoreError error;
        bool retryable;
    };
    // Wording counts only for some kinds: "network" makes an Io error retryable but not a NotFound
    // one. For SyncStatus, 404 and 429 stay final even with "network" or "timeout" in the message,
    // while 501 and 302 are retried when the message speaks of a lost connection or a timeout, in
    // either letter case. For Sync the code is read from the text after "http" or "status" and
    // must have exactly three digits: "http 5030 then status: 502" skips 5030 and takes 502,
    // whereas "http 404 then status 503" is settled by the 404.
    const Case cases[] = {
        {err(ErrorKind::Network, "x"), true},
        {err(ErrorKind::RateLimited, "x"), true},
        {err(ErrorKind::Io, "The network name cannot be found."), true},
        {err(ErrorKind::Io, "Connection reset by peer (os error 104)"), true},
        {err(ErrorKind::Io, "Permission denied (os error 13)"), false},
        {sync_status_error("x", 503), true},
        {sync_status_error("x", 500), true},
        {sync_status_error("x", 408), true},
        {sync_status_error("x", 423), true},
        {sync_status_error("x", 425), true},
        {sync_status_error("network down", 404), false},
        {sync_status_error("timeout", 429), false},
        {sync_status_error("plain", 501), false},
        {sync_status_error("Connection lost", 501), true},
        {sync_status_error("TIMEOUT", 302), true},
        {sync_status_error("moved", 302), false},
        {err(ErrorKind::Sync, "upload: HTTP 503 Service Unavailable"), true},
        {err(ErrorKind::Sync, "http 404 then status 503"), false},
        {err(ErrorKind::Sync, "http 5030 then status: 502"), true},
        {err(ErrorKind::Sync, "status 42 and status: 504"), true},
        {err(ErrorKind::Sync, "no marker 503"), false},
        {err(ErrorKind::NotFound, "network timeout"), false},
        {err(ErrorKind::Modified, "connection"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_retryable_error(c.error), c.retryable) << debug_error(c.error);
}

TEST(ErrorRetry, RetryAfter) {
    struct Case {
        CoreError error;
        std::optional<std::uint64_t> secs;
    };
    // The number must be followed directly by "s", a leading plus is allowed, and the phrase is
    // matched with its letter case. The largest 64-bit value, 18446744073709551615, is still
    // accepted; twenty nines do not fit and give no value rather than a clamped one. A Network
    // error with the same text gives none, since the kind is checked too.
    const Case cases[] = {
        {err(ErrorKind::RateLimited, "slow down (retry after 30s)"), 30},
        {err(ErrorKind::RateLimited, "retry after +7s"), 7},
        {err(ErrorKind::RateLimited, "slow down (retry after 30 s)"), std::nullopt},
        {err(ErrorKind::RateLimited, "slow down (Retry after 30s)"), std::nullopt},
        {err(ErrorKind::RateLimited, "retry after s"), std::nullopt},
        {err(ErrorKind::RateLimited, "retry after +s"), std::nullopt},
        {err(ErrorKind::RateLimited, "retry after 99999999999999999999s"), std::nullopt},
        {err(ErrorKind::RateLimited, "retry after 18446744073709551615s"), 18446744073709551615ull},
        {err(ErrorKind::Network, "slow down (retry after 30s)"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_after_secs(c.error), c.secs) << c.error.detail;
}

TEST(ErrorHttp, FailureKindsAndAddressRedaction) {
    // The address carries a user, a password and a query token, and none of them may reach the
    // detail, which is shown to people and sent as JSON.
    HttpFailure timeout{HttpFailure::Kind::Timeout, 0, "https://u:p@host.example/a?token=1",
                        "operation timed out"};
    CoreError e = http_error_to_app_error("Dropbox request", timeout);
    EXPECT_EQ(e.kind, ErrorKind::Network);
    EXPECT_EQ(e.detail,
              "Dropbox request failed: operation timed out for url (https://host.example/a)");

    // With an empty address the detail ends after the message, without the "for url" part. The
    // status is kept as a number, so is_retryable_error can judge it without parsing text.
    HttpFailure status{HttpFailure::Kind::Status, 404, "",
                       "HTTP status client error (404 Not Found)"};
    e = http_error_to_app_error("WebDAV PUT", status);
    EXPECT_EQ(e.kind, ErrorKind::SyncStatus);
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.detail, "WebDAV PUT failed: HTTP status client error (404 Not Found)");

    // Timeout, Connect and Send failures become Network, which is retryable. Anything else becomes
    // Sync, which is retried only if its text names a suitable status.
    EXPECT_EQ(http_error_to_app_error("x", {HttpFailure::Kind::Connect, 0, "", "c"}).kind,
              ErrorKind::Network);
    EXPECT_EQ(http_error_to_app_error("x", {HttpFailure::Kind::Send, 0, "", "c"}).kind,
              ErrorKind::Network);
    EXPECT_EQ(http_error_to_app_error("x", {HttpFailure::Kind::Other, 0, "", "decode"}).kind,
              ErrorKind::Sync);

    // Scheme, host, port and path stay; user data, query and fragment go. In the last case the
    // query follows the host with no slash between, so the cut cannot rely on a path being there.
    EXPECT_EQ(redact_url("http://host:8080/dav/x#frag"), "http://host:8080/dav/x");
    EXPECT_EQ(redact_url("https://user@h/p?q=1"), "https://h/p");
    EXPECT_EQ(redact_url("https://h?q"), "https://h");
}

TEST(ErrorIo, OsTextIsEnglishWhateverTheLocale) {
    // Takes the locale from the environment, so on a machine set to another language a text that
    // followed the locale would differ from the English one expected here.
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    // The error code holds EACCES, 13 on Linux, and io_error puts that number into the detail
    // along with the text.
    CoreError e = io_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(e.kind, ErrorKind::Io);
    EXPECT_EQ(e.detail, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace korvane
