// The lock under which a folder location's manifest is compared and replaced, so that two
// writers (threads, processes, or machines sharing the folder) can never both replace it.
// The lock is a file created exclusively; it names its holder and the time it was taken, and
// a lock whose holder is gone is taken over, so a crash never blocks sync for good.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace korvane::sync {

inline constexpr std::string_view kManifestLockName = ".manifest.lock";

// How long a lock may stand unchanged before others take it over. A holder gives up its own
// replacement once half of it has passed, so a holder that is merely slow is never overtaken.
struct ManifestLockTiming {
    std::chrono::milliseconds stale_after{30'000};
};

class ManifestLock {
  public:
    // Takes the lock in `store`, waiting for another holder to finish (or to be recognised as
    // gone). Fails with Io when the lock cannot be created or stays held for several bounds.
    static Result<ManifestLock> acquire(const std::filesystem::path& store,
                                        const ManifestLockTiming& timing);

    ManifestLock(ManifestLock&& other) noexcept;
    ManifestLock& operator=(ManifestLock&&) = delete;
    ~ManifestLock();

    // Checked right before the replacement: the lock file is still this holder's and the hold is
    // within its bound. PreconditionFailed otherwise (the pass is rerun).
    Status confirm() const;

  private:
    ManifestLock(std::filesystem::path path, std::string token,
                 std::chrono::steady_clock::time_point taken, std::chrono::milliseconds bound);

    std::filesystem::path path_;
    std::string token_;
    std::chrono::steady_clock::time_point taken_;
    std::chrono::milliseconds hold_bound_;
};

}  // namespace korvane::sync
