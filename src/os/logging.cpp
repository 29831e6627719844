#include "os/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <vector>

namespace korvane::os {
void init_logging(const std::optional<std::filesystem::path>& logs_dir) {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    if (logs_dir) {
        std::error_code ec;
        std::filesystem::create_directories(*logs_dir, ec);
        if (!ec) {
            try {
                sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                    (*logs_dir / "korvane.log").string(), kLogFileMaxBytes, 1));
            } catch (const spdlog::spdlog_ex&) {
                // A log file that cannot be opened must not stop the application.
            }
        }
    }
    auto logger = std::make_shared<spdlog::logger>("korvane_lib", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    // A process that is killed keeps its last lines: warnings and errors reach the file at
    // once, everything else within a second.
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(std::move(logger));
    spdlog::flush_every(std::chrono::seconds(1));
}

}  // namespace korvane::os
