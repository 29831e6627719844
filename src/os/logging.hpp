// Logging: records of level Info and above to the console and to `korvane.log` in the logs
// folder, rotated at 1,000,000 bytes. Warnings and errors are flushed at once, other records
// within a second.
#pragma once

#include <filesystem>
#include <optional>

namespace korvane::os {

inline constexpr std::size_t kLogFileMaxBytes = 1'000'000;

// Installs the default logger (named after the library's root target, "korvane_lib"). A logs
// folder that cannot be created leaves the console only.
void init_logging(const std::optional<std::filesystem::path>& logs_dir);

}  // namespace korvane::os
