// The core's paths timed side by side with the tools a user would compare them with, on
// generated vaults of realistic notes: each pair runs in turn (ours, theirs, ours, ...) after a
// warm-up, and the ratio is taken pair by pair, so that a drift of the machine's speed cancels.
//   korvane_peers [--runs N] [--dir DIR] [--tiny]
// DIR keeps the generated vaults between runs (default: $TMPDIR/korvane-bench-vaults).
// Record (a shared 8-core machine under load, whole-process CPU time, medians of paired runs):
//   tree_scan, 19,000 notes: 1.38x find -printf before the walk wrote its reply straight from a
//     compact listing (3,115 page faults, most of them the tree of records and its copies);
//     1.17x after (1,469 page faults).
//   memory, 50,000 notes: rss 3.90x the snapshot (live heap 98 MiB, 40 MiB free but kept: the
//     reply's doubled buffers); 2.63x once the entries' lists keep no spare room and the reply
//     is written into one buffer sized up front (live 81 MiB, free 10 MiB).
//   search_vault_cmd, 10,000 notes, "meridian": 1.12x rg -i -F -c in CPU, 1.01x in wall time,
//     with every note checked, normalised and folded whole and threads queueing on the file
//     table's lock in open and close; 0.74x CPU, 0.78x wall once notes that lack an ASCII term
//     are passed over from their bytes as read, snippets are cut only for the rows replied,
//     and each thread opens notes by name in its folder with a file table of its own.
//   index_delta since 0, cold, 50,000 notes: 2.02x rg -c '#' (2.9 s of CPU against rg's 1.3 s;
//     a tenth of it the reply's copy, slow from its first touch of each fresh small page);
//     1.69x once the reply and the writing threads' buffers ask for large pages (2.3 s).
//     Reading each folder's notes while the walk had it open, to overlap the two, gave 1.03x
//     of that and was left out: the threads are already busy, and what is left is CPU time
//     per note (reading, parsing, making the records). Keeping the writing threads' buffers
//     until the copy was done (giving their pages back piece by piece stopped every thread each
//     time), gathering each note's lists in lists the thread reuses and keeping a link's kind
//     as a byte (live heap 81 -> 68 MiB): 1.48x. With the application's allocator settings
//     (large pages where a heap grows, heaps that start at 8 MiB): 22,000 page faults -> 1,700,
//     1.11x; memory 2.33x -> 2.49x the snapshot. Those settings needed the process started a
//     second time (+80 ms of start-up, the libraries loaded twice); set at run time instead, with
//     the index's threads asking for large pages under their heaps: 1.07x the CPU time of the
//     second start (8,500 page faults against 4,000-5,500).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

struct Run {
    double seconds = 0;
    std::string err;  // what the command wrote on stderr
    bool ok = false;
};

// Runs `argv` with stdout thrown away and stderr kept.
Run run(const Argv& argv) {
    Run result;
    const fs::path err_path =
        fs::temp_directory_path() / ("korvane-peers-" + std::to_string(::getpid()) + ".err");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // rg answers 1 when nothing matched; that is still a finished run.
    result.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    std::ifstream in(err_path);
    result.err.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(err_path);
    return result;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Our side's figure: the process time, or the in-process time it reports on stderr after `tag`.
std::optional<double> figure(const Run& r, std::string_view tag) {
    if (!r.ok) return std::nullopt;
    if (tag.empty()) return r.seconds;
    const std::size_t at = r.err.find(tag);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(r.err.c_str() + at + tag.size(), nullptr);
}

void compare(const char* row, const Argv& ours, std::string_view tag, const Argv& theirs,
             double goal, int runs) {
    std::vector<double> a, b, ratio;
    for (int i = -1; i < runs; ++i) {
        const Run ra = run(ours);
        const Run rb = run(theirs);
        const auto fa = figure(ra, tag);
        if (!fa || !rb.ok) {
            std::printf("%-34s failed: %s\n", row, ra.err.c_str());
            return;
        }
        if (i < 0) continue;  // the warm-up
        a.push_back(*fa);
        b.push_back(rb.seconds);
        ratio.push_back(*fa / rb.seconds);
    }
    std::printf("%-34s ours %8.1f ms  %-6s %8.1f ms  ratio %.2f (%.2f-%.2f)  goal <= %.1f\n", row,
                median(a) * 1e3, theirs[0].c_str(), median(b) * 1e3, median(ratio),
                *std::ranges::min_element(ratio), *std::ranges::max_element(ratio), goal);
    std::fflush(stdout);
}

// A vault of `notes` notes below `dir`, generated once and kept.
fs::path vault(const fs::path& dir, std::size_t notes) {
    const fs::path root = dir / ("vault-" + std::to_string(notes));
    if (!fs::exists(root / ".korvane" / "generated")) {
        fs::remove_all(root);
        korvane::bench::generate_vault(root, notes);
        std::ofstream(root / ".korvane" / "generated") << notes << '\n';
    }
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool tiny = false;
    fs::path dir = fs::temp_directory_path() / "korvane-bench-vaults";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--tiny") {
            tiny = true;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fputs("usage: korvane_peers [--runs N] [--dir DIR] [--tiny]\n", stderr);
            return 2;
        }
    }
    if (tiny) {
        runs = 1;
        dir = fs::temp_directory_path() / ("korvane-peers-tiny-" + std::to_string(::getpid()));
    }
    const std::string call =
        (fs::read_symlink("/proc/self/exe").parent_path() / "korvane_core_call").string();
    const std::size_t search_notes = tiny ? 50 : 10'000;
    // About 20,000 entries with the folders: the tree scan's limit.
    const std::size_t tree_notes = tiny ? 50 : 19'000;
    const std::size_t index_notes = tiny ? 50 : 50'000;

    const fs::path search_vault = vault(dir, search_notes);
    const fs::path tree_vault = vault(dir, tree_notes);
    const fs::path index_vault = vault(dir, index_notes);
    const bool rg = have("rg");
    if (!rg) std::puts("rg is not installed: the search and index rows are skipped");

    if (rg) {
        compare("search_vault_cmd, one term", {call, "search", search_vault, "meridian"}, "",
                {"rg", "-i", "-F", "-c", "meridian", search_vault}, 1.0, runs);
        compare("search_vault_cmd, three terms",
                {call, "search", search_vault, "meridian garden harbour"}, "",
                {"rg", "-i", "-F", "-c", "meridian", search_vault}, 1.0, runs);
    }
    compare("tree_scan", {call, "tree", tree_vault}, "",
            {"find", tree_vault, "-printf", "%y %s %T@ %P\\n"}, 1.2, runs);
    if (rg) {
        compare("index_delta since 0, cold index", {call, "index", index_vault}, "",
                {"rg", "-c", "#", index_vault}, 1.5, runs);
        compare("index_delta since 0, warm index", {call, "index", index_vault, "--warm"},
                "warm index_delta: ", {"rg", "-c", "#", index_vault}, 1.5, runs);
    }
    // Memory: the resident size after indexing beside the size of the snapshot reply.
    const Run memory = run({"sh", "-c", "\"$0\" memory \"$1\" >&2", call, index_vault});
    std::printf("%-34s %s", "index memory", memory.ok ? memory.err.c_str() : "failed\n");
    std::puts("goal: rss <= 3.0 x snapshot");
    if (tiny) fs::remove_all(dir);
    return 0;
}
