// One running instance per application identifier: the first launch holds a lock file and
// listens on a Unix socket in the user's runtime folder; a later launch hands its arguments
// and working folder over that socket and ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace korvane::platform {

struct SecondLaunch {
    std::vector<std::string> args;  // the program path first
    std::string cwd;
};

using SecondLaunchHandler = std::function<void(SecondLaunch launch)>;

// The running instance's side; stops listening and removes its socket when destroyed.
class InstanceListener {
  public:
    InstanceListener(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                     SecondLaunchHandler handler);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

  private:
    void serve();
    int lock_fd_;
    int listen_fd_;
    int wake_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    SecondLaunchHandler handler_;
    std::thread thread_;
};

struct InstanceClaim {
    // Set for the first instance; empty when the launch was handed to a running one.
    std::unique_ptr<InstanceListener> listener;
    bool handed_over() const { return !listener; }
};

// `runtime_dir`/`identifier`.sock and .lock. The handler runs on the listener's own thread,
// only for launches by the same user.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir,
                                            std::string_view identifier,
                                            std::span<const std::string> args,
                                            const std::string& cwd, SecondLaunchHandler handler);

// $XDG_RUNTIME_DIR when it is set and absolute.
std::optional<std::filesystem::path> runtime_dir();

// What a second launch asks of the running window.
struct InstanceWindowOps {
    std::function<bool()> has_main_window;
    std::function<void()> unmaximize;
    std::function<void()> set_narrow_size;
    std::function<void()> center;
    std::function<void()> focus_main_window;
};
// Resizes for the first "--phone" or "--mobile", then focuses the window.
void on_second_instance(const SecondLaunch& launch, const InstanceWindowOps& ops);

}  // namespace korvane::platform
