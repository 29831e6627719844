// What a failed sync command says: real failures of a local folder and of a WebDAV server (a
// scripted one, for the statuses and broken answers a real server will not give on demand), and
// the raw texts the cloud providers' clients produce, each in plain words about its location.
#include "sync/plain_error.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "fakes/scripted_server.hpp"
#include "support/commands.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"
#include "sync/install.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::core_error;
using korvane::testing::ScriptedRequest;
using korvane::testing::ScriptedResponse;
using korvane::testing::ScriptedServer;
using korvane::testing::TempFolder;

// A sentence a user can read: no client, server or parser jargon, no address beyond `typed`,
// ends like a sentence and names where the failure happened.
void expect_plain(const CoreError& error, const std::string& typed, const std::string& where) {
    // The patterns are matched without regard to case and with word boundaries, so an ordinary
    // "get", "put" or "delete" in a sentence fails as much as the HTTP method would. New wording
    // for an error has to avoid those words.
    const std::string& text = error.detail;
    SCOPED_TRACE(text);
    for (const char* raw :
         {R"(line \d+ column \d+)", R"(utf-8 sequence)", R"(recursion limit)", R"(EOF while)",
          R"(Timeout was reached|Operation too slow|Transferred a partial file|for url \()",
          R"(\b(PROPFIND|MKCOL|PUT|GET|DELETE)\b)", R"(returned \d{3}|HTTP status)",
          R"(\bcurl\b|Couldn't|Failure when)"})
        EXPECT_FALSE(std::regex_search(text, std::regex(raw, std::regex::icase))) << raw;
    // Walks through each run that looks like an address, continuing after the previous match. Only
    // the length is compared with the typed address: a longer one must carry a path or query the
    // user did not enter. With an empty `typed`, as the local folder cases pass, no address is
    // accepted. The run extends to the next blank, so punctuation directly after an address counts
    // towards its length.
    std::smatch url;
    for (auto it = text.cbegin();
         std::regex_search(it, text.cend(), url, std::regex(R"([a-z]+://\S*)"));
         it = url.suffix().first)
        EXPECT_LE(url.str().size(), typed.size()) << url.str();
    EXPECT_NE(text.find(where), std::string::npos) << where;
    EXPECT_TRUE(text.ends_with('.')) << text;
}

ScriptedResponse status(int code, std::string reason) {
    ScriptedResponse r;
    r.status = code;
    r.reason = std::move(reason);
    return r;
}

// Each answer goes through the same command the settings use to try a connection, so both the
// choice of kind and the wording are checked end to end. The scripted server gives the one answer
// to whatever request arrives first or later.
TEST(PlainSyncError, AWebdavServerFailsInPlainWords) {
    struct Case {
        ScriptedResponse answer;
        ErrorKind kind;
        std::string where;
    };
    // The header announces 500 bytes and the body holds five, so the reply ends before its own
    // length is reached. No status is set on this case, so a failure message for it prints the
    // default one and not 207.
    ScriptedResponse partial;
    partial.raw = "HTTP/1.1 207 Multi-Status\r\nContent-Length: 500\r\n\r\n<?xml";
    // Only 401, 404 and 507 have kinds of their own; the other statuses share SyncStatus and
    // differ in their text alone. The broken reply is a plain Sync error, because what failed
    // there is the transfer and not the request.
    const std::vector<Case> cases = {
        {status(401, "Unauthorized"), ErrorKind::AuthRequired, "the WebDAV server"},
        {status(403, "Forbidden"), ErrorKind::SyncStatus, "the WebDAV server"},
        {status(404, "Not Found"), ErrorKind::NotFound, "folder"},
        {status(405, "Method Not Allowed"), ErrorKind::SyncStatus, "WebDAV folder"},
        {status(423, "Locked"), ErrorKind::SyncStatus, "the WebDAV server"},
        {status(500, "Internal Server Error"), ErrorKind::SyncStatus, "the WebDAV server"},
        {status(507, "Insufficient Storage"), ErrorKind::QuotaExceeded, "WebDAV server"},
        {partial, ErrorKind::Sync, "the WebDAV server"},
    };
    Install a;
    for (const Case& c : cases) {
        // The handler holds `c` by reference, which works because the server is destroyed at the
        // end of the same iteration.
        ScriptedServer server([&](const ScriptedRequest&) { return c.answer; });
        // The whole typed address is also the limit given to expect_plain: the message may repeat
        // it, but not the address of something below it.
        const std::string typed = server.url("/remote.php/dav/files/ann/Notes");
        auto reply =
            a.call("sync_test_connection_with", R"({"target":{"kind":"webdav","url":")" + typed +
                                                    R"(","username":"ann"},"secret":"pw"})");
        ASSERT_FALSE(reply) << c.answer.status;
        const CoreError error = core_error(reply);
        EXPECT_EQ(error.kind, c.kind) << error.detail;
        expect_plain(error, typed, c.where);
    }
}

TEST(PlainSyncError, AServerThatIsNotThereOrAnAddressThatIsNotOne) {
    Install a;
    std::string typed;
    {
        // The server lives only for this block. Its address outlives it in `typed`, so the next
        // call goes to a port that was just given up and the connection is refused.
        ScriptedServer gone([](const ScriptedRequest&) { return status(200, "OK"); });
        typed = gone.url("/dav");
    }
    auto refused =
        a.call("sync_test_connection_with", R"({"target":{"kind":"webdav","url":")" + typed +
                                                R"(","username":"ann"},"secret":"pw"})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(core_error(refused).kind, ErrorKind::Network);
    expect_plain(core_error(refused), typed, "the WebDAV server");

    auto malformed = a.call(
        "sync_test_connection_with",
        R"({"target":{"kind":"webdav","url":"htp:/bad url","username":"ann"},"secret":"pw"})");
    // Compares the whole error, status 0 included, so the exact sentence is part of the contract.
    // The address is wrong in its scheme, its slashes and its blank, and the scheme is what gets
    // reported.
    EXPECT_EQ(
        core_error(malformed),
        (CoreError{ErrorKind::Sync, "The server address must start with http:// or https://", 0}));
}

TEST(PlainSyncError, ALocalFolderThatCannotTakeTheNotes) {
    TempFolder place;
    Install a;
    // json::to_string supplies the quotes and escapes for the path, which is why the text before
    // it stops at the colon.
    auto run = [&](const fs::path& folder) {
        return a.call("sync_run", R"({"target":{"kind":"localFolder","path":)" +
                                      json::to_string(folder.string()) + "}}");
    };
    korvane::testing::put(a.vault, "a.md", "# A\n");

    // A regular file stands where the sync folder should be, so nothing can be created below it.
    // The kind is left open here; only the wording is checked.
    const fs::path file = place.path() / "not-a-folder";
    korvane::testing::put(place, "not-a-folder", "x");
    auto on_file = run(file);
    ASSERT_FALSE(on_file);
    expect_plain(core_error(on_file), "", "sync location");

    // Mode 0555 lets the folder be listed and entered but not written to. A process with root's
    // override ignores these bits, so the run has to happen inside the helper that gives the
    // override up.
    const fs::path locked = place.path() / "read-only";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    CommandResult on_locked;
    if (!korvane::testing::run_without_permission_override([&] { on_locked = run(locked); }))
        KORVANE_SKIP_OR_FAIL_IN_CI("cannot give up the permission override");
    ::chmod(locked.c_str(), 0755);
    // Asserted only after the mode is put back, since a failing ASSERT leaves the test at once.
    ASSERT_FALSE(on_locked);
    EXPECT_EQ(core_error(on_locked).kind, ErrorKind::Io);
    expect_plain(core_error(on_locked), "", "sync folder");
}

TEST(PlainSyncError, RawTextsOfEachProviderBecomeSentencesAboutIt) {
    const SyncTarget drive = GoogleDriveTarget{"ann@example.com"};
    const SyncTarget dropbox = DropboxTarget{"ann@example.com"};
    const SyncTarget cloud = KorvaneCloudTarget{"ann@example.com", "v1"};
    const SyncTarget webdav = WebdavTarget{"https://dav.example.com/n", "ann"};
    struct Case {
        // Points at one of the four targets above, which outlive the loop.
        const SyncTarget* target;
        CoreError error;
        std::string where;
    };
    // The addresses in this text and the next are longer than the one passed as `typed` below, so
    // either of them surviving into the sentence fails the length check.
    const std::string partial =
        "Transferred a partial file: transfer closed with 297 bytes remaining to read for url "
        "(https://dav.example.com/n/Korvane/blobs/26/26ccc3ca0123)";
    const std::string slow =
        "Timeout was reached: Operation too slow. Less than 1 bytes/sec transferred the last 60 "
        "seconds for url (https://www.googleapis.com/drive/v3/files?q=x)";
    for (const Case& c : std::vector<Case>{
             {&drive, {ErrorKind::Network, "Drive request failed: " + slow, 0}, "Google Drive"},
             {&dropbox, {ErrorKind::Sync, "Dropbox request failed: " + partial, 0}, "Dropbox"},
             {&cloud,
              {ErrorKind::Network, "Cloud request failed: Couldn't connect to server", 0},
              "Korvane Cloud"},
             {&webdav,
              {ErrorKind::Sync,
               "GET https://dav.example.com/n/Korvane/blobs/26/x failed: " + partial, 0},
              "the WebDAV server"},
             {&webdav,
              sync_status_error("PROPFIND http://127.0.0.1:18731/ returned 423 Locked", 423),
              "the WebDAV server"},
             {&dropbox,
              {ErrorKind::Sync, "EOF while parsing a string at line 8 column 24", 0},
              "Dropbox"},
             {&webdav,
              {ErrorKind::Sync, "Remote manifest: invalid utf-8 sequence of 1 bytes from index 473",
               0},
              "the WebDAV server"},
             {&drive,
              {ErrorKind::Sync, "recursion limit exceeded at line 17 column 132", 0},
              "Google Drive"},
             {&cloud,
              {ErrorKind::PreconditionFailed, "Another device updated the manifest first", 0},
              "Korvane Cloud"},
         }) {
        // Only the text may change. Kind and status have to come through untouched, because
        // callers decide by them: the 423 case must still carry 423 although its sentence no
        // longer quotes the number.
        const CoreError shown = plain_sync_error(c.error, c.target);
        EXPECT_EQ(shown.kind, c.error.kind);
        EXPECT_EQ(shown.status, c.error.status);
        expect_plain(shown, "https://dav.example.com/n", c.where);
    }
    // A sentence that is plain already stays as the core wrote it.
    const CoreError locked{
        ErrorKind::Io, "The sync location's manifest stays locked by laptop-2; try again later", 0};
    // The sentence speaks of "the sync location" and not of the WebDAV server, so a rewrite that
    // merely added the provider's name would fail here.
    EXPECT_EQ(plain_sync_error(locked, &webdav), locked);
}

}  // namespace
}  // namespace korvane::sync
