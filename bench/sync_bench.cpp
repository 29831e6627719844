// Sync passes against the local-folder provider over generated vaults of 1k, 10k and 50k notes:
// the first sync (everything uploaded), a pass with nothing to do, and passes after 1% of the
// notes changed, were renamed, or were deleted by another device. Provider calls, manifest bytes
// and peak memory are reported as counters. `rclone copy` and `rclone check --checksum` on the
// same folders run beside them when rclone is installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "trash/trash.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

// Only the presence of the variable counts, not its value: `KORVANE_BENCH_TINY=0` switches the
// small run on as well.
bool tiny() {
    return std::getenv("KORVANE_BENCH_TINY") != nullptr;
}

// Counts the calls that reach the location.
class Counting final : public sync::SyncProvider {
  public:
    // Wraps a local-folder provider over `root`. Each override below adds one to `calls` and then
    // hands back the inner provider's task untouched, so a call counts when it is made, whether or
    // not its task later succeeds.
    explicit Counting(fs::path root) : inner_(std::move(root)) {}
    // Mutable because the provider's methods are const and still have to count; atomic so that
    // calls made from several threads at once are not lost.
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

// Owns one benchmark's folder tree: the generated vault, the folder that plays the remote
// location, and whatever a benchmark adds under `base`. The path depends on the process id alone,
// so two processes do not collide, but two Setups alive in one process would share and wipe the
// same tree.
struct Setup {
    fs::path base;
    fs::path vault;
    fs::path location;
    explicit Setup(std::size_t notes) {
        base = fs::temp_directory_path() / ("korvane-sync-bench-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, before the vault is
        // generated into it.
        fs::remove_all(base);
        vault = base / "vault";
        location = base / "location";
        bench::generate_vault(vault, notes);
        fs::create_directories(location);
    }
    ~Setup() { fs::remove_all(base); }
};

// Runs one sync pass of `vault` against `provider`, which is lent by pointer and must outlive the
// call. Device id and target key are the same for each caller, so what sets one pass apart from
// another is the state of the vault and of the location on disk.
Result<sync::SyncReport> pass(Runtime& rt, const fs::path& vault, Counting& provider) {
    sync::SyncPassOptions o;
    o.vault_root = vault;
    o.provider = &provider;
    o.device_id = "bench-device";
    o.target_key = "bench";
    // The pass gets its way of trashing files from the caller. The lambda hands a failure of the
    // move on to the pass and drops the value of a success, as the callback returns a bare Status.
    o.trash.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
        TRY(move_to_trash(root, rel, system_clock()));
        return {};
    };
    return sync::run_sync_pass(rt, o);
}

// Sets the counters from the pass that has just run. A later iteration overwrites them, so with
// two iterations the printed values are those of the last one, not a sum.
void report(benchmark::State& state, const Setup& s, const Counting& provider) {
    // Taking the error code keeps a manifest that is not there from throwing out of the benchmark.
    std::error_code ec;
    state.counters["provider_calls"] = static_cast<double>(provider.calls.load());
    state.counters["manifest_bytes"] =
        static_cast<double>(fs::file_size(s.location / "Korvane/manifest.json", ec));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux `ru_maxrss` is in KiB, so 204800 reads as 200 MB. It is the high-water mark of the
    // whole process and does not fall again: it includes generating the vault and the benchmarks
    // that ran before this one.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The generated vault's writes are flushed before a timing starts, so that the pass's own
// flushes do not wait on them.
void settle_disk() {
    ::sync();
}

// One iteration: the vault's notes have no ids only until a pass stamps them.
void BM_FirstSync(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    state.SetLabel("notes without ids, into an empty folder");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.location);
        fs::create_directories(s.location);
        // Goes together with emptying the location: if the vault kept its own state folder, the
        // pass would start from the memory of an earlier one instead of as a first sync.
        fs::remove_all(s.vault / ".korvane");
        settle_disk();
        state.ResumeTiming();
        // A fresh counter for each iteration, so that `provider_calls` is the count of a single
        // pass.
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// The same with notes that already carry their id (the form `rclone copy` is compared on).
void BM_FirstSyncOfNotesWithIds(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    // This untimed pass writes the ids into the notes. The loop then drops the location and
    // `.korvane` but leaves the notes alone, so the timed pass is a first sync that has no ids
    // left to stamp.
    Counting stamping(s.location);
    if (!pass(rt, s.vault, stamping)) state.SkipWithError("stamping pass failed");
    state.SetLabel("notes with ids, into an empty folder");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.location);
        fs::create_directories(s.location);
        fs::remove_all(s.vault / ".korvane");
        settle_disk();
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// A second device joins: every note is downloaded into an empty vault.
void BM_SecondDeviceFirstSync(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    // Lies under `base`, so the Setup's destructor removes it too. The location filled by the
    // first pass stays as it is, and only this vault is emptied between iterations.
    const fs::path second = s.base / "second-vault";
    state.SetLabel("every note downloaded into an empty vault");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(second);
        fs::create_directories(second);
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, second, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// The first pass, outside the loop, brings vault and location into step. The timed passes find
// nothing to carry over, so the iterations need no reset between them.
void BM_NoChangePass(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    state.SetLabel("nothing changed since the last pass");
    for (auto _ : state) {
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// Times a pass after local edits. The notes are listed once, after the first pass, since editing
// does not change their paths.
void BM_OnePercentChanged(benchmark::State& state) {
    Runtime rt;
    const auto n = static_cast<std::size_t>(state.range(0));
    Setup s(n);
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    std::vector<fs::path> notes;
    // Takes the Markdown files and leaves out those below a dot folder, such as `.korvane`, whose
    // path contains "/.".
    for (const auto& e : fs::recursive_directory_iterator(s.vault))
        if (e.is_regular_file() && e.path().extension() == ".md" &&
            e.path().string().find("/.") == std::string::npos)
            notes.push_back(e.path());
    state.SetLabel("1% of the notes edited here");
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every hundredth note: 1000 notes give the indexes 0, 100 to 900, so 10 edits, and the
        // tiny run's 50 notes give one. The same notes are edited each round, and appending makes
        // them differ from what the last pass saw.
        for (std::size_t i = 0; i < notes.size(); i += 100)
            std::ofstream(notes[i], std::ios::app) << "\nedit " << round;
        ++round;
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// Lists the vault's notes in a fixed order. Directory iteration has no specified order, so without
// the sort the notes picked by index could differ from run to run.
std::vector<fs::path> vault_notes(const Setup& s) {
    std::vector<fs::path> notes;
    for (const auto& e : fs::recursive_directory_iterator(s.vault))
        if (e.is_regular_file() && e.path().extension() == ".md" &&
            e.path().string().find("/.") == std::string::npos)
            notes.push_back(e.path());
    std::ranges::sort(notes);
    return notes;
}

// Times a pass after local renames, which keep each note's content and folder and change only its
// file name.
void BM_OnePercentRenamed(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    state.SetLabel("1% of the notes renamed here");
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Listed anew in each round, because the renames of the round before have made the old
        // paths invalid.
        const std::vector<fs::path> notes = vault_notes(s);
        // Round 0 takes the indexes 0, 100, 200 and so on, round 1 takes 1, 101, 201. The round
        // number in the new name keeps rounds apart: `a.md` becomes `moved-0-a.md` in round 0.
        for (std::size_t i = round % 100; i < notes.size(); i += 100)
            fs::rename(notes[i], notes[i].parent_path() / ("moved-" + std::to_string(round) + "-" +
                                                           notes[i].filename().string()));
        ++round;
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// Another device deleted 1% of the notes: the pass moves them to this vault's trash.
void BM_OnePercentDeletedRemotely(benchmark::State& state) {
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    state.SetLabel("1% of the notes deleted by another device");
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The other device is played by editing the manifest file directly, past the provider, so
        // none of this shows up in `provider_calls`.
        const fs::path file = s.location / "Korvane/manifest.json";
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        auto manifest = sync::deserialize_manifest(text);
        if (!manifest) state.SkipWithError("manifest unreadable");
        std::size_t n = 0;
        for (auto& [id, r] : manifest->resources) {
            // Because of the short circuit, `n` counts only the entries still live. With 1000 of
            // them round 0 marks numbers 0, 100 to 900; round 1 numbers the remaining 990 afresh
            // and marks 1, 101 to 901, again 10.
            if (r.deleted || n++ % 100 != round % 100) continue;
            r.deleted = true;
            r.deleted_at = 1'700'000'000;
            // A counter one higher under another device's name makes the entry's revision differ
            // from the one the last pass left there.
            r.rev = sync::Rev{r.rev.c + 1, "other-device"};
        }
        ++round;
        // The stream is a temporary, closed at the end of this statement, so the whole manifest is
        // in the file before the timed pass reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << sync::serialize_manifest_pretty(*manifest);
        state.ResumeTiming();
        Counting provider(s.location);
        if (!pass(rt, s.vault, provider)) state.SkipWithError("pass failed");
        report(state, s, provider);
    }
}

// The floor a first sync stands on: one flushed new file per blob, eight at a time, as the
// upload writes them (rclone copy flushes nothing).
void BM_FlushFloor(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const fs::path dir =
        fs::temp_directory_path() / ("korvane-flush-" + std::to_string(::getpid()));
    const std::string bytes(4096, 'x');
    state.SetLabel("one flushed new file per note, 8 at a time");
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied untimed, so that each write in the timed part creates its file anew.
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // Each worker claims the next free index, so no file is written twice and a slow flush
            // holds up only its own thread. With 1000 files the workers stop on drawing 1000 or
            // more.
            for (std::size_t i = next++; i < n; i = next++)
                (void)write_new_file(dir / std::to_string(i), bytes);
        };
        // Declared after `next` and `work`, so it is destroyed first: the threads are joined at
        // the end of the loop body while both still exist, and the wait for them falls into the
        // timed part.
        std::vector<std::jthread> pool;
        for (int t = 0; t < 8; ++t) pool.emplace_back(work);
    }
    fs::remove_all(dir);
}

// Runs a program with its arguments (no shell); false when it cannot run or fails.
bool run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the call. The const_cast is there because
    // posix_spawnp takes `char* const[]`.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Sends the child's standard output to /dev/null, so that it does not mix with the benchmark's
    // report. Standard error stays visible.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    // posix_spawnp returns the error number itself. Depending on the platform a missing program
    // shows up here or as exit code 127, and both end in false, as does a child killed by a
    // signal.
    if (spawned != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have_rclone() {
    return run_program({"rclone", "version"});
}

// The peer's time for the same first copy of a vault whose notes already carry their id.
void BM_RcloneCopy(benchmark::State& state) {
    // Checked before the Setup, so that no vault is generated for a benchmark that cannot run.
    if (!have_rclone()) {
        state.SkipWithError("rclone is not installed");
        return;
    }
    Runtime rt;
    Setup s(static_cast<std::size_t>(state.range(0)));
    // Needed only for its effect on the notes, which get their ids here; rclone then copies the
    // vault itself, not the location.
    Counting first(s.location);
    if (!pass(rt, s.vault, first)) state.SkipWithError("first pass failed");
    const fs::path target = s.base / "rclone";
    state.SetLabel("rclone copy into a new folder");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        settle_disk();
        state.ResumeTiming();
        if (!run_program(
                {"rclone", "copy", "-q", "--exclude", ".*/**", s.vault.string(), target.string()}))
            state.SkipWithError("rclone copy failed");
    }
}

// Times rclone comparing the vault with a copy made once before the loop. Checking changes neither
// side, so the iterations need no reset. No sync pass runs here, so the notes are as generated.
void BM_RcloneCheckChecksum(benchmark::State& state) {
    if (!have_rclone()) {
        state.SkipWithError("rclone is not installed");
        return;
    }
    Setup s(static_cast<std::size_t>(state.range(0)));
    const fs::path target = s.base / "rclone";
    run_program({"rclone", "copy", "-q", "--exclude", ".*/**", s.vault.string(), target.string()});
    state.SetLabel("rclone check --checksum of an unchanged copy");
    for (auto _ : state) {
        // The exclude pattern has to match the one of the copy above, or files in dot folders
        // would be reported as missing from the copy. rclone exits with an error when the sides
        // differ, which makes this false.
        if (!run_program({"rclone", "check", "-q", "--checksum", "--exclude", ".*/**",
                          s.vault.string(), target.string()}))
            state.SkipWithError("rclone check failed");
    }
}

// Sets the note counts that the benchmarks read as `state.range(0)`. It runs while the benchmarks
// are registered, before main, so the variable behind `tiny()` must be set when the process
// starts.
void sizes(benchmark::internal::Benchmark* b) {
    if (tiny()) {
        b->Arg(50);
        return;
    }
    b->Arg(1000)->Arg(10000)->Arg(50000);
}

// The iteration counts are fixed because the library would otherwise repeat a benchmark until it
// had run long enough, and a second iteration here would find the notes already stamped.
BENCHMARK(BM_FirstSync)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstSyncOfNotesWithIds)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SecondDeviceFirstSync)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NoChangePass)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OnePercentChanged)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OnePercentRenamed)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OnePercentDeletedRemotely)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlushFloor)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RcloneCopy)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RcloneCheckChecksum)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
