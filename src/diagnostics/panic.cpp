/*
 * Turns an uncaught exception, a failed runtime task or a fatal start-up error into a record for
 * crash.log and then for the log. The terminate handler and report_panic both go through
 * record_panic; report_panic also prints to standard error, while the handler passes control to
 * the one it replaced. The folder comes from two write-once slots, and the one filled by
 * set_log_dir outranks the early one from install_panic_hook.
 */
#include "diagnostics/panic.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/runtime.hpp"
#include "base/text/unicode.hpp"
#include "base/timefmt.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "korvane_lib::diagnostics";

struct LogDirRecord {
    std::optional<fs::path> dir;
};

// Write-once records, published with a single atomic store and never freed: the panic hook may
// read them from any thread at any moment until the process ends.
std::atomic<const LogDirRecord*> g_log_dir{nullptr};
std::atomic<const LogDirRecord*> g_early_log_dir{nullptr};
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};
std::atomic<bool> g_hook_installed{false};

// The first caller wins, even with nullopt, because the slot then holds a non-null record. The
// release half of the exchange pairs with the acquire loads in current_logs_dir, so a reader that
// sees the pointer also sees the finished path. A losing record was never published and can be
// deleted.
bool record_once(std::atomic<const LogDirRecord*>& slot, std::optional<fs::path> dir) {
    auto* record = new LogDirRecord{std::move(dir)};
    const LogDirRecord* expected = nullptr;
    if (slot.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) return true;
    delete record;
    return false;
}

void log_panic(std::string_view line) {
    try {
        if (spdlog::get_level() == spdlog::level::off) return;
        auto logger = spdlog::get(std::string(kLogTarget));
        if (!logger) {
            auto base = spdlog::default_logger();
            if (!base) return;
            logger = base->clone(std::string(kLogTarget));
        }
        logger->error("{}", line);
        logger->flush();
    } catch (...) {
        // A logger that fails here must not stop the rest of the report.
    }
}

void record_panic(std::string_view message, std::string_view location) {
    const std::string thread = current_thread_name();
    const std::string report =
        format_panic_report({message, location, thread, std::chrono::system_clock::now()});
    // The file comes before the logger, so a logging failure cannot cost crash.log its record.
    append_crash_log(report);
    log_panic(std::string(unicode::trim_end(report)));
}

// Never cleared, since crash_hook does not return: a second terminate on this thread during the
// report goes straight to the previous handler instead of reporting again.
thread_local bool t_in_hook = false;

[[noreturn]] void crash_hook() {
    if (!t_in_hook) {
        t_in_hook = true;
        try {
            const std::exception_ptr error = std::current_exception();
            const std::string message =
                error ? panic_message(error) : "terminate called without an active exception";
            record_panic(message, "<unknown>");
        } catch (...) {
            // Out of memory while reporting: fall through to the previous handler.
        }
    }
    if (const std::terminate_handler previous = g_previous_terminate.load()) previous();
    std::abort();
}

}  // namespace

void set_log_dir(std::optional<std::filesystem::path> dir) {
    record_once(g_log_dir, std::move(dir));
}

std::optional<std::filesystem::path> current_logs_dir() {
    // A recorded nullopt ends the search too: the early folder is then not consulted.
    if (const LogDirRecord* record = g_log_dir.load(std::memory_order_acquire)) return record->dir;
    if (const LogDirRecord* early = g_early_log_dir.load(std::memory_order_acquire))
        return early->dir;
    return std::nullopt;
}

void install_panic_hook(std::optional<std::filesystem::path> early_logs_dir) {
    // A second installation would read crash_hook back as the previous handler, and the hook would
    // call itself.
    if (g_hook_installed.exchange(true)) return;
    record_once(g_early_log_dir, std::move(early_logs_dir));
    const std::terminate_handler previous = std::get_terminate();
    // Stored before set_terminate, so the hook has its successor from the first call.
    g_previous_terminate.store(previous ? previous : std::abort);
    std::set_terminate(crash_hook);
    // A task root turns the exception into an error value; the failure still leaves its trace.
    set_task_failure_hook([](std::string_view text) { report_panic(text, "<unknown>"); });
}

void report_panic(std::string_view message, std::string_view location) {
    record_panic(message, location);
    const std::string thread = current_thread_name();
    std::fprintf(stderr, "thread '%s' panicked at %.*s:\n%.*s\n", thread.c_str(),
                 static_cast<int>(location.size()), location.data(),
                 static_cast<int>(message.size()), message.data());
}

void fatal_error(std::string_view message, std::source_location where) {
    report_panic(message, panic_location(where));
    // std::_Exit need not flush stdio streams.
    std::fflush(stderr);
    // Other threads may still run: skip static destructors rather than race them.
    std::_Exit(101);
}

std::string panic_location(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

std::string panic_message(std::exception_ptr error) {
    if (!error) return "non-string panic payload";
    try {
        // An exception_ptr does not reveal its type, so the exception is rethrown and sorted by
        // the catch clauses; other types reach the last return.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "non-string panic payload";
    } catch (...) {
    }
    return "non-string panic payload";
}

std::string current_thread_name() {
    // On Linux the thread id equals the process id only on the main thread.
    if (::gettid() == ::getpid()) return "main";
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        return "<unnamed>";
    // A Linux thread starts with the process's name; only a different one was given to it.
    const std::string_view inherited =
        std::string_view(program_invocation_short_name).substr(0, 15);
    // For a process called korvane-desktop-app both sides are korvane-desktop, cut to 15 bytes. A
    // thread deliberately given that same name also counts as unnamed.
    if (name == inherited) return "<unnamed>";
    return name;
}

std::string format_panic_report(const PanicRecord& panic) {
    const auto time = std::chrono::time_point_cast<std::chrono::nanoseconds>(panic.time);
    return fmt::format("[{}] panic in thread '{}' at {}: {}\n", format_rfc3339(time), panic.thread,
                       panic.location, panic.message);
}

std::optional<std::filesystem::path> crash_log_path() {
    auto dir = current_logs_dir();
    if (!dir) return std::nullopt;
    return *dir / "crash.log";
}

void append_crash_log(const std::filesystem::path& file, std::string_view text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    struct stat st {};
    // A file of exactly 524,288 bytes is still appended to; one byte more and it is removed. The
    // check precedes the write, so a report may carry the file past the limit.
    if (::stat(file.c_str(), &st) == 0 &&
        static_cast<std::uintmax_t>(st.st_size) > kCrashLogMaxBytes)
        ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: done advances by what was taken, EINTR retries,
        // and zero or another error gives up, leaving a partial record.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void append_crash_log(std::string_view text) {
    if (auto path = crash_log_path()) append_crash_log(*path, text);
}

}  // namespace korvane
