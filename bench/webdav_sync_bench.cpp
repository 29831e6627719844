// Sync passes to a real local Apache with mod_dav over generated vaults of 1k and 10k notes: the
// first sync and a pass with nothing to do, beside `rclone copy` and `rclone check` of the same
// vault to the same server in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/apache_dav.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;
using korvane::testing::ApacheDav;

// Only the presence of the variable counts; an empty value turns the small run on as well.
bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// One server for the whole program; none when this machine cannot run one.
ApacheDav* server() {
    // Runs on the first call only, and a failed start is remembered too: the reason is printed
    // once and later calls return null. Each benchmark therefore tests server() before it uses
    // pass() or rclone(), which dereference it unchecked.
    static std::unique_ptr<ApacheDav> apache = [] {
        std::string why;
        auto started = ApacheDav::start(why);
        if (!started) std::fprintf(stderr, "webdav_sync_bench: %s\n", why.c_str());
        return started;
    }();
    return apache.get();
}

// Owns one generated vault on disk for as long as it lives. The destructor deletes the local files
// only, not the folder on the server.
struct Setup {
    fs::path vault;
    std::string folder;  // below "/dav" on the server, one per benchmark run
    explicit Setup(std::size_t notes, const std::string& name) {
        static int counter = 0;
        // The process id and counter give each Setup its own server folder, so a first sync or
        // copy does not meet files from an earlier one.
        folder =
            "/dav/" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        // substr(4) drops "/dav" but keeps the next slash: "/dav/first-4242-1" becomes
        // "korvane-webdav-bench/first-4242-1" in the temporary folder. `folder` must be set before
        // this.
        vault = fs::temp_directory_path() / ("korvane-webdav-bench" + folder.substr(4));
        fs::remove_all(vault);
        bench::generate_vault(vault, notes);
    }
    ~Setup() { fs::remove_all(vault); }
};

// Runs one whole sync pass, including the building of a new provider, so that cost is part of each
// timed pass.
Result<sync::SyncReport> pass(Runtime& rt, const Setup& s) {
    auto provider = sync::validate_webdav_target(server()->url(s.folder), ApacheDav::kUser,
                                                 {ApacheDav::kUser, ApacheDav::kPassword});
    if (!provider) return std::unexpected(provider.error());
    sync::SyncPassOptions o;
    o.vault_root = s.vault;
    // A borrowed pointer: `provider` must stay alive until run_sync_pass returns.
    o.provider = provider->get();
    o.device_id = "bench-device";
    o.target_key = "bench";
    return sync::run_sync_pass(rt, o);
}

void BM_WebdavFirstSync(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no Apache here");
    Runtime rt;
    state.SetLabel("notes without ids, into a new folder");
    for (auto _ : state) {
        state.PauseTiming();
        Setup s(static_cast<std::size_t>(state.range(0)), "first");
        // The generated vault's writes go to the disk before the timing, not during it.
        ::sync();
        state.ResumeTiming();
        if (!pass(rt, s)) state.SkipWithError("pass failed");
    }
}

void BM_WebdavNoChangePass(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no Apache here");
    Runtime rt;
    // One Setup serves all iterations, and the pass below uploads it before the timing starts, so
    // the timed passes find vault and server already in step.
    Setup s(static_cast<std::size_t>(state.range(0)), "idle");
    if (!pass(rt, s)) return state.SkipWithError("first pass failed");
    state.SetLabel("nothing changed since the last pass");
    for (auto _ : state)
        if (!pass(rt, s)) state.SkipWithError("pass failed");
}

// rclone's WebDAV remote on the same share, configured through its environment.
bool rclone(const std::string& verb, const Setup& s) {
    // Set up once per process. The settings go into this process's environment, which the shells
    // started by std::system inherit.
    static const bool configured = [] {
        if (std::system("command -v rclone >/dev/null 2>&1") != 0) return false;
        // rclone expects the password variable in its own obscured form, so rclone itself converts
        // it first.
        FILE* out =
            ::popen((std::string("rclone obscure '") + ApacheDav::kPassword + "'").c_str(), "r");
        char obscured[256] = {};
        if (!out || !std::fgets(obscured, sizeof obscured, out)) return false;
        ::pclose(out);
        std::string pass(obscured);
        // fgets keeps the newline, which must not become part of the password. If there is nothing
        // but newlines, npos + 1 is 0 and the string is emptied.
        pass.erase(pass.find_last_not_of("\n") + 1);
        ::setenv("RCLONE_CONFIG", "/nonexistent/rclone.conf", 1);
        ::setenv("RCLONE_WEBDAV_URL", server()->url().c_str(), 1);
        ::setenv("RCLONE_WEBDAV_VENDOR", "other", 1);
        ::setenv("RCLONE_WEBDAV_USER", ApacheDav::kUser, 1);
        ::setenv("RCLONE_WEBDAV_PASS", pass.c_str(), 1);
        return true;
    }();
    if (!configured) return false;
    // ":webdav:" names a remote without a config file entry; its settings come from the
    // RCLONE_WEBDAV_ variables. Output is discarded, so the exit status is all the caller learns.
    const std::string command = "rclone " + verb + " -q '" + s.vault.native() +
                                "' ':webdav:" + s.folder + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void BM_RcloneCopy(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no Apache here");
    state.SetLabel("rclone copy into a new folder");
    for (auto _ : state) {
        state.PauseTiming();
        // A new vault and server folder for each iteration, made while the clock is stopped, as in
        // BM_WebdavFirstSync, so that the two can be compared.
        Setup s(static_cast<std::size_t>(state.range(0)), "rclone-copy");
        ::sync();
        state.ResumeTiming();
        if (!rclone("copy", s)) state.SkipWithError("rclone copy failed or rclone is missing");
    }
}

void BM_RcloneCheck(benchmark::State& state) {
    if (!server()) return state.SkipWithError("no Apache here");
    Setup s(static_cast<std::size_t>(state.range(0)), "rclone-check");
    if (!rclone("copy", s)) return state.SkipWithError("rclone copy failed or rclone is missing");
    state.SetLabel("rclone check of an unchanged copy");
    for (auto _ : state)
        if (!rclone("check", s)) state.SkipWithError("rclone check failed");
}

// Each Arg becomes one run of the benchmark, which reads it as state.range(0), the number of
// notes.
void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(50);
        return;
    }
    b->Arg(1000)->Arg(10000);
}

// The count is fixed because the library would otherwise repeat the body until it had enough time,
// and each iteration here builds a whole vault.
BENCHMARK(BM_WebdavFirstSync)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RcloneCopy)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WebdavNoChangePass)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RcloneCheck)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
