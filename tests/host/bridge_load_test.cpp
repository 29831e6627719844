// The bridge under a crowd of idle and slow clients, and with the process out of descriptors: the
// page's own calls must still be answered at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/serve/bridge.hpp"
#include "platform/setup.hpp"
#include "raw_http.hpp"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr int kIdle = 2000;
constexpr int kSlow = 40;
// The goal for one call under load; the sanitizer build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kAnswerBound = 300ms;
#else
constexpr auto kAnswerBound = 100ms;
#endif

int g_fds[kIdle + kSlow];

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The crowd runs in a child process with descriptors of its own, so the bridge's process can
// run short of them on its own. After fork only async-signal-safe calls are made.
pid_t start_crowd(int port, int ready_pipe) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int i = 0; i < kIdle + kSlow; ++i) g_fds[i] = connect_to(port);
    static const char start[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = kIdle; i < kIdle + kSlow; ++i)
        if (g_fds[i] >= 0) ::send(g_fds[i], start, sizeof start - 1, MSG_NOSIGNAL);
    char one = 1;
    [[maybe_unused]] auto n = ::write(ready_pipe, &one, 1);
    // The slow ones send one more header line every 200 ms and never finish.
    static const char line[] = "X-Slow: 1\r\n";
    for (;;) {
        timespec pause{0, 200'000'000};
        ::nanosleep(&pause, nullptr);
        for (int i = kIdle; i < kIdle + kSlow; ++i)
            if (g_fds[i] >= 0) ::send(g_fds[i], line, sizeof line - 1, MSG_NOSIGNAL);
    }
}

// The number of connections waiting in the kernel's accept queue of the loopback listener on
// `port`, from /proc/net/tcp (for a listening socket, the receive-queue column), or -1.
long accept_queue_length(int port) {
    std::FILE* table = std::fopen("/proc/net/tcp", "r");
    if (!table) return -1;
    char line[512];
    long found = -1;
    std::fgets(line, sizeof line, table);  // the column titles
    while (found < 0 && std::fgets(line, sizeof line, table)) {
        unsigned local_ip = 0, local_port = 0, remote_ip = 0, remote_port = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %8lX:%8lX", &local_ip, &local_port,
                        &remote_ip, &remote_port, &state, &tx, &rx) == 7 &&
            local_port == static_cast<unsigned>(port) && state == 0x0A)
            found = static_cast<long>(rx);
    }
    std::fclose(table);
    return found;
}

bool accept_queue_drained(int port, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (accept_queue_length(port) == 0) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class BridgeLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit raised = saved_;
        raised.rlim_cur = std::min<rlim_t>(saved_.rlim_max, 16384);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
        ASSERT_GE(raised.rlim_cur, 2u * (kIdle + kSlow) + 256) << "the open-files limit is too low";
        register_shell_commands(generated_context(), {});
        bridge = std::make_unique<Bridge>(generated_context(), BridgeOptions{});
        auto port = bridge->start();
        ASSERT_TRUE(port) << port.error().detail;
    }
    void TearDown() override {
        stop_crowd();
        bridge->stop();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

    void crowd() {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        crowd_ = start_crowd(bridge->port(), fds[1]);
        ::close(fds[1]);
        char one = 0;
        ASSERT_EQ(::read(fds[0], &one, 1), 1);
        ::close(fds[0]);
    }
    void stop_crowd() {
        if (crowd_ <= 0) return;
        ::kill(crowd_, SIGKILL);
        ::waitpid(crowd_, nullptr, 0);
        crowd_ = 0;
    }

    // The time of one platform_info call on a new connection.
    std::chrono::nanoseconds timed_call() {
        const auto started = std::chrono::steady_clock::now();
        korvane::testing::RawConnection raw(bridge->port());
        EXPECT_TRUE(raw.ok());
        const std::string host = "127.0.0.1:" + std::to_string(bridge->port());
        EXPECT_TRUE(raw.send("POST /ipc/platform_info HTTP/1.1\r\nHost: " + host +
                             "\r\nx-korvane-token: " + bridge->token() +
                             "\r\nContent-Length: 2\r\n\r\n{}"));
        auto reply = raw.read_reply(10s);
        EXPECT_TRUE(reply && reply->status == 200 &&
                    reply->body.starts_with(R"({"ok":true,"value":{"os":"linux")"));
        return std::chrono::steady_clock::now() - started;
    }

    struct Timings {
        std::chrono::nanoseconds median, slowest;
    };
    // Calls spread over a second: their median stands for the usual wait of a call, steadier
    // than any one call on a shared machine, and they see a crowd both as it arrives and once
    // it has filled every buffer it could.
    Timings timed_calls(int count) {
        std::vector<std::chrono::nanoseconds> took;
        for (int i = 0; i < count; ++i) {
            took.push_back(timed_call());
            std::this_thread::sleep_for(1s / count);
        }
        std::sort(took.begin(), took.end());
        return {took[took.size() / 2], took.back()};
    }

    std::unique_ptr<Bridge> bridge;
    rlimit saved_{};
    pid_t crowd_ = 0;
};

TEST_F(BridgeLoadTest, IdleAndSlowClientsDoNotDelayTheCalls) {
    crowd();
    // The crowd is open once the bridge has taken every connection the kernel queued for it;
    // until then a new call waits its turn behind a burst of connects, which is not what this
    // test measures.
    ASSERT_TRUE(accept_queue_drained(bridge->port(), 10s));
    for (int round = 0; round < 11; ++round) {
        auto took = timed_call();
        EXPECT_LT(took, kAnswerBound)
            << "round " << round << ": " << std::chrono::duration<double, std::milli>(took).count()
            << " ms";
    }
}

// Any local program may ask for the page's files without the token. Sixty-four connections that
// each ask four times for the main script and never read an answer must leave the page's calls
// answered as promptly as an idle bridge answers them, while every one of them is still open and
// unread. A stuck write is given a minute here, far longer than the calls' wait, so no worker it
// held could come free in time: a crowd that starves the page keeps its calls waiting for
// seconds, where the bound below is tens of times a usual call.
TEST_F(BridgeLoadTest, ClientsThatNeverReadTheirAnswersHoldUpNoCall) {
    bridge->stop();
    bridge = std::make_unique<Bridge>(generated_context(),
                                      BridgeOptions{.limits = {.write_timeout = 60s}});
    ASSERT_TRUE(bridge->start());
    const std::string host = "127.0.0.1:" + std::to_string(bridge->port());
    korvane::testing::RawConnection page(bridge->port());
    ASSERT_TRUE(page.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    const auto index = page.read_reply();
    ASSERT_TRUE(index && index->status == 200);
    const auto at = index->body.find("src=\"/assets/");
    ASSERT_NE(at, std::string::npos) << index->body;
    const std::string script = index->body.substr(at + 5, index->body.find('"', at + 5) - at - 5);
    const std::string ask = "GET " + script + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    constexpr int kCalls = 25;
    const auto usual = timed_calls(kCalls);

    std::vector<int> readers_that_never_read;
    for (int i = 0; i < 64; ++i) {
        const int fd = connect_to(bridge->port());
        ASSERT_GE(fd, 0);
        readers_that_never_read.push_back(fd);
        const std::string four = ask + ask + ask + ask;
        ASSERT_EQ(::send(fd, four.data(), four.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(four.size()));
    }
    // The answers have started on every connection (the bytes wait unread in its buffers).
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (int fd : readers_that_never_read) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 50) == 0 && std::chrono::steady_clock::now() < until) {
        }
    }
    const auto loaded = timed_calls(kCalls);  // a call fails if no answer comes within 10 s
    for (int fd : readers_that_never_read) {
        char byte;
        EXPECT_GT(::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0) << "a connection was dropped";
    }
    using ms = std::chrono::duration<double, std::milli>;
    std::printf(
        "a call took %.2f ms with the crowd (slowest %.2f), %.2f ms without (slowest %.2f)\n",
        ms(loaded.median).count(), ms(loaded.slowest).count(), ms(usual.median).count(),
        ms(usual.slowest).count());
    EXPECT_LT(loaded.median, kAnswerBound);
    for (int fd : readers_that_never_read) ::close(fd);
}

TEST_F(BridgeLoadTest, AHeadThatKeepsTricklingIsCutOff) {
    // New bytes do not extend the time a head may take to arrive.
    korvane::testing::RawConnection raw(bridge->port());
    ASSERT_TRUE(raw.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - started < 9s) {
        raw.send("X: 1\r\n");
        closed = raw.closed_within(300ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_GT(std::chrono::steady_clock::now() - started, 4s);
}

TEST_F(BridgeLoadTest, RunningOutOfDescriptorsIsSurvived) {
    // Few descriptors: the bridge gives up its oldest idle connections to take new ones.
    std::size_t open_now = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open_now;
    rlimit low = saved_;
    low.rlim_cur = open_now + 300;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    crowd();
    EXPECT_LT(timed_call(), 2s);
    for (int round = 0; round < 5; ++round) EXPECT_LT(timed_call(), kAnswerBound) << round;

    // Every descriptor taken by something else: connections that cannot be accepted are dropped,
    // and once descriptors are free again the bridge answers as before.
    std::vector<int> filler, clients;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    for (int i = 0; i < 50 && !filler.empty(); ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    for (int i = 0; i < 50; ++i)
        if (int fd = connect_to(bridge->port()); fd >= 0) clients.push_back(fd);
    std::this_thread::sleep_for(200ms);
    for (int fd : filler) ::close(fd);
    for (int fd : clients) ::close(fd);
    EXPECT_LT(timed_call(), 2s);
    for (int round = 0; round < 5; ++round) EXPECT_LT(timed_call(), kAnswerBound) << round;
}

}  // namespace
}  // namespace korvane::platform
