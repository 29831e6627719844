// Kills a process that saves, renames and moves notes at random moments, repairs the vault as
// opening it does, and checks that every note is whole, at its old or new content, and at
// exactly one path. Usage: korvane_kill_loop [seconds] (default 3).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "crash/whole_notes.hpp"
#include "notes/entries.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "vault/open.hpp"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::testing::is_hidden;
using korvane::testing::note_text;
using korvane::testing::whole_note_id;

namespace {

// Ids run from 0 to 5, and every one of them has to be found after each round.
constexpr int kNotes = 6;

// Every visible file's rel by the note it holds; false (with a message) on any fault.
bool survey(const fs::path& root, std::map<int, std::vector<std::string>>& found) {
    bool ok = true;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // Hidden parts are looked for below the root only, because is_hidden tests each part of
        // the path it gets and a dot directory above the root would hide the whole vault.
        const fs::path rel = it->path().lexically_relative(root);
        if (is_hidden(rel)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        const auto bytes = read_whole_file(it->path());
        // A file that cannot be read counts as a fault just like a torn one.
        const int id = bytes ? whole_note_id(*bytes) : -1;
        if (id < 0) {
            std::fprintf(stderr, "not a whole note: %s\n", rel.c_str());
            ok = false;
            continue;
        }
        // A note found twice is no fault here; both paths are kept so that main can count and
        // print them.
        found[id].push_back(rel.generic_string());
    }
    return ok;
}

[[noreturn]] void work(const fs::path& root, unsigned seed) {
    std::mt19937 rng(seed);
    if (rng() % 2 == 0) set_noreplace_refused_for_testing(true);
    std::map<int, std::vector<std::string>> found;
    // Positions are read from disk, since the last child died with its own record of them. Taking
    // the first path is enough because main stops as soon as a note has more or fewer than one.
    survey(root, found);
    std::map<int, std::string> where;
    for (auto& [id, rels] : found) where[id] = rels.front();
    for (unsigned step = 0;; ++step) {
        const int id = static_cast<int>(rng() % kNotes);
        // A reference into the map, so a successful rename or move below updates the position for
        // later steps. On failure it keeps the old path.
        std::string& rel = where[id];
        const fs::path path(rel);
        switch (rng() % 3) {
            case 0:
                (void)notes::write_note_atomic(root, rel, note_text(id, step, rng() % 200'000),
                                               std::nullopt);
                break;
            case 1: {
                // The id in the name keeps two notes from ever wanting the same one: note 3 at
                // step 12 becomes n3-12.
                const std::string name = "n" + std::to_string(id) + "-" + std::to_string(step);
                if (auto moved = notes::rename_entry(root, rel, name)) rel = moved->rel;
                break;
            }
            default: {
                const std::string dest = path.parent_path() == "A" ? "B" : "A";
                if (auto moved = notes::move_entry(root, rel, dest)) rel = moved->rel;
                break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    // A writable array, because mkdtemp fills in the XXXXXX in place.
    char pattern[] = "/tmp/korvane-kill-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = fs::canonical(pattern);
    // Set before the first fork so that each child inherits it.
    notes::vault_case_insensitive = false;
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    // Odd ids start in A and even ones in B, so note 3 is A/n3.md and note 4 is B/n4.md.
    for (int id = 0; id < kNotes; ++id)
        (void)write_file_atomic(root / (id % 2 ? "A" : "B") / ("n" + std::to_string(id) + ".md"),
                                note_text(id, 0, 10));

    std::mt19937 rng(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0;
    bool ok = true;
    while (ok && std::chrono::steady_clock::now() < end) {
        const unsigned seed = rng();
        const pid_t child = ::fork();
        if (child < 0) return 2;
        // The child never leaves work. The parent lets it run for less than 30 ms, kills it and
        // waits for its end, so that the repair below does not run beside a living writer.
        if (child == 0) work(root, seed);
        ::usleep(static_cast<useconds_t>(rng() % 30'000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ++rounds;

        // Repair has to come before the survey, as a kill can fall in the middle of a move or
        // rename.
        vault::finish_interrupted_moves(root);
        vault::recover_rename_leftovers(root);
        vault::restore_orphaned_backups(root);
        std::map<int, std::vector<std::string>> found;
        ok = survey(root, found);
        for (int id = 0; id < kNotes; ++id) {
            // Indexing adds an empty list for a note that was not found, so a lost note fails this
            // check just as a doubled one does.
            const auto& rels = found[id];
            if (rels.size() == 1) continue;
            std::fprintf(stderr, "round %d (seed %u): note %d at %zu paths:", rounds, seed, id,
                         rels.size());
            for (const auto& r : rels) std::fprintf(stderr, " %s", r.c_str());
            std::fputc('\n', stderr);
            ok = false;
        }
    }
    std::printf("%d kill rounds: %s\n", rounds, ok ? "every note whole and at one path" : "FAILED");
    // A failed run leaves its directory in place with the tree as the survey saw it.
    if (ok) fs::remove_all(root);
    return ok ? 0 : 1;
}
