// The cloud target's costs: the password derivation at the default and the largest accepted
// parameters, XChaCha20-Poly1305 sealing and opening against libsodium's own figure, the
// manifest's deflate and seal at 1k, 10k and 50k resources, and a first encrypted sync and a
// no-change pass against the stand-in service over loopback HTTP (requests and peak RSS as
// counters).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/digest.hpp"
#include "cloud/envelope.hpp"
#include "cloud/kdf.hpp"
#include "cloud/keys.hpp"
#include "cloud/session.hpp"
#include "fakes/cloud_server.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/encrypted/encrypted_provider.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

// Only the presence of the variable counts: KORVANE_BENCH_TINY=0 or an empty value also selects
// the quick run.
bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// Linux gives ru_maxrss in KiB, so 2097152 becomes 2048 MiB. The figure is the high-water mark of
// the whole process and never falls: a benchmark that runs after a hungrier one reports the
// hungrier one's peak, so filter to a single benchmark for a figure of its own.
double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A fixed key keeps runs repeatable. CloudSetup::pass also depends on it: every pass derives its
// subkeys anew, and they must match those that sealed what the service already holds.
cloud::Key32 bench_key() {
    cloud::Key32 key;
    key.bytes.fill(0x42);
    return key;
}

void BM_Argon2id(benchmark::State& state) {
    // The three cost parameters come from the Args triples in kdf_params, in the same order.
    const cloud::KdfParams params{"argon2id", 19, static_cast<std::uint32_t>(state.range(0)),
                                  static_cast<std::uint32_t>(state.range(1)),
                                  static_cast<std::uint32_t>(state.range(2))};
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        auto keys = cloud::derive_login_keys("correct horse battery staple", salt, params);
        if (!keys) state.SkipWithError(keys.error().detail.c_str());
        benchmark::DoNotOptimize(keys);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

// Times the whole envelope call, including making the sealed result it returns. Throughput counts
// plaintext bytes, as in the raw benchmark, so the two rates compare directly.
void BM_SealBlob(benchmark::State& state) {
    const std::string plain(static_cast<std::size_t>(state.range(0)), 'n');
    const cloud::Key32 key = bench_key();
    const std::string ad(64, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(cloud::seal_blob_envelope(key, ad, plain));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenBlob(benchmark::State& state) {
    const std::string plain(static_cast<std::size_t>(state.range(0)), 'n');
    const cloud::Key32 key = bench_key();
    const std::string ad(64, 'a');
    // Sealed once outside the timed loop. The loop must pass the same key and associated data,
    // since authentication covers both; with either changed it would time a refusal.
    const std::string sealed = cloud::seal_blob_envelope(key, ad, plain).value();
    for (auto _ : state) benchmark::DoNotOptimize(cloud::open_blob_envelope(key, ad, sealed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// libsodium's raw XChaCha20-Poly1305 encryption into a ready buffer: the ceiling for the above.
void BM_RawXChaCha20Poly1305(benchmark::State& state) {
    const std::string plain(static_cast<std::size_t>(state.range(0)), 'n');
    // Room for the ciphertext plus the authentication tag: 4096 bytes of plaintext need 4112.
    std::string out(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    const cloud::Key32 key = bench_key();
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    for (auto _ : state) {
        unsigned long long len = 0;
        // No associated data is passed and the buffer and nonce are reused, so the ceiling leaves
        // out the 64 associated bytes and the result string of the envelope benchmarks.
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(out.data()), &len,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, nullptr,
            nonce, key.data());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Builds the same manifest for a given count each time. Resource 120, for example, gets the path
// "folder-2/note 120.md" (120 / 50 = 2), a revision of 2 (120 % 7 + 1) and "device-0". The ids and
// paths repeat and deflate well, while the hex digests hardly shrink below half their length,
// which keeps the compression ratio from being flattering.
std::string manifest_of(std::size_t resources) {
    sync::Manifest m;
    for (std::size_t i = 0; i < resources; ++i) {
        const std::string id = "note-" + std::to_string(i);
        m.resources[id] = sync::Resource{
            id,
            "note",
            "folder-" + std::to_string(i / 50) + "/note " + std::to_string(i) + ".md",
            korvane::sha256_hex(id),
            sync::Rev{i % 7 + 1, "device-" + std::to_string(i % 3)},
            false,
            {}};
    }
    return json::to_string(m);
}

void BM_ManifestDeflateSeal(benchmark::State& state) {
    // Serialized before the loop, so building the JSON is not part of the time.
    const std::string text = manifest_of(static_cast<std::size_t>(state.range(0)));
    const cloud::Key32 key = bench_key();
    std::size_t sealed_size = 0;
    for (auto _ : state) {
        auto sealed = cloud::seal_manifest_envelope(key, "vault-bench", 1, text);
        // A failed seal shows as sealed_bytes 0 in the counters.
        sealed_size = sealed ? sealed->size() : 0;
        benchmark::DoNotOptimize(sealed);
    }
    state.counters["json_bytes"] = static_cast<double>(text.size());
    state.counters["sealed_bytes"] = static_cast<double>(sealed_size);
}

void BM_ManifestOpenInflate(benchmark::State& state) {
    const std::string text = manifest_of(static_cast<std::size_t>(state.range(0)));
    const cloud::Key32 key = bench_key();
    // The id and number given here must be repeated when opening.
    const std::string sealed = cloud::seal_manifest_envelope(key, "vault-bench", 1, text).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(cloud::open_manifest_envelope(key, "vault-bench", 1, sealed));
}

// One vault and one signed-in client of a fresh stand-in service.
struct CloudSetup {
    fs::path vault;
    // Declared before the client, so the service is up before the client is built and is destroyed
    // after it.
    testing::FakeCloud cloud;
    cloud::MemoryCredentialStore secrets;
    cloud::ApiClient client;

    explicit CloudSetup(std::size_t notes) {
        // The process id keeps parallel runs apart, and the removal clears what an earlier process
        // with the same id may have left.
        vault = fs::temp_directory_path() / ("korvane-cloud-bench-" + std::to_string(::getpid()));
        fs::remove_all(vault);
        bench::generate_vault(vault, notes);
        // The switch is on just while the client is built and off again before the first request.
        cloud::set_cloud_e2e_build(true);
        client = cloud::build_api_client(cloud.base_url()).value();
        cloud::set_cloud_e2e_build(false);
        // The service must know the refresh token before the client trades it for an access token,
        // and that one must be published before the first pass.
        cloud.add_refresh_token("r0");
        const auto pair = cloud::api_refresh(client, cloud::SecretString("r0")).value();
        cloud::session_publish_token(client, cloud::SecretString(pair.access));
    }
    ~CloudSetup() { fs::remove_all(vault); }

    // Each call makes a new provider, so what one pass leaves for the next lives in the vault, the
    // service or the objects passed in. The options only borrow the provider, which stays alive
    // until the pass returns.
    bool pass(Runtime& rt) {
        auto provider = sync::new_encrypted_provider(client, secrets, "vault-bench", 1,
                                                     cloud::derive_vault_subkeys(bench_key()));
        sync::SyncPassOptions o;
        o.vault_root = vault;
        o.provider = provider.get();
        o.device_id = "bench-device";
        o.target_key = "cloud";
        return run_sync_pass(rt, o).has_value();
    }
    // The request count covers the last iteration alone, because the loops clear it before each
    // pass; sign-in and the untimed first pass are left out. The blob count is what the service
    // holds at the end.
    void report(benchmark::State& state) {
        state.counters["requests"] = static_cast<double>(cloud.requests().size());
        state.counters["blobs"] = static_cast<double>(cloud.blobs().size());
        state.counters["peak_rss_mb"] = peak_rss_mb();
    }
};

void BM_FirstEncryptedSync(benchmark::State& state) {
    Runtime rt;
    CloudSetup s(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        s.cloud.clear_requests();
        if (!s.pass(rt)) state.SkipWithError("pass failed");
    }
    s.report(state);
}

void BM_NoChangeEncryptedPass(benchmark::State& state) {
    Runtime rt;
    CloudSetup s(static_cast<std::size_t>(state.range(0)));
    // The untimed first pass does the uploading, so the loop meets a vault already in step. An
    // error set here, before the loop, keeps the loop from running.
    if (!s.pass(rt)) state.SkipWithError("first pass failed");
    for (auto _ : state) {
        s.cloud.clear_requests();
        if (!s.pass(rt)) state.SkipWithError("pass failed");
    }
    s.report(state);
}

// The first number is memory in KiB: 65536 is 64 MiB.
void kdf_params(benchmark::internal::Benchmark* b) {
    b->Args({65536, 3, 1});
    // The largest accepted parameters take a gibibyte and many seconds; not in the quick run.
    if (!tiny()) b->Args({1048576, 10, 16});
}

void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(1000);
        return;
    }
    b->Arg(1000)->Arg(10000)->Arg(50000);
}

void vault_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(tiny() ? 50 : 10000);
}

BENCHMARK(BM_Argon2id)->Apply(kdf_params)->Unit(benchmark::kMillisecond)->Iterations(1);
// 4 KiB and 1 MiB, the same for all three cipher benchmarks so their rates can be set side by
// side.
BENCHMARK(BM_SealBlob)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenBlob)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_RawXChaCha20Poly1305)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ManifestDeflateSeal)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestOpenInflate)->Apply(sizes)->Unit(benchmark::kMillisecond);
// One iteration only: a second would find everything already uploaded and time a no-change pass.
BENCHMARK(BM_FirstEncryptedSync)->Apply(vault_sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NoChangeEncryptedPass)
    ->Apply(vault_sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
