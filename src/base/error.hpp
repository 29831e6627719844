// The one error type of the core and its wire form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace korvane {

// Declaration order is part of the contract (it is the order of the wire-code table).
enum class ErrorKind : std::uint8_t {
    NoVault,
    NotFound,
    OutsideVault,
    InvalidName,
    Io,
    Conflict,
    TooLarge,
    Encoding,
    Modified,
    Sync,
    Network,
    SyncStatus,
    AlreadyExists,
    NotConfigured,
    Validation,
    AuthRequired,
    QuotaExceeded,
    RateLimited,
    PreconditionFailed,
    GenerationMismatch,
    VaultRekeying,
    MassDeleteBlocked,
    RemoteMassDeleteBlocked,
    JoinChoiceRequired,
    VaultMismatch,
    ManifestRollback,
    UpdateRequired,
    KeyChanged,
    DecryptFailed,
    InvalidOtp,
    OtpLocked,
    StepupRequired,
};

inline constexpr int kErrorKindCount = 32;

struct CoreError {
    ErrorKind kind = ErrorKind::Io;
    std::string detail;        // the message for SyncStatus; unused for NoVault
    std::uint16_t status = 0;  // SyncStatus only

    friend bool operator==(const CoreError&, const CoreError&) = default;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = Result<void>;

inline std::unexpected<CoreError> fail(ErrorKind kind, std::string detail = {}) {
    return std::unexpected(CoreError{kind, std::move(detail), 0});
}
inline std::unexpected<CoreError> fail(CoreError error) {
    return std::unexpected(std::move(error));
}
inline CoreError sync_status_error(std::string message, std::uint16_t status) {
    return CoreError{ErrorKind::SyncStatus, std::move(message), status};
}

// Unwraps a Result or returns its error from the enclosing function.
#define TRY(...)                                                                \
    ({                                                                          \
        auto&& korvane_try_result_ = (__VA_ARGS__);                             \
        if (!korvane_try_result_)                                               \
            return ::std::unexpected(::std::move(korvane_try_result_).error()); \
        ::std::move(korvane_try_result_).value();                               \
    })

std::string_view error_code(const CoreError& error);
std::string_view error_kind_name(ErrorKind kind);  // the variant name, as in `NotFound`
std::string describe_error(const CoreError& error);
std::string debug_error(const CoreError& error);
// The `message` member of the wire record.
std::string error_message(const CoreError& error);
// The wire record {"code":..,"message":..}, compact.
std::string error_to_json(const CoreError& error);

// "No such file or directory (os error 2)", in English whatever the process locale.
std::string os_error_text(int errnum);
CoreError io_error(int errnum);
CoreError io_error(const std::error_code& ec);
// An I/O failure with context, as "{what}: {os text}".
CoreError io_error(std::string_view what, int errnum);

// What the HTTP wrapper knows of a failed request.
struct HttpFailure {
    enum class Kind { Timeout, Connect, Send, Status, Other };
    Kind kind = Kind::Other;
    std::uint16_t status = 0;  // for Kind::Status
    std::string url;           // the request's address, when known
    std::string text;          // the client's description of the failure
};

CoreError http_error_to_app_error(std::string_view label, const HttpFailure& failure);
// The address without user-info, query or fragment, fit for messages and logs.
std::string redact_url(std::string_view url);

bool is_retryable_error(const CoreError& error);
std::optional<std::uint64_t> retry_after_secs(const CoreError& error);

}  // namespace korvane
