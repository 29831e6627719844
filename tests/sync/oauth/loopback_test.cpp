// The redirect listener driven over raw sockets: the exact answer bytes, which requests end the
// wait, and clients that send too slowly.
#include "sync/oauth/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "sync/oauth/pkce.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

// Everything the server sends until it closes, bounded by 10 seconds.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The short poll only lets the loop look at the deadline again; a quiet 200 ms is not the end
    // of the answer. The end is a recv of 0 (closed) or an error, and what had arrived by then is
    // still returned. An empty string therefore means that no byte came.
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The sending side stays open after the request, so the server has to find the end of the request
// in the bytes themselves. MSG_NOSIGNAL keeps a connection already closed by the server from
// killing the test process with SIGPIPE.
std::string round_trip(std::uint16_t port, std::string_view request) {
    const int fd = connect_to(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply = read_all(fd);
    ::close(fd);
    return reply;
}

// The target goes in as given, with no escaping, so a test decides exactly which percent signs and
// plus signs reach the parser.
std::string get(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A listener waiting for one sign-in in the background. Destroying the future from std::async
// blocks until the task ends, so a test that leaves early still waits for the server to finish.
struct Serving {
    std::uint16_t port = 0;
    std::future<Result<std::string>> result;

    explicit Serving(std::string state, RedirectLimits limits = {.total = 20s}) {
        LoopbackListener listener = bind_oauth_loopback().value();
        // Read before the listener is moved into the task; afterwards this object no longer owns
        // it.
        port = listener.port().value();
        // The lambda owns the listener and its own copies of state and limits, so the thread uses
        // nothing of the constructor's frame. It is mutable because moving the listener out of a
        // const capture would not work.
        result = std::async(std::launch::async, [l = std::move(listener), state, limits]() mutable {
            return serve_oauth_redirect(std::move(l), state, limits, "Dropbox", "OK PAGE");
        });
    }
    // Call it once: get() empties the future. A missed wait is recorded as a failure, but get()
    // then still blocks until the server returns.
    Result<std::string> outcome() {
        EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
        return result.get();
    }
};

const std::string kNotFound = http_response_text(
    "404 Not Found",
    "<!doctype html><meta charset=\"utf-8\"><title>Korvane</title><p>Nothing here.</p>");

TEST(OauthLoopback, AnswersWithTheExactBytesAndTheFixedPages) {
    // Ties the constant to literal bytes first, so comparing replies with it later does not merely
    // compare the formatter with itself.
    EXPECT_EQ(kNotFound,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: 79\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
              "<!doctype html><meta charset=\"utf-8\"><title>Korvane</title><p>Nothing here.</p>");

    // One server takes all the requests below, so each one before the last also proves that it
    // left the wait running.
    Serving serving("S");
    EXPECT_EQ(round_trip(serving.port, get("/favicon.ico")), kNotFound);
    // Whatever does not start like the redirect is dropped without a word.
    EXPECT_EQ(round_trip(serving.port, "NOSECONDWORD\r\n\r\n"), "");
    // Code and state would both match here; the method alone gets it dropped.
    EXPECT_EQ(round_trip(serving.port, "POST /?code=x&state=S HTTP/1.1\r\n\r\n"), "");
    // The state differs only in case, so the comparison has to be exact.
    const std::string mismatch = round_trip(serving.port, get("/?code=abc&state=s"));
    EXPECT_TRUE(mismatch.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    // 66 bytes of page around a 97-byte sentence.
    EXPECT_NE(mismatch.find("Content-Length: 163\r\n"), std::string::npos);
    EXPECT_NE(mismatch.find("<p>This sign-in link did not match the one Korvane is waiting for. "
                            "Go back to Korvane and try again.</p>"),
              std::string::npos);
    // An empty code does not end the wait either.
    EXPECT_TRUE(round_trip(serving.port, get("/?state=S&code=")).starts_with("HTTP/1.1 400 "));
    // %2B becomes a plus, the bare plus stays a plus instead of turning into a space, and %zz, not
    // being hex, stays as written.
    EXPECT_EQ(round_trip(serving.port, get("/?code=a%2Bb+c%zz&state=S")),
              http_response_text("200 OK", "OK PAGE"));
    EXPECT_EQ(serving.outcome().value(), "a+b+c%zz");
}

TEST(OauthLoopback, TheFirstStateDecides) {
    Serving wrong_first("S");
    // A matching state later in the query does not rescue a wrong first one, and the order
    // reversed is accepted by the same server.
    EXPECT_TRUE(round_trip(wrong_first.port, get("/?state=T&state=S&code=abc"))
                    .starts_with("HTTP/1.1 400 "));
    EXPECT_TRUE(round_trip(wrong_first.port, get("/?state=S&code=abc&state=T"))
                    .starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(wrong_first.outcome().value(), "abc");
}

TEST(OauthLoopback, AnErrorFromTheServiceEndsTheWait) {
    struct Case {
        std::string query;
        std::string message;
    };
    // The last case also carries a code with the right state: the error wins over it. Only
    // access_denied has a wording of its own here; the other two put the error's name in
    // parentheses.
    const Case cases[] = {
        {"state=S&error=access_denied", "Dropbox sign-in was cancelled."},
        {"state=S&error=server_error", "Dropbox sign-in failed (server_error)."},
        {"code=abc&state=S&error=temporarily_unavailable",
         "Dropbox sign-in failed (temporarily_unavailable)."},
    };
    for (const Case& c : cases) {
        // A new server for each case, since an error with the right state ends the wait.
        Serving serving("S");
        const std::string reply = round_trip(serving.port, get("/?" + c.query));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << c.query;
        EXPECT_NE(reply.find("Content-Length: 138\r\n"), std::string::npos);
        EXPECT_NE(reply.find("<p>Sign-in was not completed. You can close this tab and return "
                             "to Korvane.</p>"),
                  std::string::npos);
        EXPECT_EQ(serving.outcome().error(), (CoreError{ErrorKind::Sync, c.message, 0})) << c.query;
    }
}

TEST(OauthLoopback, ASlowClientIsCutOffAndTheNextOneServed) {
    // The connection limit is well below the receive limit on purpose. A byte every 50 ms never
    // leaves a 2000 ms gap, so only the limit on the whole connection can end this client.
    Serving serving("S", {.total = 20s, .per_receive = 2000ms, .per_connection = 300ms});
    // Trickles one byte at a time, never ending its headers, until the server answers.
    const int slow = connect_to(serving.port);
    // 38 bytes at 50 ms each take about 1.9 seconds, far beyond the 300 ms allowed, so the cut
    // comes after roughly six bytes.
    for (char c : std::string("GET /?state=S&code=slow HTTP/1.1\r\nX: y")) {
        pollfd p{slow, POLLIN, 0};
        // A zero timeout only asks whether an answer or a close is already there, so the trickle
        // keeps its pace.
        if (::poll(&p, 1, 0) > 0) break;
        ::send(slow, &c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
    }
    // Cut off long before its request is complete, it gets the answer to what it had sent
    // (404 or 400, by how far it got).
    const std::string reply = read_all(slow);
    ::close(slow);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 40")) << reply;
    EXPECT_TRUE(round_trip(serving.port, get("/?state=S&code=abc")).starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(serving.outcome().value(), "abc");
}

TEST(OauthLoopback, ASilentClientDoesNotHoldTheListener) {
    Serving serving("S", {.total = 20s, .per_receive = 2000ms, .per_connection = 300ms});
    // Connected first and kept open until the outcome is in, so the redirect is served while this
    // client is still there.
    const int silent = connect_to(serving.port);
    EXPECT_TRUE(round_trip(serving.port, get("/?state=S&code=abc")).starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(serving.outcome().value(), "abc");
    ::close(silent);
}

// Any program here can connect first: two hundred connections that never send a byte (far more
// than the listener could wait out one by one) leave the browser's redirect served.
TEST(OauthLoopback, IdleConnectionsDoNotDelayTheRedirect) {
    Serving serving("S");
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(connect_to(serving.port));
    // The reply has to arrive within the 10 seconds read_all allows, with all the idle connections
    // still open.
    EXPECT_TRUE(round_trip(serving.port, get("/?state=S&code=abc")).starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(serving.outcome().value(), "abc");
    for (int fd : idle) ::close(fd);
}

// The code arrives in the clear: only this machine may reach the listener.
TEST(OauthLoopback, TheListenerIsBoundToTheLoopbackAddressOnly) {
    LoopbackListener listener = bind_oauth_loopback().value();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Fatal on failure, because the checks below would otherwise read an address that was never
    // filled in.
    ASSERT_EQ(::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(bound.sin_family, AF_INET);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_NE(ntohs(bound.sin_port), 0);
    // port() gives host byte order; connect_to converts it again.
    EXPECT_EQ(listener.port().value(), ntohs(bound.sin_port));
}

TEST(OauthLoopback, NoRedirectWithinTheLimitTimesOut) {
    LoopbackListener listener = bind_oauth_loopback().value();
    // Runs on the test thread with no client at all, so the call has to return by its own 100 ms
    // limit.
    const auto outcome =
        serve_oauth_redirect(std::move(listener), "S", {.total = 100ms}, "Google Drive", "x");
    EXPECT_EQ(outcome.error(),
              (CoreError{ErrorKind::Sync, "Google Drive sign-in timed out. Please try again.", 0}));
}

TEST(OauthLoopback, QueryParsingKeepsOrderAndPlusSigns) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The empty piece between the two ampersands yields no pair, a name without an equals sign
    // gets an empty value, and only the first equals sign splits. Hex digits work in either case:
    // %41%4a gives AJ.
    EXPECT_EQ(parse_query("a=1&&b&c=x=y&d=%41%4a"),
              (Pairs{{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"d", "AJ"}}));
    EXPECT_EQ(parse_query(""), Pairs{});
    // An escape cut off at the end of the text stays as it is.
    EXPECT_EQ(percent_decode_query("a+b%2"), "a+b%2");
    // The lone byte FF is not valid UTF-8 and comes out as the replacement character U+FFFD.
    EXPECT_EQ(percent_decode_query("%ff"), "\xEF\xBF\xBD");
}

TEST(OauthLoopback, SuccessPageLanguage) {
    const std::string id = oauth_success_page("Dropbox", "id");
    EXPECT_NE(id.find("<title>Korvane - Dropbox Terhubung</title>"), std::string::npos);
    EXPECT_NE(id.find("<h2>Dropbox Terhubung</h2>"), std::string::npos);
    EXPECT_NE(id.find("Otorisasi berhasil! Kamu dapat menutup jendela peramban ini dan kembali ke "
                      "Korvane."),
              std::string::npos);
    // Only the exact tag "id" selects Indonesian; another case, a region suffix or an empty tag
    // falls back to English.
    for (std::string_view other : {"ID", "id-ID", "en", ""}) {
        const std::string page = oauth_success_page("Google Drive", other);
        EXPECT_NE(page.find("<title>Korvane - Google Drive Connected</title>"), std::string::npos);
        EXPECT_NE(page.find("Authorization was successful! You can safely close this browser "
                            "window or return to Korvane."),
                  std::string::npos)
            << other;
    }
}

TEST(Pkce, ValuesHaveTheirFormsAndTheChallengeIsTheVerifiersDigest) {
    const PkceValues v = make_pkce_values();
    // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 per
    // character, rounded up.
    auto url_safe = [](const std::string& s) {
        return s.size() == 43 && s.find_first_not_of(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs"
                                     "tuvwxyz0123456789-_") == std::string::npos;
    };
    EXPECT_TRUE(url_safe(v.code_verifier)) << v.code_verifier;
    EXPECT_TRUE(url_safe(v.code_challenge)) << v.code_challenge;
    EXPECT_EQ(v.code_challenge, pkce_challenge(v.code_verifier));
    // RFC 7636 appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Fatal on failure, since the next check indexes into the string. Index 14 opens the third
    // group of a UUID, after 8 and 4 digits and two hyphens, and holds its version.
    ASSERT_EQ(v.state.size(), 36u);
    EXPECT_EQ(v.state[14], '4');
    EXPECT_EQ(v.state.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_NE(make_pkce_values().state, v.state);
}

}  // namespace
}  // namespace korvane::sync
