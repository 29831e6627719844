// Shared pieces of the vault tests: a fresh folder under /tmp with HOME and the XDG folders
// pointed into it, and a host that records what the vault sends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "vault/host.hpp"
#include "vault/info.hpp"

namespace korvane::vault::testing {

namespace fs = std::filesystem;

struct Event {
    std::string name;
    std::string payload;
};

// Collects what the host's callbacks receive. They can run while a test is waiting, so they add
// their entries under mutex, and emit signals cv after each event.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<fs::path> asset_folders;
    std::vector<std::optional<VaultInfo>> remembered;
    bool fail_remember = false;

    // The first event after `from` that `match` accepts, waiting up to five seconds.
    std::optional<Event> wait_for(std::function<bool(const Event&)> match, std::size_t from = 0) {
        std::unique_lock lock(mutex);
        std::optional<Event> found;
        // The predicate rescans from index `from` at each wake-up, so an event that came before
        // the call is found at once. `match` runs with mutex held and must not call snapshot or
        // count, which would lock it again.
        cv.wait_for(lock, std::chrono::seconds(5), [&] {
            for (std::size_t i = from; i < events.size(); ++i)
                if (match(events[i])) {
                    found = events[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<Event> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

// The callbacks share ownership of rec, so it lives at least as long as they do. sync_in_progress
// is left unset for a test to assign.
inline std::shared_ptr<VaultHost> recording_host(const std::shared_ptr<Recorder>& rec) {
    auto host = std::make_shared<VaultHost>();
    host->emit = [rec](std::string_view name, std::string_view payload) -> Status {
        {
            std::lock_guard lock(rec->mutex);
            rec->events.push_back({std::string(name), std::string(payload)});
        }
        rec->cv.notify_all();
        return {};
    };
    host->allow_asset_directory = [rec](const fs::path& folder) -> Status {
        std::lock_guard lock(rec->mutex);
        rec->asset_folders.push_back(folder);
        return {};
    };
    host->remember_vault = [rec](const std::optional<VaultInfo>& info) -> Status {
        std::lock_guard lock(rec->mutex);
        // A failed save leaves no entry in remembered.
        if (rec->fail_remember) return fail(ErrorKind::Io, "config.json is read-only");
        rec->remembered.push_back(info);
        return {};
    };
    return host;
}

// A derived fixture calls this SetUp before its own preparations and this TearDown after its own
// cleanup, because the folder exists only in between.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.emplace(fs::path("/tmp"));
        base = folder->path();
        home = base / "home";
        fs::create_directories(home);
        env.emplace_back("HOME", home.string());
        env.emplace_back("XDG_CONFIG_HOME", (home / ".config").string());
        env.emplace_back("XDG_DATA_HOME", (home / ".local/share").string());
        env.emplace_back("XDG_STATE_HOME", (home / ".local/state").string());
    }
    void TearDown() override {
        env.clear();
        folder.reset();
    }

    static void write(const fs::path& path, std::string_view text = "x") {
        // Missing parent folders are created and an existing file is replaced. The stream is a
        // temporary that closes at the end of its statement, so the file is complete when write
        // returns. A failed write is not reported.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        // A missing file reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path base;
    fs::path home;

  private:
    std::optional<::korvane::testing::TempFolder> folder;
    // A list builds each guard in place and never moves it.
    std::list<::korvane::testing::ScopedEnv> env;  // restored when the test ends
};

}  // namespace korvane::vault::testing
