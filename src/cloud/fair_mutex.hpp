// A mutex that grants the lock in the order it was asked for, so that a long queue of account
// commands cannot starve one of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvane::cloud {

class FairMutex {
  public:
    void lock() {
        std::unique_lock lock(mu_);
        const std::uint64_t ticket = next_++;
        cv_.wait(lock, [&] { return serving_ == ticket; });
    }
    // Takes the lock only when nobody holds it or waits for it.
    bool try_lock() {
        std::lock_guard lock(mu_);
        if (serving_ != next_) return false;
        ++next_;
        return true;
    }
    void unlock() {
        {
            std::lock_guard lock(mu_);
            ++serving_;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace korvane::cloud
