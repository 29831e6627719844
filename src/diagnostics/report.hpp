// The diagnostics report: what it gathers and the recent log lines it carries.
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

#include "base/json/json.hpp"

namespace korvane {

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
KORVANE_JSON_RECORD(DiagnosticsReport,
                    json::record<DiagnosticsReport>(
                        "DiagnosticsReport",
                        json::field("appVersion", &DiagnosticsReport::app_version),
                        json::field("os", &DiagnosticsReport::os),
                        json::field("osVersion", &DiagnosticsReport::os_version),
                        json::field("arch", &DiagnosticsReport::arch),
                        json::field("webviewVersion", &DiagnosticsReport::webview_version),
                        json::field("uiLanguage", &DiagnosticsReport::ui_language),
                        json::field("syncTargetKind", &DiagnosticsReport::sync_target_kind),
                        json::field("noteCount", &DiagnosticsReport::note_count),
                        json::field("folderCount", &DiagnosticsReport::folder_count),
                        json::field("recentLogs", &DiagnosticsReport::recent_logs)));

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

}  // namespace korvane
