// Runs one core call on a vault and exits, so that the call can be timed as a whole process
// beside the command-line tool a user would compare it with:
//   korvane_core_call generate DIR NOTES      a generated vault of NOTES notes
//   korvane_core_call search VAULT QUERY      search_vault_cmd, the reply on stdout
//   korvane_core_call tree VAULT              tree_scan, the reply on stdout
//   korvane_core_call index VAULT [--warm]    index_delta since 0, the reply on stdout, the
//                                             call's time on stderr; with --warm the index is
//                                             built first and the second call is timed
//   korvane_core_call memory VAULT            the heap bytes the index holds once built and the
//                                             resident growth, beside the size of its snapshot
//                                             reply, and the time freeing the index takes, on
//                                             stdout
//   korvane_core_call open VAULT              opening the vault folder (its repair passes and
//                                             counts, without the host's watcher), the counts
//                                             on stdout
//   korvane_core_call sync VAULT TO [--edit | --edit-note NOTE] [--passes N]
//                                             sync passes of VAULT to TO, a folder or a WebDAV
//                                             address (http://...; the account in
//                                             KORVANE_BENCH_DAV_USER and _PASSWORD); a first
//                                             pass is one into a TO that does not exist yet,
//                                             made ready by the caller (nothing is deleted
//                                             here, so no deletion is timed); --edit appends a
//                                             line to one note (NOTE with --edit-note) before
//                                             each pass; with --passes the resident size after
//                                             each pass on stdout
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "index/index.hpp"
#include "index/search.hpp"
#include "notes/results.hpp"
#include "notes/tree.hpp"
#include "os/allocator.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"
#include "trash/trash.hpp"
#include "vault/host.hpp"
#include "vault/open.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

int usage() {
    std::fputs(
        "usage: korvane_core_call generate DIR NOTES | search VAULT QUERY | tree VAULT |\n"
        "       index VAULT [--warm] | memory VAULT | open VAULT |\n"
        "       sync VAULT TO [--edit | --edit-note NOTE] [--passes N]\n",
        stderr);
    return 2;
}

// The reply on stdout. A reader through a pipe (the timing tools) would otherwise take a
// reply of many megabytes in 64 KiB turns, each waking both sides; the largest pipe buffer an
// unprivileged process may ask for cuts the turns, and nothing changes for a file.
void put(std::string_view text) {
    if (text.size() > (std::size_t{1} << 20)) {
        std::fflush(stdout);
        (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int failed(const CommandResult& result) {
    if (const auto* error = std::get_if<CoreError>(&result.error()))
        std::fprintf(stderr, "failed: %s\n", error->detail.c_str());
    else
        std::fputs("failed: invalid arguments\n", stderr);
    return 1;
}

// VmRSS of this process, in bytes.
std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// Runs one index command as the dispatcher would, over the vault at `root`.
CommandResult run_index(const IndexHandle& slot, const fs::path& root, std::string_view name,
                        std::string args) {
    const VaultServices services{.current_root = [&root] { return std::optional(root); }};
    return run_command(index_commands(slot), name, services,
                       CommandCall{std::string(name), std::move(args), {}, {}});
}

int index_call(const fs::path& vault, bool warm) {
    auto slot = std::make_shared<IndexState>();
    const std::string args = R"({"since":0})";
    if (warm) {
        const auto first = run_index(slot, vault, "index_delta", args);
        if (!first) return failed(first);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto reply = run_index(slot, vault, "index_delta", args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!reply) return failed(reply);
    put(*reply);
    std::fprintf(stderr, "%s index_delta: %.6f s\n", warm ? "warm" : "cold", took.count());
    // The application keeps its index for as long as the vault is open: the call is over once
    // its reply is out, and freeing the index (timed apart, as free_ms of `memory`) is not part
    // of it.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Bytes in use on the heap (every arena, blocks of their own mappings included).
std::size_t heap_live_bytes() {
    const struct mallinfo2 heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// What the index holds once built, as the application keeps it while the vault is open: the
// heap bytes in use after the build, its reply and its threads are gone, less those in use
// before it, beside the size of the snapshot it answers with. The resident growth over the same
// span is printed too: it adds what the heaps kept as free memory.
int memory_call(const fs::path& vault) {
    auto slot = std::make_shared<IndexState>();
    const std::size_t live_before = heap_live_bytes();
    const std::uint64_t rss_before = resident_bytes();
    std::size_t snapshot = 0;
    {
        const auto reply = run_index(slot, vault, "index_delta", R"({"since":0})");
        if (!reply) return failed(reply);
        snapshot = reply->size();
    }
    const std::size_t live = heap_live_bytes() - live_before;
    const std::uint64_t rss = resident_bytes();
    const struct mallinfo2 heap = ::mallinfo2();
    std::size_t notes = 0;
    {
        std::lock_guard lock(slot->mutex);
        notes = current_index(*slot).entries.size();
    }
    // Freeing the index: the application does it when the next vault is used, a timed call of
    // this tool when it exits.
    const auto freeing = std::chrono::steady_clock::now();
    slot.reset();
    const std::chrono::duration<double, std::milli> freed =
        std::chrono::steady_clock::now() - freeing;
    const auto ratio = [snapshot](double bytes) {
        return snapshot == 0 ? 0.0 : bytes / static_cast<double>(snapshot);
    };
    std::printf(
        "notes %zu snapshot_bytes %zu index_heap_bytes %zu ratio %.2f rss_growth_bytes %lld "
        "rss_ratio %.2f heap_free %zu free_ms %.1f\n",
        notes, snapshot, live, ratio(static_cast<double>(live)),
        static_cast<long long>(rss) - static_cast<long long>(rss_before),
        ratio(static_cast<double>(rss) - static_cast<double>(rss_before)), heap.fordblks,
        freed.count());
    return 0;
}

// The note the edited passes change: the first note of the vault's first folder, in name order.
std::optional<fs::path> note_to_edit(const fs::path& vault) {
    std::optional<fs::path> first;
    for (const auto& e : fs::recursive_directory_iterator(vault)) {
        const fs::path& p = e.path();
        if (!e.is_regular_file() || p.extension() != ".md" ||
            p.lexically_relative(vault).native().starts_with('.'))
            continue;
        if (!first || p < *first) first = p;
    }
    return first;
}

Result<std::unique_ptr<sync::SyncProvider>> location(const std::string& to) {
    if (to.starts_with("http://") || to.starts_with("https://")) {
        const char* user = std::getenv("KORVANE_BENCH_DAV_USER");
        const char* password = std::getenv("KORVANE_BENCH_DAV_PASSWORD");
        if (!user || !password)
            return fail(ErrorKind::Sync, "KORVANE_BENCH_DAV_USER and _PASSWORD are not set");
        auto provider = TRY(sync::validate_webdav_target(to, user, {user, password}));
        return std::unique_ptr<sync::SyncProvider>(std::move(provider));
    }
    return std::unique_ptr<sync::SyncProvider>(std::make_unique<sync::LocalFolderProvider>(to));
}

int sync_call(const fs::path& vault, const std::string& to, bool edit,
              const std::optional<fs::path>& edit_note, int passes) {
    auto provider = location(to);
    if (!provider) {
        std::fprintf(stderr, "failed: %s\n", provider.error().detail.c_str());
        return 1;
    }
    // A note named by the caller saves the walk that finds one, which the peer's side, given
    // the same note, does not make either.
    const std::optional<fs::path> edited = edit_note ? edit_note
                                           : edit    ? note_to_edit(vault)
                                                     : std::nullopt;
    if ((edit || edit_note) && !edited) {
        std::fputs("failed: the vault has no note to edit\n", stderr);
        return 1;
    }
    Runtime runtime;
    sync::SyncPassOptions o;
    o.vault_root = vault;
    o.provider = provider->get();
    o.device_id = "bench-device";
    o.target_key = "bench";
    // As the application sets it for a folder or a WebDAV location.
    o.send_while_stamping = true;
    o.trash.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
        TRY(move_to_trash(root, rel, system_clock()));
        return {};
    };
    for (int pass = 1; pass <= std::max(passes, 1); ++pass) {
        if (edited) std::ofstream(*edited, std::ios::app) << "\nedit " << pass << '\n';
        // As the application runs it: a task of the runtime's pool.
        auto report =
            runtime.spawn_blocking([&] { return sync::run_sync_pass(runtime, o); }).wait();
        if (!report) {
            std::fprintf(stderr, "failed: pass %d: %s\n", pass, report.error().detail.c_str());
            return 1;
        }
        if (passes > 0) {
            // Measured once the pass's freeing after its report is done: what a process keeps
            // between passes.
            sync::wait_for_pass_cleanup();
            const struct mallinfo2 heap = ::mallinfo2();
            std::printf("pass %d rss_bytes %llu heap_live %zu heap_free %zu\n", pass,
                        static_cast<unsigned long long>(resident_bytes()),
                        heap.uordblks + heap.hblkhd, heap.fordblks);
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator as the application sets it up, for timings and sizes like the application's.
    korvane::os::tune_allocator();
    if (argc < 3) return usage();
    const std::string_view what = argv[1];
    const fs::path path = argv[2];
    if (what == "generate" && argc == 4) {
        bench::generate_vault(path, std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (what == "search" && argc == 4) {
        auto slot = std::make_shared<IndexState>();
        std::string args;
        json::Writer w(args);
        w.begin_object();
        w.key("query");
        w.string(argv[3]);
        w.end_object();
        const auto reply = run_index(slot, path, "search_vault_cmd", args);
        if (!reply) return failed(reply);
        put(*reply);
        return 0;
    }
    if (what == "tree" && argc == 3) {
        const auto tree = notes::scan_tree_json(path);
        if (!tree) {
            std::fprintf(stderr, "failed: %s\n", tree.error().detail.c_str());
            return 1;
        }
        put(*tree);
        return 0;
    }
    if (what == "index" && (argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--warm")))
        return index_call(path, argc == 4);
    if (what == "memory" && argc == 3) return memory_call(path);
    if (what == "open" && argc == 3) {
        const auto info = vault::open_vault_dir(path, vault::VaultHost{});
        if (!info) {
            std::fprintf(stderr, "failed: %s\n", info.error().detail.c_str());
            return 1;
        }
        std::printf("notes %llu folders %llu\n", static_cast<unsigned long long>(info->note_count),
                    static_cast<unsigned long long>(info->folder_count));
        return 0;
    }
    if (what == "sync" && argc >= 4) {
        bool edit = false;
        std::optional<fs::path> edit_note;
        int passes = 0;
        for (int i = 4; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--edit")
                edit = true;
            else if (a == "--edit-note" && i + 1 < argc)
                edit_note = argv[++i];
            else if (a == "--passes" && i + 1 < argc)
                passes = std::atoi(argv[++i]);
            else
                return usage();
        }
        return sync_call(path, argv[3], edit, edit_note, passes);
    }
    return usage();
}
