// Whole-file writers on a full disk: a tiny tmpfs filled to the last byte, or, where nothing
// can be mounted, a file-size limit that makes the same writes fail part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "config/config.hpp"
#include "history/history.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "support/temp_folder.hpp"
#include "trash/trash.hpp"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Directory iteration has no set order, so the names are sorted to make two listings comparable.
// Folders are listed too, and paths are relative with forward slashes, as in ".trash/index.json".
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).generic_string());
    std::ranges::sort(names);
    return names;
}

// Makes `dir` a full file system for the life of the object.
class FullDisk {
  public:
    explicit FullDisk(const fs::path& dir) : dir_(dir) {
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk() {
        lift();
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    // Uses up the space left (or sets the size limit), after the test laid out its old files.
    void fill() {
        if (mounted_) {
            const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
            return;
        }
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // SIGXFSZ is ignored above because its default action ends the process; once ignored, a
        // write past the limit returns an error instead. saved_ keeps both limits for lift().
        rlimit small = saved_;
        // The soft limit alone is lowered, as an unprivileged process may raise it again up to the
        // unchanged hard limit. A 300,000-byte write into a new file gets 16 bytes in, and the
        // next write fails.
        small.rlim_cur = 16;
        limited_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // The limit holds for the whole process, so the tests call this straight after the write under
    // test and before they check anything. limited_ is cleared, so the later call from the
    // destructor does nothing.
    void lift() {
        if (limited_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
    }
    // What a write that does not fit reports.
    std::string error_text() const {
        return mounted_ ? "No space left on device (os error 28)" : "File too large (os error 27)";
    }
    // The files the test laid out, without the filler.
    std::vector<std::string> files() const {
        auto names = names_in(dir_);
        std::erase(names, "filler");
        return names;
    }

  private:
    fs::path dir_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
};

class FullDiskTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(disk_dir); }
    // ASSERT_FALSE leaves this helper, not the test that called it. It guards the error() reads
    // below, and the caller's checks of the old file still run.
    void expect_full(const Status& status) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, ErrorKind::Io);
        EXPECT_EQ(status.error().detail, disk.error_text());
    }
    TempFolder dir;
    fs::path disk_dir = dir / "disk";
    FullDisk disk{disk_dir};
    // 300,000 bytes is more than the 262,144 of a 256k tmpfs and far more than the 16-byte limit.
    const std::string big = std::string(300'000, 'n');
};

TEST_F(FullDiskTest, NoteSaveKeepsTheOldNote) {
    notes::vault_case_insensitive = false;
    write_file(disk_dir / "a.md", "old note");
    const auto before = disk.files();
    disk.fill();
    auto saved = notes::write_note_atomic(disk_dir, "a.md", big, std::nullopt);
    disk.lift();
    ASSERT_FALSE(saved);
    // The note writer's result carries a value on success, so its error is wrapped in a Status
    // again for expect_full.
    expect_full(fail(saved.error()));
    EXPECT_EQ(read_file(disk_dir / "a.md"), "old note");
    // An equal listing shows that the failed save left no half-written temporary file beside the
    // note.
    EXPECT_EQ(disk.files(), before);
}

TEST_F(FullDiskTest, ConfigSaveKeepsTheOldFile) {
    AppConfig config;
    ASSERT_TRUE(save_config(disk_dir, config));
    const std::string old = read_file(disk_dir / "config.json");
    const auto before = disk.files();
    config.ui.last_note = std::string(300'000, 't');
    disk.fill();
    const Status saved = save_config(disk_dir, config);
    disk.lift();
    expect_full(saved);
    EXPECT_EQ(read_file(disk_dir / "config.json"), old);
    EXPECT_EQ(disk.files(), before);
}

TEST_F(FullDiskTest, HistoryPushKeepsTheOldHistory) {
    const HistoryVault vault{disk_dir, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "/vault"};
    ManualClock clock(Timestamp{std::chrono::seconds(1772352000)});
    ASSERT_TRUE(push_history(vault, "a.md", "first", false, clock));
    const fs::path file = history_file_path(disk_dir, vault.vault_id, "a.md");
    // The old file is compared byte for byte, so the check does not depend on how a history is
    // stored.
    const std::string old = read_file(file);
    const auto before = disk.files();
    clock.advance(std::chrono::hours(1));
    disk.fill();
    const Status pushed = push_history(vault, "a.md", big, false, clock);
    disk.lift();
    expect_full(pushed);
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(disk.files(), before);
}

TEST_F(FullDiskTest, TrashIndexWriteKeepsTheOldIndex) {
    ASSERT_TRUE(write_trash_index(disk_dir, TrashIndex{}));
    const std::string old = read_file(disk_dir / ".trash" / "index.json");
    const auto before = disk.files();
    TrashIndex index;
    // 2000 items with a 140-character last field come to 280,000 bytes before any other field is
    // counted, so the new index does not fit.
    for (int i = 0; i < 2000; ++i)
        index.items.push_back(TrashItem{"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "n.md", "n.md",
                                        "2025-01-01T00:00:00+00:00", 1, false, big.substr(0, 140)});
    disk.fill();
    const Status written = write_trash_index(disk_dir, index);
    disk.lift();
    expect_full(written);
    EXPECT_EQ(read_file(disk_dir / ".trash" / "index.json"), old);
    EXPECT_EQ(disk.files(), before);
}

}  // namespace
}  // namespace korvane
