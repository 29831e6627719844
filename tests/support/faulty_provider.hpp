// A provider over a real local-folder location that fails chosen calls on purpose and logs
// every call, for the engine's tests.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "sync/providers/local/local_folder.hpp"

namespace korvane::sync::testing {

// Puts a log and planned faults in front of a real local folder. Each overridden call goes through
// wrap, whose task records the operation's name, then returns a queued or random error, or runs
// the hook and forwards to the folder. The test sets the faults and reads the log through the
// other methods. One mutex guards this shared state, which is mutable because the provider calls
// are const.
class FaultyProvider final : public SyncProvider {
  public:
    explicit FaultyProvider(std::filesystem::path root) : inner_(std::move(root)) {}

    // The next call of `op` ("list", "get_manifest", "get_blob", "put_blob", "put_manifest",
    // "list_blobs", "delete_blob") fails with `error`; several queue up.
    void fail_next(const std::string& op, CoreError error) {
        std::lock_guard lock(mutex_);
        queued_[op].push_back(std::move(error));
    }
    // Every call fails with a transient error with this probability (0 to 1).
    void fail_randomly(double probability, std::uint32_t seed) {
        // Seeding again restarts the sequence of draws, so the same calls in the same order fail
        // alike. With 0.25 about one in four calls fails.
        std::lock_guard lock(mutex_);
        probability_ = probability;
        random_.seed(seed);
    }
    // Runs just before the named operation reaches the location.
    void before(const std::string& op, std::function<void()> hook) {
        // Replaces the operation's earlier hook and stays in place, so it runs for each later call
        // that no fault stops.
        std::lock_guard lock(mutex_);
        hooks_[op] = std::move(hook);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count(const std::string& op) const {
        // Failed calls count too, since a call is logged before its fault is chosen.
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::ranges::count(calls_, op));
    }

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& q) const override {
        // The query is captured by reference, so it must outlive the task.
        return wrap<std::vector<RemoteEntry>>("list",
                                              [this, &q] { return inner_.list_objects(q).wait(); });
    }
    // Counted and failed as a listing, which is what it is for other locations.
    ProviderTask<bool> has_manifest() const override {
        return wrap<bool>("list", [this] { return inner_.has_manifest().wait(); });
    }
    ProviderTask<std::string> get_object(std::string_view name) const override {
        const std::string op = name == kManifestObject ? "get_manifest" : "get_blob";
        return wrap<std::string>(op, [this, name] { return inner_.get_object(name).wait(); });
    }
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override {
        return wrap<void>("put_blob",
                          [this, name, data] { return inner_.put_blob(name, data).wait(); });
    }
    ProviderTask<void> put_manifest(std::string_view data) const override {
        return wrap<void>("put_manifest",
                          [this, data] { return inner_.put_manifest(data).wait(); });
    }
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override {
        return wrap<std::vector<RemoteBlob>>("list_blobs",
                                             [this] { return inner_.list_blobs().wait(); });
    }
    ProviderTask<void> delete_blob(std::string_view name) const override {
        return wrap<void>("delete_blob", [this, name] { return inner_.delete_blob(name).wait(); });
    }

  private:
    template <class T, class F>
    ProviderTask<T> wrap(std::string op, F body) const {
        return ProviderTask<T>([this, op = std::move(op), body = std::move(body)]() -> Result<T> {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(op);
                // Queued errors go first, one per call in the order they were added, and use up no
                // random draw: with two queued for "put_blob", its first two calls fail and the
                // third goes on.
                if (auto q = queued_.find(op); q != queued_.end() && !q->second.empty()) {
                    CoreError e = std::move(q->second.front());
                    q->second.pop_front();
                    return std::unexpected(std::move(e));
                }
                // Draws lie from 0 up to but not including 1, so a probability of 1 fails every
                // call that gets here, and 0 makes no draw.
                if (probability_ > 0 &&
                    std::uniform_real_distribution<>(0, 1)(random_) < probability_)
                    return std::unexpected(CoreError{ErrorKind::Network, "connection reset", 0});
                // The hook is copied here and run after the lock is released, because it may call
                // back into this object, for example count(), and the mutex is not recursive.
                if (auto h = hooks_.find(op); h != hooks_.end()) hook = h->second;
            }
            if (hook) hook();
            return body();
        });
    }

    LocalFolderProvider inner_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
    mutable std::map<std::string, std::deque<CoreError>> queued_;
    mutable std::map<std::string, std::function<void()>> hooks_;
    mutable double probability_ = 0;
    mutable std::mt19937 random_;
};

}  // namespace korvane::sync::testing
