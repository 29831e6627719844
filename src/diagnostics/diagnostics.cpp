/*
 * Records crashes and failed tasks in crash.log and the logger, and builds a JSON report whose log
 * excerpt is redacted first. An uncaught exception reaches crash_hook, a task failure or fatal
 * error reaches report_panic, and both go through record_panic to append_crash_log and log_panic.
 * The crash log's folder comes from two write-once atomic slots, the early one filled by
 * install_panic_hook and the final one by set_log_dir. For the report, recent_log_lines reads the
 * end of korvane.log, passes each line through the ordered steps of redact_log_line and trims the
 * result to a byte budget.
 */
#include "diagnostics/diagnostics.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/timefmt.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "korvane_lib::diagnostics";
// redact_urls looks for this exact text to step over values that redact_secrets has already
// hidden, so both must share the constant. It contains none of the secret keys, so a replaced
// value is not taken for a new key.
constexpr std::string_view kRedacted = "<redacted>";

// ---- text helpers ----

struct Decoded {
    char32_t cp;  // U+FFFD for an ill-formed sequence
    std::size_t len;
};

Decoded decode_at(std::string_view s, std::size_t i) {
    std::size_t next = i;
    const char32_t cp = decode_next(s, next);
    return {cp, next - i};
}

// The character that ends right before `i`, never reaching back past `floor`.
Decoded decode_before(std::string_view s, std::size_t floor, std::size_t i) {
    const std::string_view window = s.substr(floor, i - floor);
    std::size_t pos = window.size();
    const char32_t cp = decode_prev(window, pos);
    return {cp, window.size() - pos};
}

using unicode::is_alphanumeric;
using unicode::is_white_space;

bool is_one_of(char32_t c, std::string_view ascii) {
    // The range check comes before the narrowing cast: without it U+0122 would shrink to 0x22 and
    // pass for a double quote.
    return c < 0x80 && ascii.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trailing_punct(char c) {
    return std::string_view(".:!?*}").find(c) != std::string_view::npos;
}

// Position of the first character at or after `from` that `stop` accepts, or the end.
template <class Stop>
std::size_t find_stop(std::string_view s, std::size_t from, Stop stop) {
    std::size_t i = from;
    while (i < s.size()) {
        const Decoded d = decode_at(s, i);
        if (stop(d.cp)) return i;
        i += d.len;
    }
    return s.size();
}

// Returns the size of `s` when nothing but white space follows, which diagnostics_gather uses to
// recognise a blank version string.
std::size_t skip_ws(std::string_view s, std::size_t from) {
    return find_stop(s, from, [](char32_t c) { return !is_white_space(c); });
}

// Bytes one character takes inside a JSON string: only '"', '\' and controls are escaped.
std::size_t json_char_len(unsigned char c) {
    switch (c) {
        case '"':
        case '\\':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
            return 2;
        default:
            return c < 0x20 ? 6 : 1;
    }
}

// Starts at 2 for the surrounding quotes, so a"b counts 2 + 1 + 2 + 1 = 6 bytes. The budget holds
// as long as the JSON writer escapes the same characters.
std::size_t json_string_len(std::string_view s) {
    std::size_t n = 2;
    for (unsigned char c : s) n += json_char_len(c);
    return n;
}

// ---- redaction passes ----

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

bool ends_secret(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"',;");
}

// Web address bodies and e-mail domains end at the same characters.
bool ends_address(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),;<>[]");
}

bool ends_email_local(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),:;<=>[]");
}

// Leaves out '<' and '>', since <vault>/Work must stay one token for mask_note_path to recognise
// its prefix.
bool splits_token(char32_t c) {
    return is_white_space(c) || is_one_of(c, "\"'(),;[]");
}

// Gives sentence punctuation back to the text: a body of host/a. ends before its dot. It stops at
// `start`, so a body of punctuation alone comes out empty.
std::size_t trim_trailing_punct(std::string_view s, std::size_t start, std::size_t end) {
    while (end > start && is_trailing_punct(s[end - 1])) --end;
    return end;
}

// Searches a lower-cased copy for the scheme but measures and copies the original, which works
// because ASCII lower-casing keeps byte offsets. The scheme is written back in lower case.
std::string redact_urls(std::string_view text) {
    const std::string lower = ascii_lower(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view scheme;
        const std::string_view rest = std::string_view(lower).substr(i);
        if (rest.starts_with("https://"))
            scheme = "https://";
        else if (rest.starts_with("http://"))
            scheme = "http://";
        if (scheme.empty()) {
            out += text[i++];
            continue;
        }
        const std::size_t body = i + scheme.size();
        // What the secrets pass hid (the user info, a keyed value) does not end the address:
        // its host and path can name a private server or document.
        std::size_t end = body;
        // For <redacted>@host/x the search stops at '<', jumps past the marker's 10 bytes and runs
        // on to the end of the address.
        for (;;) {
            end = find_stop(text, end, ends_address);
            if (!text.substr(end).starts_with(kRedacted)) break;
            end += kRedacted.size();
        }
        const std::size_t kept = trim_trailing_punct(text, body, end);
        out += scheme;
        out += "<url>";
        out.append(text.substr(kept, end - kept));
        i = end;
    }
    return out;
}

// Works outward from each '@', back over the local part and forward over the domain. `handled`
// marks how much of the text is already in the output, so the backward walk can't reach into it.
std::string redact_emails(std::string_view text) {
    std::string out;
    std::size_t handled = 0;
    std::size_t at;
    while ((at = text.find('@', handled)) != std::string_view::npos) {
        std::size_t local = at;
        while (local > handled) {
            const Decoded d = decode_before(text, handled, local);
            if (ends_email_local(d.cp)) break;
            local -= d.len;
        }
        const std::size_t end = find_stop(text, at + 1, ends_address);
        const std::size_t kept = trim_trailing_punct(text, at + 1, end);
        const std::string_view domain = text.substr(at + 1, kept - at - 1);
        if (local < at && !domain.empty() && domain.find('.') != std::string_view::npos &&
            domain.front() != '.' && domain.find('@') == std::string_view::npos) {
            out.append(text.substr(handled, local - handled));
            out += "<email>";
            out.append(text.substr(kept, end - kept));
            handled = end;
        } else {
            out.append(text.substr(handled, at + 1 - handled));
            handled = at + 1;
        }
    }
    out.append(text.substr(handled));
    return out;
}

// `from` must not be empty, because a match would then not move `start` forward; redact_vault_path
// returns early for that case.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    std::size_t hit;
    while ((hit = text.find(from, start)) != std::string_view::npos) {
        out.append(text.substr(start, hit - start));
        out += to;
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string redact_vault(std::string_view text, const fs::path& root) {
    std::string base = root.string();
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    // A root made only of separators is empty by now and gives nothing to look for, so the line
    // passes unchanged.
    if (base.empty()) return std::string(text);
    std::string forward = base;
    std::string backward = base;
    std::ranges::replace(forward, '\\', '/');
    std::ranges::replace(backward, '/', '\\');
    // Both spellings are searched, so a root of /data/v also hides the form with backslashes.
    return redact_vault_path(redact_vault_path(text, forward), backward);
}

// Note names may hold spaces, so white space is no boundary. A colon counts when a space follows,
// as in "saved: My Note.md", while the one in 12:30.md stays part of the name.
bool ends_note_name(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (std::string_view("\"'()/<=>[\\]").find(c) != std::string_view::npos) return true;
    return c == ':' && pos + 1 < text.size() && text[pos + 1] == ' ';
}

// Finds each .md ending and walks back to the start of the name, so "saved: My Note.md ok" becomes
// "saved: <note> ok". Without a boundary the walk runs back to the previous replacement or the
// line's start, so in "opened My Note.md" the word opened is hidden too.
std::string redact_note_names(std::string_view text) {
    const std::string lower = ascii_lower(text);
    std::string out;
    std::size_t copied = 0;  // end of the previous replacement
    std::size_t pos = 0;
    std::size_t hit;
    while ((hit = lower.find(".md", pos)) != std::string::npos) {
        const std::size_t after = hit + 3;
        pos = after;
        if (hit == 0) continue;
        if (after < text.size()) {
            const char32_t next = decode_at(text, after).cp;
            // An ending that runs on, as in .mdx or .md_old, is not a note's extension.
            if (is_alphanumeric(next) || next == U'_' || next == U'-') continue;
        }
        if (is_white_space(decode_before(text, 0, hit).cp)) continue;
        // Walking back by bytes can't split a character, because the boundaries are ASCII.
        // Stopping at `copied` keeps replacements from overlapping: "a.md b.md" gives "<note>
        // <note>".
        std::size_t name = hit;
        while (name > copied && !ends_note_name(text, name - 1)) --name;
        name = skip_ws(text.substr(0, hit), name);
        if (name == hit) continue;
        out.append(text.substr(copied, name - copied));
        out += "<note>";
        copied = after;
    }
    out.append(text.substr(copied));
    return out;
}

// Hands the pieces between separators to mask_note_path and copies each separator by its full
// encoded length, since white space outside ASCII takes several bytes.
std::string mask_path_tokens(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = find_stop(text, i, splits_token);
        if (end > i) out += mask_note_path(text.substr(i, end - i));
        if (end == text.size()) break;
        const std::size_t len = decode_at(text, end).len;
        out.append(text.substr(end, len));
        i = end + len;
    }
    return out;
}

// ---- logs folder ----

struct LogDirRecord {
    // Empty means that the caller gave no folder, which differs from a null slot, where nothing
    // has been recorded yet.
    std::optional<fs::path> dir;
};

// Write-once records, published with a single atomic store and never freed: the panic hook may
// read them from any thread at any moment until the process ends.
std::atomic<const LogDirRecord*> g_log_dir{nullptr};
std::atomic<const LogDirRecord*> g_early_log_dir{nullptr};
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};
std::atomic<bool> g_hook_installed{false};

// The first caller wins. A loser deletes its own record, which no other thread has seen. The
// release half of the exchange pairs with the acquire loads in current_logs_dir, so a reader sees
// a complete path.
bool record_once(std::atomic<const LogDirRecord*>& slot, std::optional<fs::path> dir) {
    auto* record = new LogDirRecord{std::move(dir)};
    const LogDirRecord* expected = nullptr;
    if (slot.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) return true;
    delete record;
    return false;
}

// ---- panic reporting ----

void log_panic(std::string_view line) {
    try {
        if (spdlog::get_level() == spdlog::level::off) return;
        auto logger = spdlog::get(std::string(kLogTarget));
        if (!logger) {
            auto base = spdlog::default_logger();
            if (!base) return;
            // The clone shares the default logger's sinks, so the panic lands in the ordinary log
            // under this target's name.
            logger = base->clone(std::string(kLogTarget));
        }
        // The line is passed as an argument, so braces in a panic message are not read as format
        // fields. The flush matters because the process may be about to end.
        logger->error("{}", line);
        logger->flush();
    } catch (...) {
        // A logger that fails here must not stop the rest of the report.
    }
}

// The crash log comes first, so that record doesn't depend on the logger. The report ends in a
// newline for the file; it is trimmed for the logger, which adds its own.
void record_panic(std::string_view message, std::string_view location) {
    const std::string thread = current_thread_name();
    const std::string report =
        format_panic_report({message, location, thread, std::chrono::system_clock::now()});
    append_crash_log(report);
    log_panic(std::string(unicode::trim_end(report)));
}

// Per thread: if reporting itself ends in terminate, the second entry goes straight to the
// previous handler instead of reporting again, while other threads can still record theirs.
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
    // A terminate handler must not return, so the abort below covers a previous one that does.
    if (const std::terminate_handler previous = g_previous_terminate.load()) previous();
    std::abort();
}

}  // namespace

// ---- logs folder and crash log ----

void set_log_dir(std::optional<std::filesystem::path> dir) {
    record_once(g_log_dir, std::move(dir));
}

// A record from set_log_dir wins even when it holds no folder; the early one is then not
// consulted.
std::optional<std::filesystem::path> current_logs_dir() {
    if (const LogDirRecord* record = g_log_dir.load(std::memory_order_acquire)) return record->dir;
    if (const LogDirRecord* early = g_early_log_dir.load(std::memory_order_acquire))
        return early->dir;
    return std::nullopt;
}

// The exchange lets one call through, even between threads. The early folder and the previous
// handler are stored before set_terminate, so crash_hook finds both from its first run.
void install_panic_hook(std::optional<std::filesystem::path> early_logs_dir) {
    if (g_hook_installed.exchange(true)) return;
    record_once(g_early_log_dir, std::move(early_logs_dir));
    const std::terminate_handler previous = std::get_terminate();
    g_previous_terminate.store(previous ? previous : std::abort);
    std::set_terminate(crash_hook);
    // A task root turns the exception into an error value; the failure still leaves its trace.
    set_task_failure_hook([](std::string_view text) { report_panic(text, "<unknown>"); });
}

// Returns to its caller, unlike crash_hook, so a failed task can leave its record while the
// process goes on.
void report_panic(std::string_view message, std::string_view location) {
    record_panic(message, location);
    const std::string thread = current_thread_name();
    // The views need not end in a null byte, so their lengths are passed as the precision.
    std::fprintf(stderr, "thread '%s' panicked at %.*s:\n%.*s\n", thread.c_str(),
                 static_cast<int>(location.size()), location.data(),
                 static_cast<int>(message.size()), message.data());
}

// Ends the process without unwinding, so destructors in the calling functions don't run either.
void fatal_error(std::string_view message, std::source_location where) {
    report_panic(message, panic_location(where));
    std::fflush(stderr);
    // Other threads may still run: skip static destructors rather than race them.
    std::_Exit(101);
}

std::string panic_location(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

// Rethrowing recovers the payload's type from the pointer. Standard exceptions, strings and C
// strings give their own text; a null C string or another type gives the fixed one.
std::string panic_message(std::exception_ptr error) {
    if (!error) return "non-string panic payload";
    try {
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
    // On Linux the first thread's id equals the process id.
    if (::gettid() == ::getpid()) return "main";
    // Linux allows a thread name 15 bytes and a terminator, which is why the program name is cut
    // to 15 before the comparison: "diagnostics-runner" is compared as "diagnostics-run".
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        return "<unnamed>";
    // A Linux thread starts with the process's name; only a different one was given to it.
    const std::string_view inherited =
        std::string_view(program_invocation_short_name).substr(0, 15);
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

// Gives up quietly, since it runs while a failure is being reported; a folder that can't be
// created shows up as a failed open. A file above kCrashLogMaxBytes is deleted and started anew
// before the write, so one at or just under the limit still grows by a report.
void append_crash_log(const std::filesystem::path& file, std::string_view text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 &&
        static_cast<std::uintmax_t>(st.st_size) > kCrashLogMaxBytes)
        ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from `done`. An interrupted
        // call is retried; other errors end the attempt.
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

// ---- diagnostics report ----

std::vector<std::string> fit_lines_to_budget(std::vector<std::string> lines, std::size_t budget) {
    // Walks back from the newest line and stops at the first that doesn't fit, so the kept lines
    // are an unbroken tail. With a budget of 10, a last line "cc" costs 2 + 2 + 1 = 5 and "bbb"
    // before it costs 6, so "cc" alone stays.
    std::size_t total = 0;
    std::size_t first_kept = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        // The extra byte is for the comma between array elements.
        const std::size_t cost = json_string_len(lines[i]) + 1;
        if (total + cost <= budget) {
            total += cost;
            first_kept = i;
            continue;
        }
        if (first_kept == lines.size() && budget >= 3) {
            // The newest line alone is too large: keep what fits of its beginning.
            const std::string& line = lines[i];
            // Two quotes and the comma. A budget of 5 then leaves 2 bytes, so "abcdef" is cut to
            // "ab".
            std::size_t cost_so_far = 3;
            std::size_t cut = 0;
            while (cut < line.size()) {
                const Decoded d = decode_at(line, cut);
                std::size_t step = 0;
                for (std::size_t k = 0; k < d.len; ++k)
                    step += json_char_len(static_cast<unsigned char>(line[cut + k]));
                // The step covers a whole character, so the cut splits neither a UTF-8 sequence
                // nor an escape.
                if (cost_so_far + step > budget) break;
                cost_so_far += step;
                cut += d.len;
            }
            lines[i].resize(cut);
            first_kept = i;
        }
        break;
    }
    // If nothing was kept, first_kept is still the old size and the list comes back empty.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first_kept));
    return lines;
}

// Returns an empty list when the file can't be opened, positioned or read, so the report is made
// without log lines.
std::vector<std::string> recent_log_lines(const std::filesystem::path& log_file,
                                          const std::optional<std::filesystem::path>& vault_root,
                                          std::size_t line_limit, std::size_t budget) {
    const int fd = ::open(log_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    bool partial_first = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kRecentLogWindowBytes) {
        // Starting near the end spares reading a large log in full, but the position may fall
        // inside a line.
        if (::lseek(fd, st.st_size - static_cast<off_t>(kRecentLogWindowBytes), SEEK_SET) < 0) {
            ::close(fd);
            return {};
        }
        partial_first = true;
    }
    std::string raw;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    // The window can also begin inside a character, and the passes below decode the text as UTF-8.
    const std::string text = utf8_lossy(raw);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string::npos;
        if (!has_feed) end = text.size();
        std::size_t stop = end;
        // Logs with CRLF and LF endings give the same lines. A final line feed adds no empty line,
        // because the loop ends there.
        if (has_feed && stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        start = has_feed ? end + 1 : end;
    }
    // Dropped even when the window happens to begin exactly on a line, since the two cases aren't
    // told apart.
    if (partial_first && !lines.empty()) lines.erase(lines.begin());
    if (lines.size() > line_limit)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(line_limit));
    // Redaction comes before the budget: it changes line lengths, and a cut made first could
    // remove the ending, such as .md, by which a pass recognises what to hide.
    for (std::string& line : lines) line = redact_log_line(line, vault_root);
    return fit_lines_to_budget(std::move(lines), budget);
}

DiagnosticsReport diagnostics_gather(const DiagnosticsInputs& inputs) {
    DiagnosticsReport report;
    report.app_version = inputs.app_version;
    report.os = inputs.os;
    report.os_version = inputs.os_version;
#if defined(__x86_64__)
    report.arch = "x86_64";
#elif defined(__aarch64__)
    report.arch = "aarch64";
#else
    report.arch = "unknown";
#endif
    report.ui_language = inputs.ui_language.value_or("en");
    const auto& given = inputs.webview_version;
    // A version of white space alone counts as absent and gives way to the host's.
    if (given && skip_ws(*given, 0) < given->size())
        report.webview_version = *given;
    else
        report.webview_version = inputs.host_webview_version;
    report.sync_target_kind = inputs.sync_target_kind;
    report.note_count = inputs.note_count;
    report.folder_count = inputs.folder_count;
    if (inputs.logs_dir)
        report.recent_logs = recent_log_lines(*inputs.logs_dir / "korvane.log", inputs.vault_root,
                                              kRecentLogMaxLines, kRecentLogBudgetBytes);
    return report;
}

// The key names and their order are fixed here by hand, while string values go through the JSON
// writer for escaping. A missing web engine version becomes null, not an empty string.
std::string diagnostics_report_json(const DiagnosticsReport& r) {
    std::string out = "{\"appVersion\":";
    json::write_json_string(out, r.app_version);
    out += ",\"os\":";
    json::write_json_string(out, r.os);
    out += ",\"osVersion\":";
    json::write_json_string(out, r.os_version);
    out += ",\"arch\":";
    json::write_json_string(out, r.arch);
    out += ",\"webviewVersion\":";
    if (r.webview_version)
        json::write_json_string(out, *r.webview_version);
    else
        out += "null";
    out += ",\"uiLanguage\":";
    json::write_json_string(out, r.ui_language);
    out += ",\"syncTargetKind\":";
    json::write_json_string(out, r.sync_target_kind);
    out += fmt::format(",\"noteCount\":{},\"folderCount\":{},\"recentLogs\":[", r.note_count,
                       r.folder_count);
    for (std::size_t i = 0; i < r.recent_logs.size(); ++i) {
        if (i > 0) out += ',';
        json::write_json_string(out, r.recent_logs[i]);
    }
    out += "]}";
    return out;
}

// ---- redaction ----

void redact_range(std::string& text, std::size_t start, std::size_t end) {
    text.replace(start, end - start, kRedacted);
}

// Keeps a lower-cased twin so that keys match in any letter case. redact_both edits the two alike,
// because an offset found in one is used in the other.
std::string redact_secrets(std::string_view input) {
    std::string text(input);
    std::string lower = ascii_lower(text);
    auto redact_both = [&](std::size_t start, std::size_t end) {
        redact_range(text, start, end);
        redact_range(lower, start, end);
    };

    // Runs before the keys: in "token: Bearer abc" the key pass hides one word, so on its own it
    // would take Bearer and leave abc.
    constexpr std::string_view kBearer = "bearer ";
    std::size_t pos = 0;
    std::size_t hit;
    while ((hit = lower.find(kBearer, pos)) != std::string::npos) {
        const std::size_t start = hit + kBearer.size();
        redact_both(start, find_stop(text, start, ends_secret));
        pos = start + kRedacted.size();
    }

    constexpr std::string_view kKeys[] = {"password",    "secret",       "token",
                                          "sk_recovery", "access_token", "refresh_token"};
    // The separator is optional, so "token expired" becomes "token <redacted>" as well. In
    // access_token=abc the token round already hides the value, and the access_token round then
    // replaces the marker with itself.
    for (const std::string_view key : kKeys) {
        pos = 0;
        while ((hit = lower.find(key, pos)) != std::string::npos) {
            // Quotes around the key or the value (as in JSON) must not shield the value.
            std::size_t value = hit + key.size();
            if (value < text.size() && is_quote(text[value])) ++value;
            value = skip_ws(text, value);
            if (value < text.size() && (text[value] == '=' || text[value] == ':'))
                value = skip_ws(text, value + 1);
            if (value < text.size() && is_quote(text[value])) ++value;
            // '&' ends a value too, so token=abc&page=2 becomes token=<redacted>&page=2.
            const std::size_t end =
                find_stop(text, value, [](char32_t c) { return ends_secret(c) || c == U'&'; });
            if (end > value) {
                redact_both(value, end);
                pos = value + kRedacted.size();
            } else {
                // With no value to hide, the search must still pass the key or it would find the
                // same hit again.
                pos = hit + key.size();
            }
        }
    }

    // user:password@ in the first address of the line.
    const std::size_t scheme = text.find("://");
    // A colon is required between the scheme and the '@'. Only `text` is edited here, as `lower`
    // is not searched again.
    if (scheme != std::string::npos) {
        const std::size_t at = text.find('@', scheme + 3);
        if (at != std::string::npos &&
            std::string_view(text).substr(scheme + 3, at - scheme - 3).find(':') !=
                std::string_view::npos)
            redact_range(text, scheme + 3, at);
    }
    return text;
}

std::string redact_vault_path(std::string_view text, std::string_view form) {
    if (form.empty()) return std::string(text);
    return replace_all(text, form, "<vault>");
}

// The .md case comes first and keeps the folders, so notes/a.md becomes notes/<note>. Other tokens
// below the vault lose their whole tail: <vault>/Work/img.png becomes <vault>/<note>.
std::string mask_note_path(std::string_view token) {
    if (token.size() > 3 && ascii_iends_with(token, ".md")) {
        const std::size_t sep = token.find_last_of("/\\");
        if (sep == std::string_view::npos) return "<note>";
        return std::string(token.substr(0, sep + 1)) + "<note>";
    }
    if (token.size() > 7 && token.starts_with("<vault>") && (token[7] == '/' || token[7] == '\\'))
        return std::string("<vault>") + token[7] + "<note>";
    return std::string(token);
}

// The order matters. Secrets go first so that redact_urls can step over their markers. The vault
// root must be replaced before mask_path_tokens looks for <vault>, and note names must go before
// the split at spaces. With a root of /data/v, "/data/v/Work/My Plan.md" becomes "<vault>/Work/My
// Plan.md", then "<vault>/Work/<note>", then "<vault>/<note>".
std::string redact_log_line(std::string_view line,
                            const std::optional<std::filesystem::path>& vault_root) {
    std::string text = redact_secrets(line);
    text = redact_urls(text);
    text = redact_emails(text);
    if (vault_root) text = redact_vault(text, *vault_root);
    text = redact_note_names(text);
    return mask_path_tokens(text);
}

}  // namespace korvane
