// Parsing and writing a large document shaped like a sync manifest: a map of resources with
// nested revisions, plus a list of folders.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "base/json/json.hpp"

namespace {

using namespace korvane;

// Times writing and reading one large JSON document, as text, as an untyped value and as typed
// structs. The records below tie struct members to JSON keys, and the typed benchmarks rely on
// those ties in both directions. manifest() builds the data once and document() keeps its indented
// text; the write benchmarks start from the first, the read benchmarks from the second, so all of
// them measure the same content.
struct BenchRev {
    std::uint64_t c = 0;
    std::string d;
};
KORVANE_JSON_RECORD(BenchRev, json::record<BenchRev>("Rev", json::field("c", &BenchRev::c),
                                                     json::field("d", &BenchRev::d)));

struct BenchResource {
    std::string id;
    std::string kind;
    std::string path;
    std::string hash;
    BenchRev rev;
    bool deleted = false;
    std::optional<std::int64_t> deleted_at;
};
// The strings are the keys in the document and the pointers the members behind them, so renaming a
// member leaves the format alone. "deletedAt" is the one key spelled differently from its member.
KORVANE_JSON_RECORD(BenchResource,
                    json::record<BenchResource>(
                        "Resource", json::field("id", &BenchResource::id),
                        json::field("kind", &BenchResource::kind),
                        json::field("path", &BenchResource::path),
                        json::field("hash", &BenchResource::hash),
                        json::field("rev", &BenchResource::rev),
                        json::field("deleted", &BenchResource::deleted, json::defaulted),
                        json::field("deletedAt", &BenchResource::deleted_at, json::omit_empty)));

struct BenchManifest {
    std::uint32_t version = 1;
    // Both containers are sorted, so the same data is visited in the same order in every run.
    std::map<std::string, BenchResource> resources;
    std::set<std::string> folders;
};
KORVANE_JSON_RECORD(BenchManifest,
                    json::record<BenchManifest>("Manifest",
                                                json::field("version", &BenchManifest::version),
                                                json::field("resources", &BenchManifest::resources),
                                                json::field("folders", &BenchManifest::folders)));

std::size_t resource_count() {
    return std::getenv("KORVANE_BENCH_TINY") ? 100 : 50'000;
}

const BenchManifest& manifest() {
    // A function-local static is initialised once, on the first call, and later calls return the
    // same object.
    static const BenchManifest m = [] {
        BenchManifest out;
        for (std::size_t i = 0; i < resource_count(); ++i) {
            // The number makes each id distinct, so no emplace below is dropped as a duplicate.
            // For 12 the id begins "000012-aaaa".
            std::string id = "0000" + std::to_string(i) + "-aaaa-bbbb-cccc-dddddddddddd";
            // The values follow the order of the members, and the first four are all strings, so
            // swapping two of those members would still compile and fill the wrong ones. Resource
            // 100 gets folder 3, a name with quotes and accented letters that exercises escaping
            // and multi-byte text, a hash of 64 "4" characters, revision 701 from device-0, and is
            // deleted.
            BenchResource r{id,
                            "note",
                            "Folder " + std::to_string(i % 97) + "/Note \"" + std::to_string(i) +
                                "\" \xC3\xA9t\xC3\xA9.md",
                            std::string(64, "0123456789abcdef"[i % 16]),
                            {i * 7 + 1, "device-" + std::to_string(i % 5)},
                            i % 10 == 0,
                            std::nullopt};
            // Must come before the move into the map. Every tenth resource gets a time,
            // 1,700,000,100 for resource 100; the others keep none.
            if (r.deleted) r.deleted_at = 1'700'000'000 + static_cast<std::int64_t>(i);
            out.resources.emplace(id, std::move(r));
            // Repeats are dropped by the set, which ends with 97 folders at either document size.
            out.folders.insert("Folder " + std::to_string(i % 97));
        }
        return out;
    }();
    return m;
}

const std::string& document() {
    static const std::string text = json::to_indented(manifest());
    return text;
}

void BM_WriteCompact(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = json::to_string(manifest());
        benchmark::DoNotOptimize(out);
    }
    // The rate is reckoned on the indented text, the same yardstick as in the other benchmarks,
    // and not on the compact output.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteCompact);

void BM_WriteIndented(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = json::to_indented(manifest());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteIndented);

void BM_ParseValue(benchmark::State& state) {
    for (auto _ : state) {
        auto v = json::parse(document());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ParseValue);

void BM_ReadTextTyped(benchmark::State& state) {
    for (auto _ : state) {
        auto m = json::read_text<BenchManifest>(document());
        if (!m) state.SkipWithError(m.error().text().c_str());
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadTextTyped);

void BM_ReadValueTyped(benchmark::State& state) {
    // Parsed once before the loop, so only the step from value to structs is timed; the typed read
    // from text above includes the parsing.
    const json::Value value = *json::parse(document());
    for (auto _ : state) {
        auto m = json::read_value<BenchManifest>(value);
        if (!m) state.SkipWithError(m.error().text().c_str());
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ReadValueTyped);

}  // namespace
