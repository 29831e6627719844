// The WebDAV provider against a real Apache with mod_dav.
#include "sync/providers/webdav/webdav_provider.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "markdown/markdown_meta.hpp"
#include "notes/read_write.hpp"
#include "os/credentials.hpp"
#include "support/apache_dav.hpp"
#include "support/privileges.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::ApacheDav;
using korvane::testing::read_file;

// GoogleTest builds a new fixture object for each test, so SetUp starts Apache again every time.
// Tests reach the server's files in two ways, through a provider and directly on disk, and compare
// the two.
class WebdavServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        apache_ = ApacheDav::start(why);
        // A null apache_ has to end the test here, because open, on_disk and the test bodies
        // dereference it unchecked.
        if (!apache_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    }

    // Two calls with one address give two providers that remember separately which manifest they
    // saw, so they stand in for two devices. A wrong password or a missing folder does not fail
    // here; it shows at the first request, as the connection test relies on.
    std::unique_ptr<WebdavProvider> open(const std::string& address,
                                         std::string password = ApacheDav::kPassword) {
        auto provider =
            validate_webdav_target(address, ApacheDav::kUser, {ApacheDav::kUser, password});
        EXPECT_TRUE(provider) << provider.error().detail;
        return std::move(*provider);
    }
    // rel must not begin with "/": fs::path's operator/ would then drop the docroot and yield the
    // absolute path.
    fs::path on_disk(const std::string& rel) const { return apache_->docroot() / rel; }

    std::unique_ptr<ApacheDav> apache_;
};

// Apache marks an ETag weak while the file is less than a second old.
void let_etags_become_strong() {
    // The wait belongs between a write and the read whose ETag is to be strong; 100 ms are added
    // to the one-second limit as a margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

TEST_F(WebdavServer, AFreshServerListsEmptyAndTheFirstManifestMakesTheFolders) {
    auto p = open(apache_->url("/dav/v1"));
    auto fresh = p->list_objects({}).wait();
    ASSERT_TRUE(fresh) << fresh.error().detail;
    // A folder that does not exist yet lists as empty instead of failing, while fetching one
    // object from it is NotFound.
    EXPECT_EQ(*fresh, std::vector<RemoteEntry>{});
    EXPECT_FALSE(p->has_manifest().wait().value());
    auto missing = p->get_object("manifest").wait();
    ASSERT_FALSE(missing);
    // The error names the object as it was asked for, "manifest", and not the file manifest.json
    // or its address.
    EXPECT_EQ(missing.error(), (CoreError{ErrorKind::NotFound, "Blob not found: manifest", 0}));

    ASSERT_TRUE(p->put_manifest("{\"v\":1}").wait());
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/manifest.json")), "{\"v\":1}");
    EXPECT_TRUE(p->has_manifest().wait().value());
    // The second field is the blob name, which the manifest does not have; blobs/xx/z in the next
    // test carries "z" there.
    EXPECT_EQ(p->list_objects({}).wait().value(),
              (std::vector<RemoteEntry>{{"manifest.json", std::nullopt}}));

    // Another object that saw no manifest may only create one, never replace it.
    auto late = open(apache_->url("/dav/v1"))->put_manifest("{\"v\":2}").wait();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_EQ(late.error().detail, "PUT " + apache_->url("/dav/v1/Korvane/manifest.json") +
                                       " failed precondition: remote manifest was modified "
                                       "concurrently");
    // Read from disk, so the check does not depend on what either provider remembers.
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/manifest.json")), "{\"v\":1}");
}

TEST_F(WebdavServer, BlobsLiveUnderTheirPrefixFoldersAndCanBeListedAndDeleted) {
    auto p = open(apache_->url("/dav/v1"));
    const std::string a = notes::content_hash("first"), b = notes::content_hash("second");
    ASSERT_TRUE(p->put_blob(a, "first").wait());
    ASSERT_TRUE(p->put_blob(b, "second").wait());
    ASSERT_TRUE(p->put_blob("z", "short").wait());
    // The folder is normally the first two bytes of the name. Here those are "a" and 0xC3, the
    // first half of a two-byte character, so the cut would leave broken UTF-8 and the blob goes to
    // "xx". The one-byte name "z" has no two bytes to take and lands there too.
    ASSERT_TRUE(p->put_blob("a\xC3\xA9", "split").wait());
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/blobs/" + a.substr(0, 2) + "/" + a)), "first");
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/blobs/xx/z")), "short");
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/blobs/xx/a\xC3\xA9")), "split");
    EXPECT_EQ(p->get_object(b).wait().value(), "second");
    auto missing = p->get_object(notes::content_hash("none")).wait();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().detail, "Blob not found: " + notes::content_hash("none"));

    auto listed = p->list_objects({}).wait().value();
    // No manifest was written in this test, so the four entries are the four blobs; the prefix
    // folders themselves are not reported.
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_NE(std::ranges::find(listed, RemoteEntry{"blobs/xx/z", "z"}), listed.end());
    EXPECT_NE(std::ranges::find(listed, RemoteEntry{"blobs/" + a.substr(0, 2) + "/" + a, a}),
              listed.end());
    // Every entry has a time, so a bound in the future drops them all.
    EXPECT_EQ(p->list_objects({.since = std::int64_t{1} << 50}).wait().value().size(), 0u);
    // A bound of 0 lies before the time of each blob, so the filter keeps all four.
    EXPECT_EQ(p->list_objects({.since = 0}).wait().value().size(), 4u);

    // The clean-up deletes what this lists, so only names that are content hashes appear.
    auto blobs = p->list_blobs().wait().value();
    // "z" and the split name are stored and listed by list_objects, but left out here, which
    // leaves two of the four.
    ASSERT_EQ(blobs.size(), 2u);
    auto first = std::ranges::find(blobs, a, &RemoteBlob::name);
    ASSERT_NE(first, blobs.end());
    EXPECT_EQ(first->size, 5u);
    // The bound is a moment in late 2023 counted in milliseconds. A value in seconds would be
    // about a thousand times smaller and fail.
    EXPECT_GT(first->modified_ms, 1'700'000'000'000);

    ASSERT_TRUE(p->delete_blob(a).wait());
    // Deleting a blob that is gone counts as success, so a clean-up that stopped halfway can be
    // repeated.
    ASSERT_TRUE(p->delete_blob(a).wait());  // already gone
    EXPECT_FALSE(fs::exists(on_disk("dav/v1/Korvane/blobs/" + a.substr(0, 2) + "/" + a)));
    // The remaining entry is compared with the one listed before the deletion, so b must not have
    // been touched by it.
    EXPECT_EQ(p->list_blobs().wait().value(),
              (std::vector<RemoteBlob>{*std::ranges::find(blobs, b, &RemoteBlob::name)}));
}

TEST_F(WebdavServer, AnExistingBlobIsKeptUnlessItsBytesDoNotMatchItsName) {
    auto p = open(apache_->url("/dav/v1"));
    const std::string name = notes::content_hash("note text");
    const fs::path file = on_disk("dav/v1/Korvane/blobs/" + name.substr(0, 2) + "/" + name);
    ASSERT_TRUE(p->put_blob(name, "note text").wait());
    // This provider has no memory of the upload above and has to find out from the server that the
    // blob is there.
    ASSERT_TRUE(open(apache_->url("/dav/v1"))->put_blob(name, "note text").wait());
    EXPECT_EQ(read_file(file), "note text");

    // A blob cut short by an interrupted upload elsewhere is written again.
    korvane::testing::write_file(file, "note");
    // The file now holds 4 of its 9 bytes. Skipping the upload because the name exists would leave
    // the short file in place for good.
    ASSERT_TRUE(open(apache_->url("/dav/v1"))->put_blob(name, "note text").wait());
    EXPECT_EQ(read_file(file), "note text");
}

TEST_F(WebdavServer, ManifestWritesWithStrongETagsUseIfMatch) {
    ASSERT_TRUE(open(apache_->url("/dav/v1"))->put_manifest("one").wait());
    // The wait has to come before the two reads: the ETag used by a later write is the one
    // received with the read.
    let_etags_become_strong();
    auto a = open(apache_->url("/dav/v1"));
    auto b = open(apache_->url("/dav/v1"));
    // Reading the manifest is what ties a later put_manifest to a version. Both providers now hold
    // the ETag of "one".
    ASSERT_EQ(a->get_object("manifest").wait().value(), "one");
    ASSERT_EQ(b->get_object("manifest").wait().value(), "one");

    ASSERT_TRUE(a->put_manifest("two").wait());
    // a's write gave the file a new ETag, so the one b sends in If-Match no longer fits and "two"
    // must survive.
    auto lost = b->put_manifest("three").wait();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_TRUE(
        lost.error().detail.ends_with("failed precondition: remote manifest was modified "
                                      "concurrently"))
        << lost.error().detail;
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/manifest.json")), "two");

    // Deleted after the read: the conditional write fails too.
    let_etags_become_strong();
    auto c = open(apache_->url("/dav/v1"));
    ASSERT_EQ(c->get_object("manifest").wait().value(), "two");
    fs::remove(on_disk("dav/v1/Korvane/manifest.json"));
    // If-Match cannot hold for a file that is not there. Had c fallen back to creating the
    // manifest, it would have undone the deletion, so the file must still be absent afterwards.
    auto gone = c->put_manifest("four").wait();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_FALSE(fs::exists(on_disk("dav/v1/Korvane/manifest.json")));
}

TEST_F(WebdavServer, AWeakETagIsSentAsReceivedAndThenTheBytesDecide) {
    // Read within a second of the write, so Apache answers with a weak ETag, which never
    // matches in If-Match (412); under the lock the bytes then decide.
    auto a = open(apache_->url("/dav/v1"));
    // No wait follows this write on purpose: the reads below have to happen while the file is
    // under a second old, or the ETag check fails.
    ASSERT_TRUE(a->put_manifest("one").wait());
    auto b = open(apache_->url("/dav/v1"));
    auto c = open(apache_->url("/dav/v1"));
    ASSERT_EQ(b->get_object("manifest").wait().value(), "one");
    ASSERT_EQ(c->get_object("manifest").wait().value(), "one");
    // Stops the test before the next line dereferences an ETag that did not arrive.
    ASSERT_TRUE(b->seen_manifest()->etag);
    EXPECT_TRUE(b->seen_manifest()->etag->starts_with("W/\"")) << *b->seen_manifest()->etag;
    // b read "one" and the server still holds "one", so the write goes through although the
    // If-Match condition failed. Without that second step a device could not save within a second
    // of the last write.
    ASSERT_TRUE(b->put_manifest("two").wait());
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/manifest.json")), "two");
    // The one that read the older bytes still loses.
    auto lost = c->put_manifest("three").wait();
    // c also read "one", but the server holds "two" by now, so the comparison turns it down.
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_EQ(read_file(on_disk("dav/v1/Korvane/manifest.json")), "two");
}

TEST_F(WebdavServer, WithoutETagsTheManifestIsReadAgainAndCompared) {
    // This address serves the same files without ETags, so If-Match is not available and the
    // provider must compare contents itself.
    auto a = open(apache_->no_etag_url("/dav/v1"));
    auto b = open(apache_->no_etag_url("/dav/v1"));
    ASSERT_TRUE(a->put_manifest("one").wait());
    ASSERT_EQ(b->get_object("manifest").wait().value(), "one");
    ASSERT_TRUE(a->put_manifest("two").wait());  // its own write is what it last saw

    // b last saw "one" and finds "two" on the server. The message differs from the one for a
    // vanished manifest below, which lets a reader of the error tell the two apart.
    auto lost = b->put_manifest("three").wait();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), (CoreError{ErrorKind::PreconditionFailed,
                                       "Another device updated the WebDAV manifest first", 0}));
    fs::remove(on_disk("dav/v1/Korvane/manifest.json"));
    // a last saw "two". A missing manifest is then a conflict and not a fresh start, unlike for a
    // provider that found none to begin with.
    auto gone = a->put_manifest("four").wait();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              (CoreError{ErrorKind::PreconditionFailed,
                         "The WebDAV manifest changed or disappeared since it was read", 0}));
}

TEST_F(WebdavServer, AManifestOverTheLimitIsRefusedWithoutReadingItWhole) {
    auto p = open(apache_->url("/dav/v1"));
    ASSERT_TRUE(p->put_manifest("{}").wait());
    // A sparse file: Apache sends 128 MiB and one byte of zeros.
    const fs::path file = on_disk("dav/v1/Korvane/manifest.json");
    // The file is made by a normal upload first so that its folders exist; growing it then adds
    // zeros without sending 128 MiB to the server.
    fs::resize_file(file, kWebdavMaxManifestBytes + 1);
    auto over = open(apache_->url("/dav/v1"))->get_object("manifest").wait();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              (CoreError{ErrorKind::TooLarge,
                         "the manifest " + apache_->url("/dav/v1/Korvane/manifest.json") +
                             " is larger than 134,217,728 bytes, the largest manifest Korvane "
                             "reads",
                         0}));
    // A write after a read of the same object compares the bytes with the same bound.
    fs::resize_file(file, 2);
    // Shrinking keeps the leading bytes, so the file holds "{}" again and this read succeeds and
    // is remembered.
    auto reader = open(apache_->url("/dav/v1"));
    ASSERT_TRUE(reader->get_object("manifest").wait());
    fs::resize_file(file, kWebdavMaxManifestBytes + 1);
    auto refused = reader->put_manifest("{}").wait();
    ASSERT_FALSE(refused);
    // Which refusal comes depends on the age of the file at the read. A strong ETag fails as a
    // precondition; a weak one leads to the byte comparison, which runs into the size limit.
    EXPECT_TRUE(refused.error().kind == ErrorKind::TooLarge ||
                refused.error().kind == ErrorKind::PreconditionFailed)
        << refused.error().detail;
    // The unchanged size shows that the refused write left the file alone.
    EXPECT_EQ(fs::file_size(file), kWebdavMaxManifestBytes + 1);
}

TEST_F(WebdavServer, TestConnectionChecksTheFolderAndTheLogin) {
    EXPECT_TRUE(open(apache_->url(""))->test_connection().wait());
    auto missing = open(apache_->url("/nope"))->test_connection().wait();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              (CoreError{ErrorKind::NotFound,
                         "That folder was not found on the server. Check the address and the "
                         "folder name.",
                         0}));
    auto refused = open(apache_->url(""), "wrong")->test_connection().wait();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::AuthRequired);
    // The address was opened without a path, yet the request goes to "/": folders are asked for
    // with their final slash.
    EXPECT_EQ(refused.error().detail,
              "PROPFIND " + apache_->url("/") +
                  " returned 401 Unauthorized \u2014 the username or app password is wrong");
}

TEST_F(WebdavServer, HttpsNeedsACertificateThisComputerTrusts) {
    auto untrusted = open(apache_->tls_url("/dav"))->test_connection().wait();
    ASSERT_FALSE(untrusted);
    // A certificate problem is a Sync error and not AuthRequired, since a new password would not
    // help.
    EXPECT_EQ(untrusted.error().kind, ErrorKind::Sync);
    EXPECT_EQ(untrusted.error().detail,
              "PROPFIND " + apache_->tls_url("/dav/") +
                  " failed: the server's security certificate was not accepted. The server's "
                  "certificate is not trusted by this computer. Use a server with a publicly "
                  "trusted HTTPS certificate.");

    set_webdav_test_ca_file_for_testing(apache_->ca_file());
    auto trusted = open(apache_->tls_url("/dav"));
    // The test CA applies to providers opened while it is set. It is taken back at once so that
    // later tests do not inherit it, and the requests below still succeed because the provider
    // took it in when it was opened.
    set_webdav_test_ca_file_for_testing("");
    ASSERT_TRUE(trusted->put_manifest("over tls").wait());
    EXPECT_EQ(trusted->get_object("manifest").wait().value(), "over tls");
}

TEST_F(WebdavServer, TheStoredPasswordIsFoundUnderTheNormalisedAddress) {
    auto store = std::make_shared<os::MemorySecretBackend>();
    os::set_credential_backend_for_testing(store);
    const std::string typed = "  HTTP://127.0.0.1:" + apache_->url("").substr(17) + "//dav/ ";
    auto none = open_webdav_provider(typed, ApacheDav::kUser);
    ASSERT_FALSE(none);
    // The message shows the normalised address, not the text as typed.
    EXPECT_EQ(none.error().detail, "No stored password for " + apache_->url("/dav") +
                                       ". Add an app password in Settings \u2192 Sync.");

    ASSERT_TRUE(os::credential_write(os::CredentialKind::Webdav,
                                     normalize_webdav_url(apache_->url("/dav/")),
                                     ApacheDav::kPassword));
    auto opened = open_webdav_provider(typed, ApacheDav::kUser);
    // Reset ahead of the ASSERT, which may leave the test. The write at the end then proves that
    // the provider holds the password itself and does not look it up again.
    os::set_credential_backend_for_testing(nullptr);
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ((*opened)->base_url(), apache_->url("/dav"));
    EXPECT_TRUE((*opened)->put_manifest("{}").wait());
}

TEST(WebdavLogin, BasicAuthorizationEncodesNameColonPassword) {
    // An empty password still keeps the colon: "user:" is 5 bytes, which Base64 pads with one "=".
    // The 19 bytes of the next case need two.
    EXPECT_EQ(basic_authorization({"user", ""}), "Basic dXNlcjo=");
    EXPECT_EQ(basic_authorization({"Aladdin", "open sesame"}),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

// Two vaults kept in step through the server by the real sync pass.
TEST_F(WebdavServer, TwoVaultsSyncThroughTheServer) {
    Runtime rt;
    korvane::testing::TempFolder vault_a, vault_b;
    // Each pass opens a new provider, so what one pass hands to the next is in the vault folder or
    // on the server. o.provider is a plain pointer, so the unique_ptr has to live until
    // run_sync_pass returns.
    auto sync = [&](const fs::path& vault, const std::string& device) {
        auto provider = open(apache_->url("/dav/shared"));
        SyncPassOptions o;
        o.vault_root = vault;
        o.provider = provider.get();
        o.device_id = device;
        o.target_key = "dav";
        // Trashed notes go to a folder inside the vault, which keeps the test away from the
        // desktop's trash.
        o.trash.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
            fs::create_directories(root / ".trash");
            fs::rename(root / rel, root / ".trash" / fs::path(rel).filename());
            return {};
        };
        return run_sync_pass(rt, o);
    };
    // Compares the note without its front matter and the blank lines after it, so properties added
    // there do not matter. The view points into text, hence the copy on return.
    auto body = [](const fs::path& file) {
        const std::string text = read_file(file);
        std::string_view b = split_front_matter(text).body;
        while (b.starts_with('\n')) b.remove_prefix(1);
        return std::string(b);
    };
    korvane::testing::write_file(vault_a.path() / "one.md", "first");
    fs::create_directories(vault_a.path() / "dir");
    korvane::testing::write_file(vault_a.path() / "dir/two.md", "second");

    auto up = sync(vault_a.path(), "aaaaaaaa-device");
    ASSERT_TRUE(up) << up.error().detail;
    EXPECT_EQ(up->uploaded, 2u);
    auto down = sync(vault_b.path(), "bbbbbbbb-device");
    ASSERT_TRUE(down) << down.error().detail;
    EXPECT_EQ(down->downloaded, 2u);
    EXPECT_EQ(body(vault_b.path() / "dir/two.md"), "second");

    // The edit is appended to the whole file as downloaded, so any front matter in it stays as it
    // was.
    korvane::testing::write_file(vault_b.path() / "one.md",
                                 read_file(vault_b.path() / "one.md") + "\nedited");
    ASSERT_TRUE(sync(vault_b.path(), "bbbbbbbb-device"));
    auto back = sync(vault_a.path(), "aaaaaaaa-device");
    ASSERT_TRUE(back) << back.error().detail;
    // One of the two notes changed, so a second download would mean that dir/two.md was fetched
    // again for nothing.
    EXPECT_EQ(back->downloaded, 1u);
    EXPECT_NE(read_file(vault_a.path() / "one.md").find("edited"), std::string::npos);
}

}  // namespace
}  // namespace korvane::sync
