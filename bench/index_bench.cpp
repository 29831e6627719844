// The vault index, search and mentions over generated vaults of 1k, 10k and 50k notes.
// Search is printed beside `rg -i -F` over the same folder, from the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "index/index.hpp"
#include "index/mentions.hpp"
#include "index/search.hpp"
#include "index/text_scan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

// Times the vault index commands, a ripgrep run and two text scans. Each vault benchmark takes its
// folder from vault_of, which builds one vault per size and hands the same one to later
// benchmarks, so a note changed on disk stays changed for them. Commands go through run_index with
// an IndexState in a shared handle; making that handle inside or outside the timed loop decides
// whether an index benchmark starts empty or built. The scans work on a text in memory. Setting
// KORVANE_BENCH_TINY, to whatever value, shrinks the vaults to 50 notes.
bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// "meridian" must stay out of this list, or the rare word would turn up in nearly every note.
// "garden" and "harbour" are in it, so the three-term search mixes one rare term with two common
// ones.
constexpr const char* kWords[] = {"the",    "project", "meeting", "notes",   "about", "garden",
                                  "winter", "budget",  "review",  "draft",   "ideas", "library",
                                  "travel", "coffee",  "signal",  "harbour", "river", "window",
                                  "paper",  "market",  "simple",  "random",  "quiet", "summer"};

// A note of 3 to 5 KB; every tenth has front matter, tasks, links and tags. About one in
// twenty holds the rare word "meridian", which the search and mention benchmarks look for.
std::string make_note(std::size_t i) {
    std::string note;
    // The seed depends on the note number alone, so a given number yields the same text in every
    // run. The added constant keeps note 0 from a zero seed, on which the shifts and xors below
    // would return zero for ever.
    std::uint64_t seed = i * 2654435761u + 12345;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const bool rich = i % 10 == 0;
    if (rich)
        note +=
            "---\ntitle: Note " + std::to_string(i) + "\ntags: [work, plan]\ncover: a.png\n---\n";
    // The target lies between 3000 and 4999 bytes. The loop tests it only between rounds, so a
    // note ends somewhat above it.
    const std::size_t size = 3000 + next() % 2000;
    note += "# Heading " + std::to_string(i) + "\n\n";
    while (note.size() < size) {
        for (int w = 0; w < 12; ++w) {
            note += kWords[next() % std::size(kWords)];
            note += ' ';
        }
        // Notes 7, 27, 47 and so on can get the word, with a chance of one in eight per round, so
        // even the 50-note vault has three candidates. None of them is a multiple of ten, so the
        // notes with front matter do not hold it.
        if (i % 20 == 7 && next() % 8 == 0) note += "Meridian ";
        if (rich) note += "- [ ] task #todo [[Note " + std::to_string(next() % 1000) + "]]\n";
        note += "\n";
    }
    return note;
}

// Generated once per size and kept for the whole run.
const fs::path& vault_of(std::size_t notes) {
    // A std::map does not move its elements on insertion, so the references handed out stay valid
    // while vaults of other sizes are added.
    static std::map<std::size_t, fs::path> vaults;
    auto it = vaults.find(notes);
    if (it != vaults.end()) return it->second;
    // The process id keeps runs at the same time apart, and Cleanup finds the folders by this same
    // prefix; change both together.
    const fs::path root =
        fs::temp_directory_path() /
        ("korvane-bench-" + std::to_string(::getpid()) + "-" + std::to_string(notes));
    fs::remove_all(root);
    for (std::size_t i = 0; i < notes; ++i) {
        const fs::path dir = root / ("folder" + std::to_string(i / 100));
        // Works because the notes are made in order: note 250 goes into folder2, which was created
        // at note 200.
        if (i % 100 == 0) fs::create_directories(dir);
        std::ofstream(dir / ("note" + std::to_string(i) + ".md"), std::ios::binary) << make_note(i);
    }
    return vaults.emplace(notes, root).first->second;
}

// Runs at normal process exit and finds the vaults by name instead of through the map in vault_of,
// which is already destroyed by then. The dash after the process id keeps 12 from matching the
// folders of 123.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
            if (entry.path().filename().string().starts_with("korvane-bench-" +
                                                             std::to_string(::getpid()) + "-"))
                fs::remove_all(entry.path(), ec);
    }
} cleanup;

std::size_t notes_of(const benchmark::State& state) {
    return tiny() ? 50 : static_cast<std::size_t>(state.range(0));
}

// Runs one index command as the dispatcher would, over the vault at `root`.
CommandResult run_index(const IndexHandle& handle, const fs::path& root, std::string_view name,
                        std::string args) {
    // The lambda holds `root` by reference, so these services must not be used after the caller's
    // path is gone.
    const VaultServices services{.current_root = [&root] { return std::optional(root); }};
    return run_command(index_commands(handle), name, services,
                       CommandCall{std::string(name), std::move(args), {}, {}});
}

void BM_IndexDeltaCold(benchmark::State& state) {
    const fs::path& root = vault_of(notes_of(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new state in each iteration keeps anything from the previous build from being reused;
        // making and freeing it is part of the measured time.
        auto handle = std::make_shared<IndexState>();
        auto reply = run_index(handle, root, "index_delta", (R"({"since":0})"));
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetLabel("a new index built from every note on disk (page cache warm), whole snapshot");
}

void BM_IndexDeltaWarm(benchmark::State& state) {
    const fs::path& root = vault_of(notes_of(state));
    // Built before the loop, so the first full build is not timed. The library may call this
    // function several times to settle its iteration count, and each call builds its own index.
    auto handle = std::make_shared<IndexState>();
    (void)run_index(handle, root, "index_delta", (R"({"since":0})"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = run_index(handle, root, "index_delta", (R"({"since":0})"));
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetLabel("a built index walked again, no note changed, whole snapshot");
}

// The front end's path after a save: its last version and the one rel it wrote.
void BM_IndexDeltaOneRel(benchmark::State& state) {
    const fs::path& root = vault_of(notes_of(state));
    auto handle = std::make_shared<IndexState>();
    (void)run_index(handle, root, "index_delta", (R"({"since":0})"));
    const fs::path note = root / "folder0" / "note3.md";
    std::size_t bytes = 0;
    std::uint64_t round = 0;
    for (auto _ : state) {
        // Rewriting the note and reading the version are setup, so the clock stops for both.
        state.PauseTiming();
        // The growing number at the end makes the text differ from the round before. Note 3 never
        // holds "Meridian", so the rewrite leaves the search counts alone.
        std::ofstream(note, std::ios::binary) << make_note(3) << round++;
        // Read again in each round, since the previous round's call may have moved the version on.
        const std::uint64_t since = current_index(*handle).version;
        state.ResumeTiming();
        auto reply = run_index(
            handle, root, "index_delta",
            (R"({"since":)" + std::to_string(since) + R"(,"rels":["folder0/note3.md"]})"));
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetLabel("one note rewritten, then index_delta since the last version naming it");
}

void BM_SearchVault(benchmark::State& state, const char* query) {
    const fs::path& root = vault_of(notes_of(state));
    auto handle = std::make_shared<IndexState>();
    // The query is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    const std::string request = std::string(R"({"query":")") + query + R"("})";
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = run_index(handle, root, "search_vault_cmd", request);
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetLabel(std::string("search_vault_cmd \"") + query + "\" over every note on disk");
}

// The reference: ripgrep, case-insensitive fixed string, over the same folder.
void BM_Ripgrep(benchmark::State& state) {
    const fs::path& root = vault_of(notes_of(state));
    const std::string command = "rg -i -F -c meridian '" + root.string() + "' > /dev/null 2>&1";
    if (std::system("command -v rg > /dev/null 2>&1") != 0) {
        state.SkipWithError("rg is not installed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetLabel("rg -i -F -c meridian over the same folder, through a shell");
}

void BM_MentionsFind(benchmark::State& state) {
    const fs::path& root = vault_of(notes_of(state));
    const std::string request =
        R"({"rel":"folder0/note1.md","terms":["Meridian","meridian notes"]})";
    auto handle = std::make_shared<IndexState>();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = run_index(handle, root, "mentions_find", request);
        bytes = reply->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetLabel("unlinked mentions of two terms over every note on disk");
}

// The text scans over one note-sized text, each path side by side: a term found only at the end,
// and the plain ASCII run before the one non-ASCII byte at the end.
std::string scan_text() {
    std::string text;
    // The line is 59 bytes long, so the loop stops after 1111 lines, at 65,549 bytes. None of them
    // has a "z", which leaves the match to the tail.
    while (text.size() < 64 * 1024)
        text += "The harbour garden of the Meridian notes, line after line.\n";
    return text + "Zebra \xC3\xA9";
}

void BM_FindAsciiNocase(benchmark::State& state) {
    const auto path = static_cast<ScanPath>(state.range(0));
    // Relies on the ScanPath values rising with what the machine must support; a path above the
    // best one is reported as skipped.
    if (path > best_scan_path()) return state.SkipWithError("not supported here");
    const std::string text = scan_text();
    for (auto _ : state) benchmark::DoNotOptimize(find_ascii_nocase(text, "zebra", path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SkipPlainAscii(benchmark::State& state) {
    const auto path = static_cast<ScanPath>(state.range(0));
    if (path > best_scan_path()) return state.SkipWithError("not supported here");
    const std::string text = scan_text();
    for (auto _ : state) benchmark::DoNotOptimize(skip_plain_ascii(text, 0, path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void scan_paths(benchmark::internal::Benchmark* b) {
    b->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
}

void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(50);
    } else {
        b->Arg(1000)->Arg(10000)->Arg(50000);
    }
    // Real time is needed for ripgrep, whose work happens in a child process that this process's
    // own CPU time does not count.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FindAsciiNocase)->Apply(scan_paths);
BENCHMARK(BM_SkipPlainAscii)->Apply(scan_paths);
BENCHMARK(BM_IndexDeltaCold)->Apply(sizes);
BENCHMARK(BM_IndexDeltaWarm)->Apply(sizes);
BENCHMARK(BM_IndexDeltaOneRel)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchVault, one_term, "meridian")->Apply(sizes);
BENCHMARK(BM_Ripgrep)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchVault, three_terms, "meridian garden harbour")->Apply(sizes);
BENCHMARK(BM_MentionsFind)->Apply(sizes);

}  // namespace
