// Redaction of the log lines that leave the core inside the diagnostics report.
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

std::string redact_log_line(std::string_view line,
                            const std::optional<std::filesystem::path>& vault_root);
std::string redact_secrets(std::string_view text);
// Replaces bytes [start, end) by "<redacted>".
void redact_range(std::string& text, std::size_t start, std::size_t end);
std::string redact_vault_path(std::string_view text, std::string_view form);
std::string mask_note_path(std::string_view token);

}  // namespace korvane
