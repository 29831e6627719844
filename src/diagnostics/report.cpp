/*
 * Builds the diagnostics report from values the caller has collected and from the tail of
 * korvane.log. diagnostics_gather fills the fields and their fallbacks, recent_log_lines reads,
 * splits and redacts the end of the file, and fit_lines_to_budget trims the result by its size as
 * JSON. Redaction comes before the budget because the marks change a line's length.
 */
#include "diagnostics/report.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/json/json.hpp"
#include "base/text/utf8.hpp"
#include "diagnostics/redact.hpp"
#include "diagnostics/text_scan.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;
using namespace diagnostics_scan;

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

std::size_t json_string_len(std::string_view s) {
    // Starts with the two quotes: the letter a and a tab cost 2 + 1 + 2 = 5.
    std::size_t n = 2;
    for (unsigned char c : s) n += json_char_len(c);
    return n;
}

}  // namespace

std::vector<std::string> fit_lines_to_budget(std::vector<std::string> lines, std::size_t budget) {
    std::size_t total = 0;
    std::size_t first_kept = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        // The extra byte is for the separator. With a budget of 12, the lines aaaa, bbb, cc cost
        // 7, 6 and 5: the last two make 11, and aaaa no longer fits.
        const std::size_t cost = json_string_len(lines[i]) + 1;
        if (total + cost <= budget) {
            total += cost;
            first_kept = i;
            continue;
        }
        if (first_kept == lines.size() && budget >= 3) {
            // The newest line alone is too large: keep what fits of its beginning.
            const std::string& line = lines[i];
            // Two quotes and the separator are paid first. With a budget of 10, a line of ten
            // plain letters costs 13 and is cut to 7.
            std::size_t cost_so_far = 3;
            std::size_t cut = 0;
            while (cut < line.size()) {
                const Decoded d = decode_at(line, cut);
                std::size_t step = 0;
                for (std::size_t k = 0; k < d.len; ++k)
                    step += json_char_len(static_cast<unsigned char>(line[cut + k]));
                if (cost_so_far + step > budget) break;
                cost_so_far += step;
                cut += d.len;
            }
            lines[i].resize(cut);
            first_kept = i;
        }
        // Stops at the first line that does not fit, even if an older one is shorter, so the kept
        // lines have no gaps.
        break;
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first_kept));
    return lines;
}

std::vector<std::string> recent_log_lines(const std::filesystem::path& log_file,
                                          const std::optional<std::filesystem::path>& vault_root,
                                          std::size_t line_limit, std::size_t budget) {
    const int fd = ::open(log_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    bool partial_first = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kRecentLogWindowBytes) {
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
        // A read error discards what was already read.
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const std::string text = utf8_lossy(raw);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string::npos;
        if (!has_feed) end = text.size();
        std::size_t stop = end;
        // Only a carriage return before a line feed is dropped; one at the very end of the file
        // stays in the line.
        if (has_feed && stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        start = has_feed ? end + 1 : end;
    }
    // The window may open in the middle of a line, where a key or name could lack its beginning.
    // The first piece is dropped even if it happens to be whole.
    if (partial_first && !lines.empty()) lines.erase(lines.begin());
    // Limiting the count first saves redacting lines that would be dropped anyway.
    if (lines.size() > line_limit)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(line_limit));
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
    // A missing or blank argument falls back to the host's value, which may itself be absent.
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

std::string diagnostics_report_json(const DiagnosticsReport& r) {
    return json::to_string(r);
}

}  // namespace korvane
