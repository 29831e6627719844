// Panic capture: the logs folder, crash.log, and the report of a panic or fatal start-up error.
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

// Records the logs folder once for the whole process (nullopt: there is none). Later calls are
// ignored, so set-up can call it without caring whether it already ran. It stays process-wide
// because the terminate handler that writes crash.log can be handed nothing.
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

}  // namespace korvane
