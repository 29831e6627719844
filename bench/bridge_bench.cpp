// The loopback bridge as the page meets it: `korvane --serve` in a process of its own, driven
// over kept-alive connections. Each figure runs beside its floor in the same run and reports the
// ratio: a bare loopback server answering with the same number of bytes, and a bare
// temp+fsync+rename+folder-fsync of the same note in the same folder.
// Record (a shared 8-core virtual machine, ext4 without a journal):
//   note_write_atomic, 4 KB: 1.93x the bare write with the command handed from the request
//     thread to a task and back and the path resolved four times (47 readlink calls); 1.33x to
//     1.55x once the request thread runs it and the path is resolved once (13). What is left
//     is about the bridge's own round trip (platform_info: 95 to 150 us against 25 to 58 us
//     bare) and the spread of fsync from run to run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets.hpp"
#include "raw_http.hpp"

extern char** environ;

namespace fs = std::filesystem;
using korvane::testing::RawConnection;
using Clock = std::chrono::steady_clock;

namespace {

std::string field(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    return json.substr(at, json.find('"', at) - at);
}

// `korvane --serve` with a home of its own and a fresh vault in it.
struct Served {
    fs::path home;
    pid_t pid = 0;
    int port = 0;
    std::string token;
    std::string vault;

    Served() {
        std::string pattern = (fs::temp_directory_path() / "korvane-bridge-bench-XXXXXX").native();
        home = fs::canonical(::mkdtemp(pattern.data()));
        for (auto sub : {"home", "config", "data", "state", "cache", "runtime"})
            fs::create_directories(home / sub);
        fs::permissions(home / "runtime", fs::perms::owner_all);
        std::vector<std::string> env = {"HOME=" + (home / "home").native(),
                                        "XDG_CONFIG_HOME=" + (home / "config").native(),
                                        "XDG_DATA_HOME=" + (home / "data").native(),
                                        "XDG_STATE_HOME=" + (home / "state").native(),
                                        "XDG_CACHE_HOME=" + (home / "cache").native(),
                                        "XDG_RUNTIME_DIR=" + (home / "runtime").native(),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, (home / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = KORVANE_BINARY;
        char* argv[] = {program.data(), const_cast<char*>("--serve"), const_cast<char*>("--port"),
                        const_cast<char*>("0"), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            std::abort();
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // "serving http://127.0.0.1:<port>/?token=<token>"
        auto colon = line.rfind(':');
        port = std::atoi(line.c_str() + colon + 1);
        token = line.substr(line.find("token=") + 6);
        auto created = call("vault_create",
                            "{\"parent\":\"" + (home / "home").native() + "\",\"name\":\"Bench\"}");
        vault = field(created, "root");
        if (port == 0 || vault.empty()) {
            std::fprintf(stderr, "bridge_bench: the bridge did not start (%s)\n", created.c_str());
            std::abort();
        }
    }
    ~Served() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        fs::remove_all(home);
    }

    std::string request(const std::string& name, const std::string& body) const {
        return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nx-korvane-token: " + token + "\r\nContent-Type: application/json" +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    std::string call(const std::string& name, const std::string& body) const {
        RawConnection raw(port);
        raw.send(request(name, body));
        auto reply = raw.read_reply();
        return reply ? reply->body : "";
    }
};

Served& served() {
    static Served s;
    return s;
}

// The floor: a loopback server that reads a request head and answers with as many bytes as the
// target names ("/<bytes>"), on one kept-alive connection.
struct BareServer {
    int listen_fd = -1;
    int port = 0;
    std::thread thread;

    BareServer() {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_fd, 16);
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~BareServer() {
        ::shutdown(listen_fd, SHUT_RDWR);
        ::close(listen_fd);
        thread.join();
    }
    void serve() {
        for (;;) {
            int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) return;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::string in, body;
            char buffer[65536];
            for (;;) {
                auto end = in.find("\r\n\r\n");
                if (end == std::string::npos) {
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    in.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                std::size_t size = std::strtoul(in.c_str() + in.find(' ') + 2, nullptr, 10);
                std::size_t length = 0;
                if (auto at = in.find("Content-Length: "); at != std::string::npos && at < end)
                    length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
                while (in.size() < end + 4 + length) {
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    in.append(buffer, static_cast<std::size_t>(n));
                }
                in.erase(0, end + 4 + length);
                body.assign(size, 'x');
                std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                    "\r\n\r\n" + body;
                if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            }
            ::close(fd);
        }
    }
};

BareServer& bare() {
    static BareServer b;
    return b;
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void report(benchmark::State& state, Clock::duration ours, Clock::duration floor) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = micros(ours) / n;
    state.counters["floor_us"] = micros(floor) / n;
    state.counters["ratio"] = micros(ours) / std::max(micros(floor), 1e-9);
}

// platform_info on a kept-alive connection (goal: under 1 ms), beside a bare reply of its size.
void BM_PlatformInfo(benchmark::State& state) {
    auto& s = served();
    RawConnection ours(s.port), floor(bare().port);
    const std::string request = s.request("platform_info", "{}");
    auto probe = s.call("platform_info", "{}");
    const std::string floor_request = "POST /" + std::to_string(probe.size()) +
                                      " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
    Clock::duration ours_time{}, floor_time{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours.send(request);
        benchmark::DoNotOptimize(ours.read_reply());
        auto t1 = Clock::now();
        floor.send(floor_request);
        benchmark::DoNotOptimize(floor.read_reply());
        ours_time += t1 - t0;
        floor_time += Clock::now() - t1;
    }
    report(state, ours_time, floor_time);
}

// note_write_atomic of 4 KB through the bridge, beside a bare atomic write of the same bytes in
// the vault's folder (goal: at most 1.3 times).
void BM_NoteWriteAtomic4K(benchmark::State& state) {
    auto& s = served();
    const std::string text(4096, 'n');
    RawConnection ours(s.port);
    std::string hash =
        field(s.call("note_write_atomic", R"({"rel":"bench.md","contents":""})"), "hash");
    const fs::path temp = fs::path(s.vault) / ".bare.md.tmp";
    const fs::path target = fs::path(s.vault) / "bare.md";
    Clock::duration ours_time{}, floor_time{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours.send(s.request("note_write_atomic", R"({"rel":"bench.md","contents":")" + text +
                                                     R"(","baseHash":")" + hash + "\"}"));
        auto reply = ours.read_reply();
        auto t1 = Clock::now();
        if (!reply || reply->body.find("\"ok\":true") == std::string::npos) {
            state.SkipWithError(reply ? reply->body.c_str() : "no reply");
            break;
        }
        hash = field(reply->body, "hash");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
        const int dir = ::open(s.vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
        ours_time += t1 - t0;
        floor_time += Clock::now() - t1;
    }
    report(state, ours_time, floor_time);
}

// Every file of the page as a browser asks for it (brotli accepted), beside bare replies of the
// same sizes; and the same with a client that does not take brotli, where each file is decoded.
void page_load(benchmark::State& state, bool brotli) {
    auto& s = served();
    const auto assets = korvane::platform::embedded_assets();
    RawConnection ours(s.port), floor(bare().port);
    const std::string host = "127.0.0.1:" + std::to_string(s.port);
    std::size_t bytes = 0;
    Clock::duration ours_time{}, floor_time{};
    for (auto _ : state) {
        for (const auto& entry : assets.entries) {
            auto t0 = Clock::now();
            ours.send("GET " + std::string(entry.path) + " HTTP/1.1\r\nHost: " + host +
                      (brotli ? "\r\nAccept-Encoding: gzip, deflate, br" : "") + "\r\n\r\n");
            auto reply = ours.read_reply();
            auto t1 = Clock::now();
            const std::size_t size = reply ? reply->body.size() : 0;
            bytes += size;
            floor.send("GET /" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\n\r\n");
            benchmark::DoNotOptimize(floor.read_reply());
            ours_time += t1 - t0;
            floor_time += Clock::now() - t1;
        }
    }
    report(state, ours_time, floor_time);
    state.counters["bytes_per_load"] = static_cast<double>(bytes) / state.iterations();
}

void BM_PageLoad(benchmark::State& state) {
    page_load(state, true);
}
void BM_PageLoadWithoutBrotli(benchmark::State& state) {
    page_load(state, false);
}

}  // namespace

BENCHMARK(BM_PlatformInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteWriteAtomic4K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageLoadWithoutBrotli)->Unit(benchmark::kMillisecond);
