// Panic capture with crash.log, the diagnostics report, and the redaction of log lines that
// leave the core inside that report.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// ---- logs folder and crash log ----

// Records the logs folder once for the whole process (nullopt: there is none). Later calls are
// ignored, so set-up can call it without caring whether it already ran.
void set_log_dir(std::optional<std::filesystem::path> dir);
// The recorded logs folder, else the early folder given to install_panic_hook, else nothing.
std::optional<std::filesystem::path> current_logs_dir();

// Installs the process-wide hook around the current std::terminate handler: an uncaught
// exception first leaves its line in crash.log and the log, then the previous handler runs.
// Exceptions caught at the runtime's task roots are reported through report_panic.
// `early_logs_dir` is where crash.log goes until set_log_dir records the real folder.
void install_panic_hook(std::optional<std::filesystem::path> early_logs_dir);

// For task roots and fatal start-up errors: writes the crash line to crash.log and the log,
// then prints the panic to standard error as an unhandled one would be.
void report_panic(std::string_view message, std::string_view location);
// Reports a fatal start-up error and ends the process with status 101.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// "file:line:column".
std::string panic_location(const std::source_location& where);
// The text of an exception: what() of a std::exception, a thrown string or C string as is,
// otherwise "non-string panic payload".
std::string panic_message(std::exception_ptr error);
// "main" on the process's main thread, "<unnamed>" for a thread that was never named.
std::string current_thread_name();

struct PanicRecord {
    std::string_view message;
    std::string_view location;
    std::string_view thread;
    std::chrono::system_clock::time_point time;
};
// One crash.log record with its final line feed.
std::string format_panic_report(const PanicRecord& panic);

inline constexpr std::uintmax_t kCrashLogMaxBytes = 524'288;

// `logs_dir`/crash.log, or nothing without a folder.
std::optional<std::filesystem::path> crash_log_path();
// Appends to the crash log at `file`, deleting it first when it has grown past the limit.
// Creates missing folders. Every failure is silent: this runs while the process is dying.
void append_crash_log(const std::filesystem::path& file, std::string_view text);
void append_crash_log(std::string_view text);

// ---- diagnostics report ----

inline constexpr std::size_t kRecentLogWindowBytes = 65'536;
inline constexpr std::size_t kRecentLogMaxLines = 200;
inline constexpr std::size_t kRecentLogBudgetBytes = 12'288;

// What the command gathers from other modules and the host before building the report.
struct DiagnosticsInputs {
    std::string app_version;
    std::string os = "linux";
    std::string os_version = "unknown";               // the platform's version text
    std::optional<std::string> ui_language;           // argument from the front end
    std::optional<std::string> webview_version;       // argument from the front end
    std::optional<std::string> host_webview_version;  // the engine's own version, if known
    std::string sync_target_kind = "none";            // `kind` of the configured target
    std::optional<std::filesystem::path> vault_root;  // the open vault, if any
    std::uint32_t note_count = 0;                     // 0 when no vault or counting failed
    std::uint32_t folder_count = 0;
    std::optional<std::filesystem::path> logs_dir;  // usually current_logs_dir()
};

struct DiagnosticsReport {
    std::string app_version;
    std::string os;
    std::string os_version;
    std::string arch;
    std::optional<std::string> webview_version;
    std::string ui_language;
    std::string sync_target_kind;
    std::uint32_t note_count = 0;
    std::uint32_t folder_count = 0;
    std::vector<std::string> recent_logs;

    friend bool operator==(const DiagnosticsReport&, const DiagnosticsReport&) = default;
};

// Never fails: every missing source has its fallback.
DiagnosticsReport diagnostics_gather(const DiagnosticsInputs& inputs);
// The reply, compact, members in the order of the record.
std::string diagnostics_report_json(const DiagnosticsReport& report);

// The redacted last lines of the log, oldest first, at most `line_limit` of them and within
// `budget` bytes of JSON; empty when the file cannot be read.
std::vector<std::string> recent_log_lines(const std::filesystem::path& log_file,
                                          const std::optional<std::filesystem::path>& vault_root,
                                          std::size_t line_limit, std::size_t budget);
// Keeps the newest lines whose JSON strings (plus one byte each) fit the budget; a newest line
// that alone is too large is cut between characters.
std::vector<std::string> fit_lines_to_budget(std::vector<std::string> lines, std::size_t budget);

// ---- redaction ----

std::string redact_log_line(std::string_view line,
                            const std::optional<std::filesystem::path>& vault_root);
std::string redact_secrets(std::string_view text);
// Replaces bytes [start, end) by "<redacted>".
void redact_range(std::string& text, std::size_t start, std::size_t end);
std::string redact_vault_path(std::string_view text, std::string_view form);
std::string mask_note_path(std::string_view token);

}  // namespace korvane
