// Kills a process that edits notes on two devices and runs their sync passes through one
// folder location at random moments, repairs the vaults as opening them does, and checks that
// every note is whole and that no note is gone. Usage: korvane_sync_kill_loop [seconds].
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "base/fs/fsutil.hpp"
#include "crash/whole_notes.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "vault/open.hpp"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::testing::is_hidden;
using korvane::testing::note_text;

namespace {

// All of these start in the first vault, so ids 0 to 39 are what its survey must find.
constexpr int kNotes = 40;

// The note a file holds after the front matter a pass gives it, or -1.
int synced_note_id(const std::string& bytes) {
    // whole_note_id wants the text to start with "id=", so the front matter and any blank lines
    // after it have to go first. The end is left untouched, and a cut-off file still lacks its
    // marker.
    std::string_view body = split_front_matter(bytes).body;
    while (body.starts_with('\n')) body.remove_prefix(1);
    return korvane::testing::whole_note_id(std::string(body));
}

// The notes of a vault; false (with a message) when a visible file is not a whole note.
bool survey(const fs::path& root, std::set<int>& found) {
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = it->path().lexically_relative(root);
        if (is_hidden(rel)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        const auto bytes = read_whole_file(it->path());
        const int id = bytes ? synced_note_id(*bytes) : -1;
        if (id < 0) {
            std::fprintf(stderr, "not a whole note: %s\n", it->path().c_str());
            ok = false;
            continue;
        }
        // A set, so a note that also has a conflict copy counts once. Unlike the other kill loop,
        // this one allows several paths for a note, as long as each file is whole.
        found.insert(id);
    }
    return ok;
}

sync::SyncPassOptions options(const fs::path& vault, const sync::SyncProvider& provider,
                              std::string device) {
    sync::SyncPassOptions o;
    o.vault_root = vault;
    // Only the address is kept, so the provider has to outlive the pass that uses these options.
    o.provider = &provider;
    o.device_id = std::move(device);
    o.target_key = "t1";
    o.allow_mass_delete = true;
    // Waiting between retries returns at once as if the time had passed, so the short life of a
    // child is not spent asleep.
    o.retry.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };
    // Reports success without touching the file it is given.
    o.trash.move_to_trash = [](const fs::path&, std::string_view) -> Status { return {}; };
    return o;
}

[[noreturn]] void work(const fs::path& a, const fs::path& b, const fs::path& location,
                       unsigned seed) {
    std::mt19937 rng(seed);
    // The runtime and provider are made in the child, after the fork, so a round takes nothing
    // from earlier ones except what is on disk.
    Runtime runtime;
    sync::LocalFolderProvider provider(location);
    for (unsigned step = 0;; ++step) {
        const fs::path& vault = rng() % 2 ? a : b;
        // About one step in three is a sync pass and the rest are edits. Each vault keeps the same
        // device id in every round, so a pass after a kill continues as the same device.
        if (rng() % 3 == 0) {
            (void)sync::run_sync_with_retries(
                runtime, options(vault, provider, vault == a ? "aaaaaaaa" : "bbbbbbbb"));
            continue;
        }
        // An edit of one note where this device has it, keeping its front matter.
        const int id = static_cast<int>(rng() % kNotes);
        // The note is found by its content and not by its file name. If this vault does not have
        // it yet, the scan ends and the step does nothing.
        for (const auto& e : fs::recursive_directory_iterator(vault)) {
            if (!e.is_regular_file() || is_hidden(e.path().lexically_relative(vault))) continue;
            const auto bytes = read_whole_file(e.path());
            if (!bytes || synced_note_id(*bytes) != id) continue;
            const std::string rel = e.path().lexically_relative(vault).generic_string();
            const FrontMatterSplit split = split_front_matter(*bytes);
            // The head is what remains before the body: a file of 300 bytes with a body of 100
            // keeps its first 200 unchanged. The write below also passes the hash of the bytes
            // just read, tying the edit to that content.
            const std::string head = bytes->substr(0, bytes->size() - split.body.size());
            (void)notes::write_note_atomic(vault, rel, head + note_text(id, step, rng() % 100'000),
                                           notes::content_hash(*bytes));
            // Stops at the first match, so a second copy stays as it is and the iterator does not
            // go on through a directory the write has just changed.
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    char pattern[] = "/tmp/korvane-sync-kill-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = fs::canonical(pattern);
    const fs::path a = root / "a", b = root / "b", location = root / "location";
    for (const fs::path& p : {a, b, location}) fs::create_directories(p);
    // The second vault and the location start empty, so notes reach the second vault only through
    // sync passes.
    for (int id = 0; id < kNotes; ++id)
        (void)write_file_atomic(a / ("n" + std::to_string(id) + ".md"), note_text(id, 0, 10));

    std::mt19937 rng(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0;
    bool ok = true;
    while (ok && std::chrono::steady_clock::now() < end) {
        const unsigned seed = rng();
        const pid_t child = ::fork();
        if (child < 0) return 2;
        // The child runs for less than 200 ms before it is killed, and it is waited for before any
        // repair starts.
        if (child == 0) work(a, b, location, seed);
        ::usleep(static_cast<useconds_t>(rng() % 200'000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ++rounds;
        // The list holds copies of the two paths, so the check for the first device further down
        // compares path values, not addresses. The location is neither repaired nor surveyed: the
        // next pass meets it as the kill left it.
        for (const fs::path& vault : {a, b}) {
            vault::finish_interrupted_moves(vault);
            vault::recover_rename_leftovers(vault);
            vault::restore_orphaned_backups(vault);
            // Filled anew for each vault. The count is not checked for the second one, which may
            // still be waiting for notes that no finished pass has brought.
            std::set<int> found;
            if (!survey(vault, found)) {
                std::fprintf(stderr, "round %d (seed %u): a note was torn\n", rounds, seed);
                // The loop goes on to the other vault before it ends, so one failing round can
                // report both.
                ok = false;
            }
            // Nothing deletes: the first device keeps every note it made.
            if (vault == a && found.size() != kNotes) {
                std::fprintf(stderr, "round %d (seed %u): %zu of %d notes left\n", rounds, seed,
                             found.size(), kNotes);
                ok = false;
            }
        }
    }
    std::printf("%d kill rounds: %s\n", rounds, ok ? "every note whole, none lost" : "FAILED");
    // After a failure both vaults and the location stay on disk.
    if (ok) fs::remove_all(root);
    return ok ? 0 : 1;
}
