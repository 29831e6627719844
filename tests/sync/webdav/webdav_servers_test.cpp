// The WebDAV provider against every real server the tests run (Apache mod_dav with its stock
// settings, nginx with and without WebDAV locks, `rclone serve webdav`): the connection test,
// two devices that sync, join and clean up at a sub-path typed with and without its final "/",
// bounded downloads, and the answer to a wrong password.
#include <gtest/gtest.h>

#include <chrono>

#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "support/dav_shares.hpp"
#include "support/privileges.hpp"
#include "sync/engine/cleanup.hpp"
#include "sync/engine/pass.hpp"
#include "sync/engine/scan.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::DavShare;
using korvane::testing::kDavPassword;
using korvane::testing::kDavUser;
using korvane::testing::read_file;

// A blob is a note's bytes: the bound of a download is the scan's note limit.
static_assert(kWebdavMaxBlobBytes == kMaxSyncNoteBytes);

class WebdavServers : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        share_ = korvane::testing::start_dav_share(GetParam(), why);
        if (!share_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    }

    std::string url(const std::string& path) const { return share_->url(path); }

    std::unique_ptr<WebdavProvider> open(const std::string& address,
                                         std::string password = kDavPassword) const {
        auto provider = validate_webdav_target(address, kDavUser, {kDavUser, password});
        EXPECT_TRUE(provider) << provider.error().detail;
        return std::move(*provider);
    }

    // One request with the share's account, outside the provider.
    net::HttpResponse raw(const std::string& method, const std::string& address,
                          std::optional<std::string> body = std::nullopt) const {
        net::HttpClientOptions options;
        options.default_headers.push_back(
            {"Authorization", basic_authorization({kDavUser, kDavPassword}), true});
        net::HttpRequest request;
        request.method = method;
        request.url = address;
        request.body = std::move(body);
        auto answer = net::HttpClient(options).send(request);
        EXPECT_TRUE(answer) << method << " " << address;
        return answer ? *answer : net::HttpResponse{};
    }

    // Makes a collection that may be there already (Apache and nginx then answer 405).
    void mkcol(const std::string& address) const {
        const net::HttpResponse made = raw("MKCOL", address);
        EXPECT_TRUE(made.ok() || made.status == 405) << address << ": " << made.status;
    }

    std::optional<DavShare> share_;
};

INSTANTIATE_TEST_SUITE_P(Servers, WebdavServers, ::testing::ValuesIn(korvane::testing::kDavShares),
                         [](const auto& info) { return info.param; });

TEST_P(WebdavServers, TheConnectionTestTakesTheFolderWithOrWithoutItsFinalSlash) {
    mkcol(url("/dav/team/"));
    mkcol(url("/dav/team/notes/"));
    for (const std::string typed :
         {"/dav", "/dav/", "/dav/team/notes", "/dav/team/notes/", "/dav//team/notes//"}) {
        auto tested = open(url(typed))->test_connection().wait();
        EXPECT_TRUE(tested) << typed << ": " << tested.error().detail;
    }
    for (const std::string typed : {"/dav/nope", "/dav/nope/"}) {
        auto missing = open(url(typed))->test_connection().wait();
        ASSERT_FALSE(missing) << typed;
        EXPECT_EQ(missing.error(),
                  (CoreError{ErrorKind::NotFound,
                             "That folder was not found on the server. Check the address and the "
                             "folder name.",
                             0}));
    }
    // A refused account gets one message, whatever the address looked like.
    for (const std::string typed : {"/dav/team/notes", "/dav/team/notes/"}) {
        auto refused = open(url(typed), "wrong")->test_connection().wait();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::AuthRequired);
        EXPECT_EQ(refused.error().detail,
                  "PROPFIND " + url("/dav/team/notes/") +
                      " returned 401 Unauthorized \u2014 the username or app password is wrong");
    }
}

TEST_P(WebdavServers, CollectionsAreAddressedWithTheirFinalSlash) {
    // The first manifest makes every folder, blobs make their prefix folders, and listing finds
    // them all again, on a server that wants the "/" (nginx refuses MKCOL without it, Apache
    // redirects a PROPFIND without it).
    auto p = open(url("/dav/"));
    ASSERT_TRUE(p->put_manifest("{}").wait());
    const std::string name = notes::content_hash("text");
    ASSERT_TRUE(p->put_blob(name, "text").wait());
    EXPECT_EQ(read_file(share_->docroot / "dav/Korvane/blobs" / name.substr(0, 2) / name), "text");
    auto listed = open(url("/dav"))->list_objects({}).wait();
    ASSERT_TRUE(listed) << listed.error().detail;
    EXPECT_EQ(listed->size(), 2u);
    auto blobs = open(url("/dav"))->list_blobs().wait();
    ASSERT_TRUE(blobs) << blobs.error().detail;
    ASSERT_EQ(blobs->size(), 1u);
    EXPECT_EQ(blobs->front().size, 4u);
}

TEST_P(WebdavServers, ABlobIsReadUpToTheNoteLimitAndNoFurther) {
    auto p = open(url("/dav/bounds"));
    ASSERT_TRUE(p->put_manifest("{}").wait());
    const std::string fits(kWebdavMaxBlobBytes, 'a');
    const std::string fits_name = notes::content_hash(fits);
    ASSERT_TRUE(p->put_blob(fits_name, fits).wait());
    auto got = p->get_object(fits_name).wait();
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(got->size(), kWebdavMaxBlobBytes);

    // One byte more, put there by someone else under a blob's name.
    const std::string name = std::string(64, 'b');
    const std::string address = p->blob_url(name);
    mkcol(url("/dav/bounds/Korvane/blobs/bb/"));
    ASSERT_TRUE(raw("PUT", address, std::string(kWebdavMaxBlobBytes + 1, 'b')).ok());
    auto over = p->get_object(name).wait();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              (CoreError{ErrorKind::TooLarge,
                         "the blob " + address +
                             " is larger than 8,388,608 bytes, the largest note that syncs",
                         0}));
    // Uploading the right bytes under that name replaces the oversized file.
    const std::string right = "right";
    const std::string right_name = notes::content_hash(right);
    mkcol(url("/dav/bounds/Korvane/blobs/" + right_name.substr(0, 2) + "/"));
    ASSERT_TRUE(
        raw("PUT", p->blob_url(right_name), std::string(kWebdavMaxBlobBytes + 1, 'c')).ok());
    ASSERT_TRUE(p->put_blob(right_name, right).wait());
    EXPECT_EQ(p->get_object(right_name).wait().value(), right);
}

// Two devices through the real sync pass: the first uploads, the second joins with a note of
// its own, both edit, the clean-up removes the versions no one needs, and a third device that
// joins afterwards gets every note. The address sits below the share, typed with "/" on one
// device and without it on the other.
TEST_P(WebdavServers, TwoDevicesSyncJoinEditAndCleanUpAtASubPath) {
    mkcol(url("/dav/team/"));
    mkcol(url("/dav/team/notes/"));
    Runtime rt;
    korvane::testing::TempFolder vault_a, vault_b, vault_c;
    auto sync = [&](const fs::path& vault, const std::string& device, const std::string& typed) {
        auto provider = open(url(typed));
        SyncPassOptions o;
        o.vault_root = vault;
        o.provider = provider.get();
        o.device_id = device;
        o.target_key = "dav";
        o.send_while_stamping = true;
        o.trash.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
            fs::create_directories(root / ".trash");
            fs::rename(root / rel, root / ".trash" / fs::path(rel).filename());
            return {};
        };
        return run_sync_with_retries(rt, o);
    };
    auto a = [&] { return sync(vault_a.path(), "aaaaaaaa-device", "/dav/team/notes"); };
    auto b = [&] { return sync(vault_b.path(), "bbbbbbbb-device", "/dav/team/notes/"); };
    auto body = [](const fs::path& file) {
        const std::string text = read_file(file);
        std::string_view rest = split_front_matter(text).body;
        while (rest.starts_with('\n')) rest.remove_prefix(1);
        return std::string(rest);
    };
    auto append = [](const fs::path& file, const std::string& more) {
        korvane::testing::write_file(file, read_file(file) + more);
    };

    korvane::testing::write_file(vault_a.path() / "one.md", "first");
    fs::create_directories(vault_a.path() / "dir");
    korvane::testing::write_file(vault_a.path() / "dir/two.md", "second");
    auto up = a();
    ASSERT_TRUE(up) << up.error().detail;
    EXPECT_EQ(up->uploaded, 2u);
    EXPECT_TRUE(fs::exists(share_->docroot / "dav/team/notes/Korvane/manifest.json"));

    korvane::testing::write_file(vault_b.path() / "own.md", "from b");
    auto joined = b();
    ASSERT_TRUE(joined) << joined.error().detail;
    EXPECT_EQ(joined->downloaded, 2u);
    EXPECT_EQ(joined->uploaded, 1u);
    EXPECT_EQ(body(vault_b.path() / "dir/two.md"), "second");

    append(vault_b.path() / "one.md", "\nedited on b");
    ASSERT_TRUE(b());
    auto back = a();
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(back->downloaded, 2u);  // the edit and b's own note
    EXPECT_EQ(body(vault_a.path() / "one.md"), "first\nedited on b");
    EXPECT_EQ(body(vault_a.path() / "own.md"), "from b");

    append(vault_a.path() / "dir/two.md", "\nedited on a");
    ASSERT_TRUE(a());
    auto forth = b();
    ASSERT_TRUE(forth) << forth.error().detail;
    EXPECT_EQ(forth->downloaded, 1u);
    EXPECT_EQ(body(vault_b.path() / "dir/two.md"), "second\nedited on a");

    // A week and a day later the versions before the edits are no one's.
    auto provider = open(url("/dav/team/notes"));
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto cleaned = clean_orphan_blobs(*provider, now_ms + kOrphanMinAgeMs + 86'400'000);
    ASSERT_TRUE(cleaned) << cleaned.error().detail;
    EXPECT_EQ(cleaned->deleted, 2u);
    EXPECT_EQ(open(url("/dav/team/notes"))->list_blobs().wait().value().size(), 3u);

    auto third = sync(vault_c.path(), "cccccccc-device", "/dav/team/notes");
    ASSERT_TRUE(third) << third.error().detail;
    EXPECT_EQ(third->downloaded, 3u);
    EXPECT_EQ(body(vault_c.path() / "one.md"), "first\nedited on b");
    EXPECT_EQ(body(vault_c.path() / "dir/two.md"), "second\nedited on a");
    EXPECT_EQ(body(vault_c.path() / "own.md"), "from b");
    auto settled = a();
    ASSERT_TRUE(settled) << settled.error().detail;
    EXPECT_EQ(settled->uploaded + settled->downloaded, 0u);
}

}  // namespace
}  // namespace korvane::sync
