// Reading the metadata of one note and folding search text: both run over every note of a vault.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "index/search_query.hpp"
#include "markdown/markdown_meta.hpp"
#include "vault_gen.hpp"

namespace {

bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// A typical note: front matter, headings, prose with tags and links, tasks, a code block.
std::string make_note(int sections, bool ascii) {
    std::string note = "---\ntitle: Weekly plan\ntags: [work, planning]\ncover: a.png\n---\n";
    for (int i = 0; i < sections; ++i) {
        const std::string n = std::to_string(i);
        note += "## Section " + n + "\n\n";
        note += ascii
                    ? "Some words about the project, see [[Note " + n + "]] and #topic-" + n + ".\n"
                    : "Quelques mots sur le projet été, voir [[Note " + n + "]] et #thème-" + n +
                          " 中文.\n";
        note += "A [link](Other%20" + n + ".md) with `inline code` and $x^2$ math.\n";
        note += "- [ ] task " + n + " #todo @2026-05-01\n- [x] done " + n + "\n\n";
        note += "```js\nconst a = '#not-a-tag';\n```\n\n";
    }
    return note;
}

// Arguments: sections of the note, and 1 for ASCII text or 0 for accented and CJK text.
void BM_ExtractNoteMeta(benchmark::State& state) {
    const int sections = tiny() ? 2 : static_cast<int>(state.range(0));
    const std::string note = make_note(sections, state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            korvane::extract_note_meta("Projects/Plan.md", note, 0, note.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_ExtractNoteMeta)->ArgsProduct({{10, 200}, {1, 0}});

// Inputs built to defeat rescanning: every construct left open on one long line.
void BM_ExtractHostileNote(benchmark::State& state) {
    static constexpr const char* kPieces[] = {"](", "[[a\n", "![a](", "![", "%%x<!--", "[[x]] #t"};
    const std::string_view piece = kPieces[state.range(0)];
    std::string note;
    const std::size_t size = tiny() ? 4096 : korvane::MAX_INDEXED_NOTE_BYTES;
    while (note.size() + piece.size() <= size) note += piece;
    for (auto _ : state)
        benchmark::DoNotOptimize(korvane::extract_note_meta("a.md", note, 0, note.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_ExtractHostileNote)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The generated vault's notes one after another, as the index reads them on a cold start: the
// mix of ASCII and non-ASCII notes that the index's timings are taken on.
void BM_ExtractGeneratedNotes(benchmark::State& state) {
    std::vector<std::string> notes;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < (tiny() ? 20 : 1000); ++i) {
        notes.push_back(korvane::bench::make_note(i));
        bytes += notes.back().size();
    }
    for (auto _ : state)
        for (const std::string& note : notes)
            benchmark::DoNotOptimize(korvane::extract_note_meta("a/b.md", note, 0, note.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ExtractGeneratedNotes)->Unit(benchmark::kMillisecond);

// Argument: the ScanPath of the word blocks, over the prose of an ASCII note.
void BM_CountWords(benchmark::State& state) {
    const auto path = static_cast<korvane::ScanPath>(state.range(0));
    if (path > korvane::best_scan_path()) return state.SkipWithError("not supported here");
    const std::string text = make_note(tiny() ? 2 : 200, true);
    for (auto _ : state) benchmark::DoNotOptimize(korvane::count_words(text, path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountWords)->Arg(0)->Arg(1);

void BM_LowercaseTerms(benchmark::State& state) {
    const std::string text = make_note(tiny() ? 2 : 50, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(korvane::lowercase_terms(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LowercaseTerms)->Arg(1)->Arg(0);

}  // namespace
