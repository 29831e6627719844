// tree_scan on generated vaults next to `find`, and a 4 KB checked save next to a bare
// temp-fsync-rename in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "notes/tree.hpp"

namespace fs = std::filesystem;

namespace {

// Times the tree scan beside `find`, and a checked note save beside the bare system calls for
// replacing a file. Each benchmark makes a temporary vault of its own before the timed loop and
// removes it afterwards, so none sees another's files. The short run needs KORVANE_BENCH_TINY to
// be exactly "1" and only shrinks the scanned vaults.
bool tiny() {
    const char* v = std::getenv("KORVANE_BENCH_TINY");
    return v != nullptr && std::string(v) == "1";
}

// A vault of `entries` notes, 50 to a folder, folders two levels deep.
fs::path make_vault(int entries) {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "korvane-bench-XXXXXX").native();
    const fs::path root = fs::canonical(::mkdtemp(pattern.data()));
    for (int i = 0; i < entries; ++i) {
        // Note 1234 goes into f2/g4, a folder made at note 1200. With zero entries the loop is
        // skipped and the root stays empty, as the save benchmarks want it.
        const fs::path folder =
            root / ("f" + std::to_string(i / 500)) / ("g" + std::to_string(i / 50 % 10));
        if (i % 50 == 0) fs::create_directories(folder);
        std::ofstream(folder / ("Note " + std::to_string(i) + ".md")) << "# note\n";
    }
    return root;
}

void BM_TreeScan(benchmark::State& state) {
    const fs::path root = make_vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto tree = korvane::notes::scan_tree(root);
        if (!tree) state.SkipWithError(tree.error().detail.c_str());
        benchmark::DoNotOptimize(tree);
    }
    fs::remove_all(root);
}

void BM_FindSameVault(benchmark::State& state) {
    const fs::path root = make_vault(static_cast<int>(state.range(0)));
    // Printing size and modification time makes find look up each note's metadata instead of only
    // listing names.
    const std::string command =
        "find '" + root.native() + "' -name '*.md' -printf '%s %T@\\n' >/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    fs::remove_all(root);
}

void BM_NoteWriteChecked4K(benchmark::State& state) {
    const fs::path root = make_vault(0);
    korvane::notes::vault_case_insensitive = false;
    const std::string text(4096, 'x');
    // The first save has no hash to check against. Its result is passed to every later save and
    // keeps matching, because the text never changes.
    auto first = korvane::notes::write_note_atomic(root, "n.md", text, std::nullopt);
    std::string hash = first ? first->hash : "";
    for (auto _ : state) {
        auto w = korvane::notes::write_note_atomic(root, "n.md", text, hash);
        if (!w) state.SkipWithError(w.error().detail.c_str());
    }
    fs::remove_all(root);
}

void BM_BareTempFsyncRename4K(benchmark::State& state) {
    const fs::path root = make_vault(0);
    const std::string text(4096, 'x');
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the note in one step.
    const fs::path temp = root / ".n.md.tmp";
    const fs::path target = root / "n.md";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
    }
    fs::remove_all(root);
}

void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(100);
    } else {
        b->Arg(1000)->Arg(10000)->Arg(20000);
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_TreeScan)->Apply(sizes);
BENCHMARK(BM_FindSameVault)->Apply(sizes);
BENCHMARK(BM_NoteWriteChecked4K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTempFsyncRename4K)->Unit(benchmark::kMicrosecond);
