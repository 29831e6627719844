// Sync passes against the local-folder provider over generated vaults of 1k, 10k and 50k notes:
// the first sync (everything uploaded), a pass with nothing to do, and a pass after 1% of the
// notes changed. Provider calls and manifest bytes are reported as counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sync/engine/pass.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// Counts the calls that reach the location.
class Counting final : public sync::SyncProvider {
  public:
    explicit Counting(fs::path root) : inner_(std::move(root)) {}
    mutable std::atomic<std::uint64_t> calls{0};
    sync::ProviderTask<std::vector<sync::RemoteEntry>> list_objects(
        const sync::ListQuery& q) const override {
        ++calls;
        return inner_.list_objects(q);
    }
    sync::ProviderTask<std::string> get_object(std::string_view n) const override {
        ++calls;
        return inner_.get_object(n);
    }
    sync::ProviderTask<void> put_blob(std::string_view n, std::string_view d) const override {
        ++calls;
        return inner_.put_blob(n, d);
    }
    sync::ProviderTask<void> put_manifest(std::string_view d) const override {
        ++calls;
        return inner_.put_manifest(d);
    }

  private:
    sync::LocalFolderProvider inner_;
};

struct Setup {
    fs::path base;
    fs::path vault;
    fs::path location;
    explicit Setup(std::size_t notes) {
        base = fs::temp_directory_path() / ("korvane-sync-bench-" + std::to_string(::getpid()));
        fs::remove_all(base);
        vault = base / "vault";
        location = base / "location";
        bench::generate_vault(vault, notes);
    }
    ~Setup() { fs::remove_all(base); }
};

Result<sync::SyncReport> pass(Runtime& rt, const Setup& s, Counting& provider) {
    sync::SyncPassOptions o;
    o.vault_root = s.vault;
    o.provider = &provider;
    o.device_id = "bench-device";
    o.target_key = "bench";
    return sync::run_sync_pass(rt, o);
}

void report(benchmark::State& state, const Setup& s, const Counting& provider) {
    std::error_code ec;
    state.counters["provider_calls"] = static_cast<double>(provider.calls.load());
    state.counters["manifest_bytes"] =
        static_cast<double>(fs::file_size(s.location / "Korvane/manifest.json", ec));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FirstSync(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.location);
        fs::remove_all(s.vault / ".korvane");
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

void BM_NoChangePass(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    Counting first(s.location);
    if (!pass(rt, s, first)) state.SkipWithError("first pass failed");
    for (auto _ : state) {
        Counting provider(s.location);
        if (!pass(rt, s, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

void BM_OnePercentChanged(benchmark::State& state) {
    Runtime rt;
    const auto n = static_cast<std::size_t>(state.range(0));
    Setup s(n);
    Counting first(s.location);
    if (!pass(rt, s, first)) state.SkipWithError("first pass failed");
    std::vector<fs::path> notes;
    for (const auto& e : fs::recursive_directory_iterator(s.vault))
        if (e.is_regular_file() && e.path().extension() == ".md" &&
            e.path().string().find("/.") == std::string::npos)
            notes.push_back(e.path());
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < notes.size(); i += 100)
            std::ofstream(notes[i], std::ios::app) << "\nedit " << round;
        ++round;
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(50);
        return;
    }
    b->Arg(1000)->Arg(10000)->Arg(50000);
}

BENCHMARK(BM_FirstSync)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NoChangePass)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OnePercentChanged)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
