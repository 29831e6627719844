#include "os/logging.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fs/private_files.hpp"

namespace korvane::os {
namespace {

constexpr auto kFlushDelay = std::chrono::seconds(1);

// Flushes the default logger within a second of a record, and sleeps while nothing is logged:
// spdlog's own periodic flush woke the process every second for the whole of its life.
class DeferredFlush {
  public:
    DeferredFlush() : thread_([this] { run(); }) {}
    ~DeferredFlush() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void record_logged() {
        {
            std::lock_guard lock(mutex_);
            if (pending_) return;
            pending_ = true;
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            if (wake_.wait_for(lock, kFlushDelay, [this] { return stopping_; })) return;
            pending_ = false;
            lock.unlock();
            if (auto logger = spdlog::default_logger()) logger->flush();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The last sink of the logger: it writes nothing, it only tells the flusher a record came.
class FlushSoonSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
  public:
    explicit FlushSoonSink(std::shared_ptr<DeferredFlush> flusher) : flusher_(std::move(flusher)) {}

  protected:
    void sink_it_(const spdlog::details::log_msg&) override { flusher_->record_logged(); }
    void flush_() override {}

  private:
    std::shared_ptr<DeferredFlush> flusher_;
};

}  // namespace

void init_logging(const std::optional<std::filesystem::path>& logs_dir) {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    if (logs_dir) {
        if (!create_private_folders(*logs_dir)) {
            // The log names the user's notes and folders: each file it opens, rotated ones too,
            // is the user's alone.
            spdlog::file_event_handlers private_files;
            private_files.after_open = [](const spdlog::filename_t&, std::FILE* file) {
                ::fchmod(::fileno(file), kPrivateFileMode);
            };
            try {
                sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                    (*logs_dir / "korvane.log").string(), kLogFileMaxBytes, 1, false,
                    private_files));
            } catch (const spdlog::spdlog_ex&) {
                // A log file that cannot be opened must not stop the application.
            }
        }
    }
    // One flusher for the process, stopped when the process ends; spdlog's registry is made
    // first so that it outlives the flusher.
    (void)spdlog::default_logger();
    static const auto flusher = std::make_shared<DeferredFlush>();
    sinks.push_back(std::make_shared<FlushSoonSink>(flusher));
    auto logger = std::make_shared<spdlog::logger>("korvane_lib", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    // A process that is killed keeps its last lines: warnings and errors reach the file at
    // once, everything else within a second.
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace korvane::os
