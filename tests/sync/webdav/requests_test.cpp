// The request layer against a scripted server, for the statuses and replies a real WebDAV
// server will not give on demand.
#include "sync/providers/webdav/requests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "fakes/scripted_server.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "sync/install.hpp"
#include "sync/providers/webdav/stale_locks.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"
#include "sync/providers/webdav/write_guard.hpp"

namespace korvane::sync {
namespace {

using testing::ScriptedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;

// Sets just the status line and body; headers, a delay or a raw reply stay at their defaults, and
// tests that need one add it to the returned value.
ScriptedResponse answer(int status, std::string reason, std::string body = "") {
    ScriptedResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::move(body);
    return r;
}

// Goes through the same validation a real target does and takes the value unchecked, so the
// address must be one that validate_webdav_target accepts. The user name and password are fixed,
// as none of the servers here checks them.
std::unique_ptr<WebdavProvider> provider_for(const std::string& address) {
    return validate_webdav_target(address, "u", {"u", "p"}).value();
}
std::unique_ptr<WebdavProvider> provider_for(const ScriptedServer& server, std::string path) {
    return provider_for(server.url(path));
}

// Each row gives a status with its headers and the exact kind and text expected, so a change of
// wording in webdav_status_error has to be made here too.
TEST(WebdavStatus, MapsEachStatusToItsKindAndHint) {
    struct Case {
        std::uint16_t status;
        std::vector<net::HttpHeader> headers;
        ErrorKind kind;
        std::string message;
    };
    const std::string head = "MKCOL https://h/d/";
    // The rows with Retry-After fix how it is read: the header name matches in either case, " +5 "
    // counts as 5 seconds, and an HTTP date gives no number, so the message falls back to the
    // general rate-limit text. A 503 is RateLimited only when the header is there; without it the
    // same status is a plain SyncStatus.
    for (const Case& c : std::vector<Case>{
             {401,
              {},
              ErrorKind::AuthRequired,
              head + " returned 401 Unauthorized \u2014 the username or app password is wrong"},
             {507,
              {},
              ErrorKind::QuotaExceeded,
              "The WebDAV server is out of space. Free up space there, then sync again."},
             {412,
              {},
              ErrorKind::PreconditionFailed,
              head + " failed precondition: remote manifest was modified concurrently"},
             {429,
              {{"retry-after", "30"}},
              ErrorKind::RateLimited,
              head + " returned 429 Too Many Requests \u2014 retry after 30s"},
             {429,
              {{"Retry-After", "Fri, 02 Jan 2026 03:04:05 GMT"}},
              ErrorKind::RateLimited,
              head + " returned 429 Too Many Requests \u2014 the server is rate limiting requests"},
             {503,
              {{"Retry-After", " +5 "}},
              ErrorKind::RateLimited,
              head + " returned 503 Service Unavailable \u2014 retry after 5s"},
             {503,
              {},
              ErrorKind::SyncStatus,
              head + " returned 503 Service Unavailable \u2014 the server reported an error, try "
                     "again shortly"},
             {403,
              {},
              ErrorKind::SyncStatus,
              head + " returned 403 Forbidden \u2014 that account may not have access to this "
                     "folder"},
             {404,
              {},
              ErrorKind::SyncStatus,
              head + " returned 404 Not Found \u2014 check the server address and folder path"},
             {405,
              {},
              ErrorKind::SyncStatus,
              head + " returned 405 Method Not Allowed \u2014 this address may not be a WebDAV "
                     "endpoint"},
             {409,
              {},
              ErrorKind::SyncStatus,
              head + " returned 409 Conflict \u2014 a folder above this one does not exist on the "
                     "server"},
             {410, {}, ErrorKind::SyncStatus, head + " returned 410 Gone"},
             {599,
              {},
              ErrorKind::SyncStatus,
              head + " returned 599 <unknown status code> \u2014 the server reported an error, try "
                     "again shortly"},
         }) {
        CoreError e = webdav_status_error("MKCOL", "https://h/d/", c.status, &c.headers);
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.detail, c.message);
        // The numeric status is compared for SyncStatus alone; for the other kinds this test
        // leaves the field open.
        if (c.kind == ErrorKind::SyncStatus) {
            EXPECT_EQ(e.status, c.status);
        }
    }
    // Addresses in messages never carry user information or a query.
    EXPECT_EQ(webdav_status_error("GET", "https://u:p@h/x?t=1", 410).detail,
              "GET https://[REDACTED]@host/x?[query redacted] returned 410 Gone");
}

TEST(WebdavPaths, ParentCollectionsAndSegments) {
    struct Case {
        std::string url;
        std::vector<std::string> parents;
    };
    for (const Case& c : std::vector<Case>{
             {"https://10.0.0.2/dav/Korvane/blobs/ab/abc",
              {"https://10.0.0.2/dav/", "https://10.0.0.2/dav/Korvane/",
               "https://10.0.0.2/dav/Korvane/blobs/", "https://10.0.0.2/dav/Korvane/blobs/ab/"}},
             {"https://h/a/b/", {"https://h/a/", "https://h/a/b/"}},
             {"https://h//a%20b//c", {"https://h/a%20b/"}},
             {"https://h", {}},
             {"https://h/file", {}},
         })
        EXPECT_EQ(parent_collections(c.url), c.parents) << c.url;
}

TEST(WebdavRequests, PropfindSendsTheFixedRequestAndReadsTheAnswer) {
    // Answers are chosen by the order of arrival, so the four calls below must stay in step with
    // the cases; one more request anywhere would shift every later answer.
    int step = 0;
    ScriptedServer server([&](const ScriptedRequest&) {
        switch (step++) {
            case 0:
                return answer(404, "Not Found");
            case 1:
                return answer(410, "Gone");
            case 2:
                return answer(207, "Multi-Status", "<a><b></a>");
            default:
                return answer(207, "Multi-Status",
                              "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/x/y</d:href>"
                              "</d:response></d:multistatus>");
        }
    });
    // Built by hand rather than through a provider, so that no request but the PROPFINDs of this
    // test reaches the server and uses up a step.
    WebdavConnection connection{server.url("/x"), net::HttpClient(), {}, {}, {}, {}};

    // A 404 is an empty listing and not an error: a folder that does not exist yet holds nothing.
    // The 410 after it shows that this leniency is for 404 alone.
    EXPECT_EQ(webdav_propfind(connection, server.url("/x")).value(), std::vector<DavEntry>{});
    auto gone = webdav_propfind(connection, server.url("/x"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, ErrorKind::SyncStatus);
    EXPECT_EQ(gone.error().status, 410);
    // The tags do not nest, so a 207 with an unreadable body must come back as an error rather
    // than as an empty folder, which would look like a remote without files.
    auto broken = webdav_propfind(connection, server.url("/x"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().detail.starts_with("Bad XML in the server's reply: "));
    auto listed = webdav_propfind(connection, server.url("/x")).value();
    ASSERT_EQ(listed.size(), 1u);
    // The name is the last segment of the href, so /x/y gives y.
    EXPECT_EQ(listed[0].name, "y");

    // The first request is the one answered with 404, but the method, headers and body do not
    // depend on the answer. Depth 1 asks for the collection and its direct members, not the whole
    // tree.
    const ScriptedRequest sent = server.requests().front();
    EXPECT_EQ(sent.method, "PROPFIND");
    EXPECT_EQ(sent.headers.at("depth"), "1");
    EXPECT_EQ(sent.headers.at("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(sent.body, kPropfindBody);
}

TEST(WebdavRequests, RequestsNameTheApplicationsVersion) {
    // The result of the call is of no interest, just the headers it sent, so one answer for
    // everything is enough.
    ScriptedServer server([](const ScriptedRequest&) { return answer(404, "Not Found"); });
    (void)provider_for(server, "/d")->has_manifest().wait();
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(server.requests().empty());
    for (const auto& sent : server.requests())
        EXPECT_EQ(sent.headers.at("user-agent"), "Korvane/" KORVANE_VERSION) << sent.method;
}

TEST(WebdavRequests, FoldersAreCreatedOnlyAtOrBelowTheConfiguredAddress) {
    // Like a hosted server: its own folders above the user's refuse MKCOL outright.
    ScriptedServer server([](const ScriptedRequest& r) {
        // The prefix ends in a slash, so the configured folder itself may be made, while a MKCOL
        // for /remote.php/ or /remote.php/dav/ gets a 403, which would fail the upload.
        if (r.method == "MKCOL" && !r.path.starts_with("/remote.php/dav/files/u/"))
            return answer(403, "Forbidden");
        // Nothing is reported as existing, so a look beforehand cannot excuse the provider from
        // creating its folders.
        if (r.method == "PROPFIND") return answer(404, "Not Found");
        return answer(201, "Created");
    });
    auto provider = provider_for(server, "/remote.php/dav/files/u");
    // Both names start with "ab" and so share the folder blobs/ab/: the second upload needs no
    // folder that the first has not already made.
    ASSERT_TRUE(provider->put_blob("abcd", "x").wait());
    ASSERT_TRUE(provider->put_blob("abef", "y").wait());
    ASSERT_TRUE(provider->put_manifest("{}").wait());

    // Collections with /probe- in their path are left out, because they belong to the check of
    // what the server honours and not to the folder layout under test.
    std::vector<std::string> made;
    for (const auto& r : server.requests())
        if (r.method == "MKCOL" && r.path.find("/probe-") == std::string::npos)
            made.push_back(r.path);
    // Each folder once per provider object, from the top down.
    EXPECT_EQ(made, (std::vector<std::string>{"/remote.php/dav/files/u/",
                                              "/remote.php/dav/files/u/Korvane/",
                                              "/remote.php/dav/files/u/Korvane/blobs/",
                                              "/remote.php/dav/files/u/Korvane/blobs/ab/"}));
}

TEST(WebdavRequests, UploadsSideBySideMakeEachFolderOnce) {
    // Like Apache: a folder asked for again is refused. Each MKCOL is answered slowly, so that
    // every upload needs the folders while the first of them is still being made.
    std::mutex mutex;
    // Stands for the server's disk. Requests from several uploads can be handled at the same time,
    // hence the mutex around it.
    std::set<std::string> folders;
    ScriptedServer server([&](const ScriptedRequest& r) {
        if (r.method != "MKCOL") return answer(201, "Created");
        std::lock_guard lock(mutex);
        // insert reports whether the path was new: the first MKCOL of a folder gets 201 and a
        // repeated one 405, as from a server that refuses to make a folder twice.
        ScriptedResponse made = answer(folders.insert(r.path).second ? 201 : 405, "-");
        made.delay_ms = 30;
        return made;
    });
    // One provider is shared by all the threads, since the memory of which folders exist is kept
    // per provider object; a provider for each thread would ask for every folder again.
    auto provider = provider_for(server, "/d");
    std::vector<std::thread> uploads;
    std::atomic<int> failed{0};
    // Eight blobs, ab0 to ab7, all bound for blobs/ab/, so each upload needs the same four folders
    // at nearly the same time.
    for (char c : std::string("01234567"))
        uploads.emplace_back([&, c] {
            // Failures are counted in an atomic and checked after the join, so the threads share
            // no other result.
            if (!provider->put_blob(std::string("ab") + c, "x").wait()) ++failed;
        });
    for (std::thread& t : uploads) t.join();
    EXPECT_EQ(failed, 0);

    // PROPFIND is recorded as well as MKCOL, so the list also shows that no upload got round a
    // refused MKCOL by looking whether the folder was there.
    std::vector<std::string> asked;
    for (const auto& r : server.requests())
        if (r.path.find("/probe-") == std::string::npos &&
            (r.method == "MKCOL" || r.method == "PROPFIND"))
            asked.push_back(r.method + " " + r.path);
    // Four requests in all, where eight uploads working independently would send 8 x 4 = 32. The
    // order matters too, since a server answers 409 to a MKCOL whose parent is missing.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"MKCOL /d/", "MKCOL /d/Korvane/", "MKCOL /d/Korvane/blobs/",
                                        "MKCOL /d/Korvane/blobs/ab/"}));
}

TEST(WebdavRequests, AServerThatHonoursNothingIsWrittenByCheckingFirst) {
    // Like the scripted server above: every write succeeds whatever its condition, no LOCK token
    // is ever given and MKCOL of an existing folder succeeds again.
    std::string manifest;
    // Together with the text above, the whole state of the remote manifest. Every provider call is
    // waited for before the test goes on, so the steps below see each other's writes in order.
    bool exists = false;
    ScriptedServer server([&](const ScriptedRequest& r) {
        const bool is_manifest = r.path.ends_with("/manifest.json");
        if (r.method == "PROPFIND") return answer(is_manifest && exists ? 207 : 404, "-");
        if (r.method == "GET" && is_manifest)
            return exists ? answer(200, "OK", manifest) : answer(404, "Not Found");
        // The body is stored without a look at the request's conditional headers, so any refusal
        // seen below comes from the provider's own check and not from the server.
        if (r.method == "PUT" && is_manifest) {
            manifest = r.body;
            exists = true;
        }
        return answer(201, "Created");
    });
    auto first = provider_for(server, "/d");
    auto guard = first->write_guard();
    ASSERT_TRUE(guard) << guard.error().detail;
    // A default guard has no means of protection set. The probe has to reach that verdict as a
    // success, because a server this weak may still be written to.
    EXPECT_EQ(*guard, WebdavWriteGuard{});
    EXPECT_EQ(guard->lock(), WebdavLockKind::None);
    ASSERT_TRUE(first->put_manifest("one").wait());

    // What it can still do: look before it writes.
    auto late = provider_for(server, "/d");
    // This provider has not read any manifest, so it expects none to exist; finding "one" there
    // means that its write would replace something it has not seen.
    auto refused = late->put_manifest("two").wait();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::PreconditionFailed);
    auto reader = provider_for(server, "/d");
    // Reading makes "one" the version this provider knows. The next write by the first provider
    // succeeds, as "one" was its own last write, and leaves the reader a version behind.
    ASSERT_EQ(reader->get_object("manifest").wait().value(), "one");
    ASSERT_TRUE(first->put_manifest("three").wait());
    auto stale = reader->put_manifest("four").wait();
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().detail, "Another device updated the WebDAV manifest first");
    // The refusals must come before the PUT: had "two" or "four" been sent, this server would have
    // stored it.
    EXPECT_EQ(manifest, "three");
}

TEST(WebdavRequests, OnlyARedirectToTheSameAddressWithItsSlashIsFollowed) {
    std::string location;
    ScriptedServer server([&](const ScriptedRequest& r) {
        // Only the address without the slash redirects, to whatever the loops below put in
        // location; any other path gets a listing, so following a wrong redirect would show up as
        // a success.
        if (r.path == "/d") {
            ScriptedResponse moved = answer(301, "Moved Permanently");
            moved.headers.push_back({"Location", location});
            return moved;
        }
        return answer(207, "Multi-Status",
                      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/d/</d:href>"
                      "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
                      "</d:prop></d:propstat></d:response></d:multistatus>");
    });
    WebdavConnection connection{server.url("/d"), net::HttpClient(), {}, {}, {}, {}};
    // The full address and the bare path are both valid forms of Location and must be followed
    // alike. The listing's own href /d/ gives the name d, so the closing slash does not produce an
    // empty name.
    for (const std::string& to : {server.url("/d/"), std::string("/d/")}) {
        location = to;
        auto listed = webdav_propfind(connection, server.url("/d"));
        ASSERT_TRUE(listed) << to << ": " << listed.error().detail;
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().name, "d");
    }
    // Each target differs in one way from the asked address plus a slash: another folder, another
    // host and port, an added query, a doubled slash, no slash at all, which would loop, and a
    // host without the server's port. The 301 then comes back as the error's status.
    for (const std::string& to :
         {std::string("/e/"), std::string("http://localhost:1/d/"), std::string("/d/?x=1"),
          std::string("/d//"), std::string("/d"), std::string("//127.0.0.1/d/")}) {
        location = to;
        auto refused = webdav_propfind(connection, server.url("/d"));
        ASSERT_FALSE(refused) << to;
        EXPECT_EQ(refused.error().status, 301) << to;
    }
    // The two accepted redirects cost two requests each and the six refused ones a single request,
    // ten in all. A seventh lone /d or an extra /d/ would mean that a refused target had been
    // tried.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/d", "/d/", "/d", "/d/", "/d", "/d", "/d", "/d",
                                               "/d", "/d"}));

    EXPECT_EQ(slash_redirect_target("http://H:80/a/b", "http://h/a/b/"), "http://H:80/a/b/");
    EXPECT_EQ(slash_redirect_target("https://h/a", "HTTPS://H:443/a/"), "https://h/a/");
    EXPECT_EQ(slash_redirect_target("https://h/a/", "/a//"), std::nullopt);
    EXPECT_EQ(slash_redirect_target("https://h/a", "http://h/a/"), std::nullopt);
    EXPECT_EQ(slash_redirect_target("https://h/a", "https://h:8443/a/"), std::nullopt);
    EXPECT_EQ(collection_url("https://h"), "https://h/");
    EXPECT_EQ(collection_url("https://h/a/"), "https://h/a/");
}

// The error the caller sees must be the one from the MKCOL, with its own hint, and the blob must
// not be sent after it.
TEST(WebdavRequests, AFolderThatCannotBeMadeStopsTheUpload) {
    struct Case {
        int status;
        ErrorKind kind;
        std::string tail;
    };
    for (const Case& c : std::vector<Case>{
             {409, ErrorKind::SyncStatus, "a folder above this one does not exist on the server"},
             {403, ErrorKind::SyncStatus, "that account may not have access to this folder"},
             {507, ErrorKind::QuotaExceeded, "Free up space there, then sync again."},
         }) {
        ScriptedServer server([&](const ScriptedRequest& r) {
            if (r.method == "MKCOL") return answer(c.status, "No");
            // A PUT would succeed here, so the upload can fail only because the provider stopped
            // at the folder.
            return answer(201, "Created");
        });
        auto done = provider_for(server, "/d")->put_blob("abcd", "x").wait();
        ASSERT_FALSE(done) << c.status;
        EXPECT_EQ(done.error().kind, c.kind);
        EXPECT_TRUE(done.error().detail.ends_with(c.tail)) << done.error().detail;
        // Sending the blob anyway would be a wasted transfer into a folder that does not exist, so
        // the requests themselves are checked and not just the result.
        for (const auto& r : server.requests()) EXPECT_NE(r.method, "PUT");
    }
}

TEST(WebdavRequests, AnAnswerCutShortIsAFailedRead) {
    ScriptedServer server([](const ScriptedRequest& r) {
        ScriptedResponse cut;
        // The header promises 100 bytes, but just the 8 of "<d:multi" follow before the connection
        // closes. The status line suits the method, so the reply looks like a success until its
        // body is read.
        cut.raw =
            (r.method == "PROPFIND" ? "HTTP/1.1 207 Multi-Status\r\n" : "HTTP/1.1 200 OK\r\n") +
            std::string("Content-Length: 100\r\nConnection: close\r\n\r\n<d:multi");
        return cut;
    });
    auto provider = provider_for(server, "/d");
    auto got = provider->get_object("abcd").wait();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::Sync);
    // The message names the blob's full address, which shows where an object goes: abcd lies in
    // blobs/ab/, under its first two characters.
    EXPECT_TRUE(got.error().detail.starts_with("Reading " + server.url("/d/Korvane/blobs/ab/abcd") +
                                               " failed: "))
        << got.error().detail;
    // The short read must be noticed before the text reaches the XML parser; otherwise this would
    // be reported as bad XML, or a cut-off listing could pass for a complete one.
    auto listed = provider->list_objects({}).wait();
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().detail.starts_with("Reading the PROPFIND response failed: "))
        << listed.error().detail;
}

}  // namespace
}  // namespace korvane::sync

namespace korvane::sync {
namespace {

// A server (or a proxy) that grants every LOCK, a second one from another owner included, does
// not lock anything: writers must not count on it.
TEST(WebdavRequests, AServerThatGrantsEveryLockIsNotTakenForOneThatLocks) {
    // Numbers the tokens, so that each LOCK gets one of its own and looks like a real grant.
    int granted = 0;
    ScriptedServer server([&](const ScriptedRequest& r) {
        if (r.method == "PROPFIND") return answer(404, "Not Found");
        if (r.method == "LOCK") {
            ScriptedResponse ok = answer(200, "OK");
            ok.headers.push_back({"Lock-Token", "<urn:granted-" + std::to_string(++granted) + ">"});
            return ok;
        }
        return answer(201, "Created");
    });
    auto guard = provider_for(server, "/grants")->write_guard();
    ASSERT_TRUE(guard) << guard.error().detail;
    // The probe itself succeeds; what it must not do is count a granted LOCK as proof. Only a
    // second LOCK that is refused shows that the first one holds.
    EXPECT_FALSE(guard->dav_lock);
    // The owner is sent in the body of a LOCK, so two different bodies mean two different owners.
    std::vector<std::string> owners;
    for (const ScriptedRequest& r : server.requests())
        if (r.method == "LOCK") owners.push_back(r.body);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_NE(owners[0], owners[1]) << "the second LOCK must come from another owner";
}

// Accepts one connection at a time, reads the request and then sends its answer one byte every
// `every` (never, when zero).
class TricklingServer {
  public:
    // Port 0 lets the system pick a free port, which getsockname then reads back for url(). The
    // thread starts last, because serve() uses the listening socket at once.
    explicit TricklingServer(std::chrono::milliseconds every) : every_(every) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set before the join, and serve() sees it within one of its short polls. The
    // socket is closed only after the thread has ended, so the thread does not poll a closed
    // descriptor.
    ~TricklingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    // Serves one client at a time, and both loops wait in short polls instead of blocking, so that
    // a stop is noticed soon even when no client comes or the reply is not finished.
    void serve() {
        const std::string reply = "HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n";
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            char buf[4096];
            (void)::recv(client, buf, sizeof buf, 0);
            auto next = std::chrono::steady_clock::now();
            // The reply is 48 bytes long. At one byte every 1500 ms the last would leave after 47
            // x 1.5 = 70.5 s, well past the limits the tests set.
            for (std::size_t sent = 0; !stop_ && sent < reply.size();) {
                pollfd gone{client, POLLIN, 0};
                // This poll paces the loop at 20 ms and also notices when the client hangs up, so
                // that giving up on the client's side frees the server for the next connection,
                // such as a retry. More request data is read and thrown away.
                if (::poll(&gone, 1, 20) > 0 && ::recv(client, buf, sizeof buf, 0) <= 0) break;
                // With zero nothing is ever sent, and the client just sees an open, silent
                // connection. Otherwise the first byte is due at once and the rest follow at the
                // fixed interval.
                if (every_.count() == 0 || std::chrono::steady_clock::now() < next) continue;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE could end the whole test program.
                if (::send(client, &reply[sent++], 1, MSG_NOSIGNAL) != 1) break;
                next += every_;
            }
            ::close(client);
        }
    }

    std::chrono::milliseconds every_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A server that accepts and never answers, and one that sends a byte every so often, are given up
// after the silence the provider allows, as a failure to reach the server (which the engine
// retries and then reports), long before the overall time-out of a request.
TEST(WebdavRequests, AServerThatNeverAnswersOrTricklesIsGivenUpAsUnreachable) {
    // Short limits keep the test quick: one second to connect and two seconds of silence.
    set_webdav_timeouts_for_testing(
        {.connect = std::chrono::seconds(1), .silence = std::chrono::seconds(2)});
    // The 1500 ms between bytes is less than the 2 s of silence allowed, so a limit that started
    // afresh with every byte would not trip and the request would last until the reply was
    // complete. Zero is the server that says nothing.
    for (auto every : {std::chrono::milliseconds(0), std::chrono::milliseconds(1500)}) {
        TricklingServer server(every);
        const auto started = std::chrono::steady_clock::now();
        auto listed = provider_for(server.url("/d"))->has_manifest().wait();
        ASSERT_FALSE(listed) << "a byte every " << every.count() << " ms";
        EXPECT_EQ(listed.error().kind, ErrorKind::Network) << listed.error().detail;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    set_webdav_timeouts_for_testing({});
}

// A server whose queue of connections is full: the connection itself is never made, as with a
// host that drops every connection attempt.
class NeverAcceptingServer {
  public:
    // The port is listened on but accept is not called, so connections made here stay in the queue
    // and fill it before the code under test comes along.
    NeverAcceptingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // A backlog of zero can still let a connection in on Linux, so several are made to use up
        // the room. They are non-blocking because those that find the queue full would otherwise
        // hold up the constructor.
        for (int& c : fillers_) {
            c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        // Gives the fillers' handshakes time to take their places; a client arriving sooner could
        // get one of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~NeverAcceptingServer() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Kept open for the life of the object, so that the queue stays full.
    int fillers_[3] = {-1, -1, -1};
};

// The same servers, and one that never takes the connection, met by a sync pass with the limits
// the program itself uses: the pass gives up within half a minute, its retries included, and
// says so in plain words.
TEST(WebdavRequests, APassAgainstAServerThatNeverAnswersOrTricklesFailsWithinHalfAMinute) {
    // One server's run: each thread fills in its own entry, and the main thread reads them after
    // the join. An empty result means that the pass did not report back.
    struct Run {
        std::string server;
        std::optional<CommandResult> result;
        std::chrono::steady_clock::duration took{};
    };
    // The list is complete before the first thread starts, as the threads hold references into it
    // that a growing vector would break. Running side by side, the three passes take as long as
    // the slowest and not the sum.
    std::vector<Run> runs = {{"silent"}, {"a byte every 2 s"}, {"never accepting"}};
    std::vector<std::thread> threads;
    for (Run& run : runs)
        threads.emplace_back([&run] {
            // Only one of the two is made, according to the name of the run. Both are declared
            // before the install, so the install is destroyed first and its server outlives it.
            std::optional<TricklingServer> answering;
            std::optional<NeverAcceptingServer> full;
            if (run.server == "never accepting")
                full.emplace();
            else
                answering.emplace(std::chrono::milliseconds(run.server == "silent" ? 0 : 2000));
            Install a;
            korvane::testing::put(a.vault, "a.md", "# A\n");
            const std::string address = full ? full->url("/d") : answering->url("/d");
            // Replaces the way the pass gets its provider, since the call below carries a user
            // name but no password. The address is copied into the function, which therefore does
            // not depend on this scope.
            a.env->build_provider =
                [address](const SyncTarget&) -> Result<std::unique_ptr<SyncProvider>> {
                return TRY(validate_webdav_target(address, "u", {"u", "p"}));
            };
            // Timed from here so that setting up the server and the install does not count against
            // the half minute.
            const auto started = std::chrono::steady_clock::now();
            run.result = a.call("sync_run", R"({"target":{"kind":"webdav","url":")" + address +
                                                R"(","username":"u"}})");
            run.took = std::chrono::steady_clock::now() - started;
        });
    for (std::thread& t : threads) t.join();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.server);
        // Two separate checks: that a result was stored at all, and that the command it holds
        // failed.
        ASSERT_TRUE(run.result && !*run.result);
        // The whole error is compared, so all three servers must lead to the same plain message,
        // with status 0 because no HTTP status was received.
        EXPECT_EQ(korvane::testing::core_error(*run.result),
                  (CoreError{ErrorKind::Network,
                             "No answer came from the WebDAV server in time. Check the "
                             "connection; sync will try again.",
                             0}));
        EXPECT_LT(run.took, std::chrono::seconds(30));
    }
}

}  // namespace
}  // namespace korvane::sync

namespace korvane::sync {
namespace {

// Writes the fixed form HTTP uses, such as "Fri, 02 Jan 2026 03:04:05 GMT", which is 29 characters
// and fits the buffer. The time has to be broken down as UTC because GMT is literal text in the
// format.
std::string http_date(std::time_t t) {
    char out[64];
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return out;
}

// Another device ends the stale lock and takes its own between this device's first look and its
// taking of the breaker collection: the second look, made while it holds the breaker, sees the
// new lock, which is left alone.
TEST(WebdavRequests, ALockTakenBetweenTheStaleLookAndTheBreakIsLeftAlone) {
    // Counts the PROPFINDs of the lock collection; the server uses it to switch from the old lock
    // to the new one.
    int looks = 0;
    bool deleted = false;
    ScriptedServer server([&](const ScriptedRequest& r) {
        const bool lock = r.path.ends_with("/manifest.lock.d/");
        if (r.method == "PROPFIND" && lock) {
            const std::time_t now = ::time(nullptr);
            // The first look finds a lock 600 s old, far over the 2 s limit passed below; later
            // looks find one made just now. That plays the other device's part without a second
            // client.
            const std::time_t made = ++looks == 1 ? now - 600 : now;
            ScriptedResponse listed =
                answer(207, "Multi-Status",
                       "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + r.path +
                           "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
                           "</d:resourcetype><d:getlastmodified>" +
                           http_date(made) +
                           "</d:getlastmodified></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                           "</d:propstat></d:response></d:multistatus>");
            // Sent from the same reading of the clock as the modification time, so the two dates
            // are exactly 600 s or 0 s apart however slowly the test runs.
            listed.headers.push_back({"Date", http_date(now)});
            return listed;
        }
        // Only a DELETE of the lock collection counts. Removing the breaker is part of the normal
        // course and must not fail the test.
        if (r.method == "DELETE" && lock) deleted = true;
        return answer(r.method == "DELETE" ? 204 : 201, "Done");
    });
    auto p = provider_for(server, "/race");
    const std::string root = p->root_collection();
    auto held = end_lock_collection_if_stale(
        p->connection(), WebdavManifestLock::lock_collection(root),
        WebdavManifestLock::breaker_collection(root), std::chrono::seconds(2));
    // Leaving a fresh lock in place is an ordinary outcome and not an error.
    ASSERT_TRUE(held) << held.error().detail;
    // With a single look the lock would have been judged by its old date, and the race this test
    // is about would not have taken place.
    EXPECT_EQ(looks, 2);
    EXPECT_FALSE(deleted) << "the lock another device had just taken was removed";
}

// A renewal that could not be answered while the lease lasted leaves the lock lapsed for good:
// one sent after that proves nothing, since another device may have ended the lock and taken
// its own meanwhile.
TEST(WebdavRequests, ALockWhoseRenewalCameTooLateStaysLapsed) {
    using namespace std::chrono_literals;
    // A lease of 3 s makes the lapse come within the test's own sleep.
    set_webdav_lock_timing_for_testing({.wait = 1s, .lease = 3s});
    // Restores the timing from a destructor, so that it also happens when an ASSERT leaves the
    // test early. Declared first, it is destroyed last, after the lock, the provider and the
    // server.
    struct Reset {
        ~Reset() { set_webdav_lock_timing_for_testing({}); }
    } reset;
    std::atomic<int> renewals{0};
    ScriptedServer server([&](const ScriptedRequest& r) {
        if (r.method != "LOCK") return answer(204, "No Content");
        ScriptedResponse ok =
            answer(200, "OK",
                   "<d:prop xmlns:d=\"DAV:\"><d:lockdiscovery><d:activelock><d:timeout>Second-3"
                   "</d:timeout></d:activelock></d:lockdiscovery></d:prop>");
        // A LOCK that carries an If header refreshes a lock already held, while one without it
        // asks for a new lock; this is how the server tells renewals from the first grant.
        if (r.headers.contains("if")) {
            // The first renewal is answered only once the lease has run out.
            if (++renewals == 1) ok.delay_ms = 1500;
            // Renewals after the first are granted at once, so a lock that believed them would
            // appear to be held again.
            return ok;
        }
        ok.headers.push_back({"Lock-Token", "<urn:held>"});
        return ok;
    });
    auto p = provider_for(server, "/late");
    // Asks for the lock kind directly instead of probing first, so that the server has to script
    // nothing but the lock itself.
    auto lock =
        WebdavManifestLock::acquire(p->connection(), p->root_collection(), WebdavLockKind::DavLock);
    // The outer check is for an error and the inner one for an answer without a lock; the message
    // tells the two apart.
    ASSERT_TRUE(lock && *lock) << (lock ? "no lock" : lock.error().detail);
    // Runs past the 3 s lease and leaves time for a late answer: a renewal sent at 2 s, for
    // example, is answered at 3.5 s.
    std::this_thread::sleep_for(4s);
    // Without a renewal the lock would have lapsed simply by running out, and the next check would
    // say nothing about late answers.
    EXPECT_GE(renewals.load(), 1);
    EXPECT_TRUE((*lock)->lapsed()) << "a renewal sent after the lease ran out revived the lock";
}

}  // namespace
}  // namespace korvane::sync
