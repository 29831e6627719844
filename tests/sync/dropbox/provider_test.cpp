// The Dropbox provider against the stand-in service: the exact requests it sends, how it reads
// listings and answers, renewal of a rejected token through the wrapper, and whole sync passes
// between two vaults.
#include <gtest/gtest.h>

#include "fakes/dropbox_server.hpp"
#include "markdown/markdown_meta.hpp"
#include "os/credentials.hpp"
#include "support/sync_device.hpp"
#include "sync/dropbox/dropbox_fixture.hpp"
#include "sync/providers/dropbox/dropbox_provider.hpp"
#include "sync/target.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;
using korvane::testing::FakeDropbox;
using korvane::testing::read_file;
using testing::settings_for;

// Names of 64 characters, the length a blob name needs to show up in listings. Their first two
// characters put them in the shard folders "aa" and "ab".
const std::string kHash(64, 'a');
const std::string kHashB = "ab" + std::string(62, 'c');

// Registers the refresh token "r1" with the fake before each test, so that clients from client()
// can renew. It installs no credential store; tests that need one do so themselves.
class DropboxProviderTest : public ::testing::Test {
  protected:
    DropboxProviderTest() { fake.add_refresh_token("r1"); }

    // Holds a refresh token but no access token, so the first call through it also sends a token
    // request. Each call builds a separate client.
    DropboxClient client() {
        return build_dropbox_provider("ann@example.com", "r1", std::nullopt, settings_for(fake),
                                      system_clock())
            .value();
    }
    // Finds the newest request whose path ends in the suffix, which spares callers the fake's
    // prefixes. With no match it records a failure and returns an empty request, so the test runs
    // on and its later checks may fail too.
    FakeDropbox::Request last(const std::string& suffix) {
        const auto all = fake.requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->path.ends_with(suffix)) return *it;
        ADD_FAILURE() << "no request to " << suffix;
        return {};
    }

    FakeDropbox fake;
};

TEST(DropboxPaths, ShardsAndUploadTimeouts) {
    // The shard is the first two bytes of the name, if the name can be cut there. "é" is two bytes
    // long and so is a shard by itself. The euro sign takes three bytes, and a cut after two would
    // split it, so it goes to "xx", as do names shorter than two bytes.
    const std::pair<std::string_view, std::string_view> paths[] = {
        {"manifest", "/manifest.json"},
        {"abcdef", "/blobs/ab/abcdef"},
        {"a", "/blobs/xx/a"},
        {"", "/blobs/xx/"},
        {"ab", "/blobs/ab/ab"},
        {"\xC3\xA9z", "/blobs/\xC3\xA9/\xC3\xA9z"},
        {"\xE2\x82\xAC", "/blobs/xx/\xE2\x82\xAC"},
    };
    for (const auto& [name, path] : paths) EXPECT_EQ(dropbox_object_path(name), path) << name;
    // The limit is 60 seconds plus one for each full 32,768 bytes, capped at 900. 1,048,576 bytes
    // are 32 such steps, giving 92. The cap is first met at 27,525,120 bytes, which are 840 steps;
    // one byte less gives 899.
    const std::pair<std::size_t, long> timeouts[] = {
        {0, 60},           {32'767, 60},      {32'768, 61},      {1'048'576, 92},
        {27'525'119, 899}, {27'525'120, 900}, {100'000'000, 900}};
    for (const auto& [bytes, secs] : timeouts)
        EXPECT_EQ(dropbox_upload_timeout(bytes).count(), secs);
}

TEST_F(DropboxProviderTest, ManifestWritesAreCheckedAgainstTheRevisionLastSeen) {
    const DropboxProvider provider(client());
    // Nothing there yet: not found, and the first write creates it.
    EXPECT_EQ(provider.get_object("manifest").wait().error(),
              (CoreError{ErrorKind::NotFound, "File not found on Dropbox: /manifest.json", 0}));
    // With no revision known the write goes out in "add" mode, which the service accepts when no
    // manifest exists yet.
    ASSERT_TRUE(provider.put_manifest("m1").wait());
    FakeDropbox::Request put = last("/files/upload");
    EXPECT_EQ(put.path, "/content/2/files/upload");
    // The arguments travel as JSON in a header, since the body is the file itself. With autorename
    // off, a conflict is refused rather than saved under another name.
    EXPECT_EQ(put.headers["dropbox-api-arg"],
              R"({"autorename":false,"mode":"add","mute":true,"path":"/manifest.json"})");
    EXPECT_EQ(put.headers["content-type"], "application/octet-stream");
    EXPECT_TRUE(put.headers["authorization"].starts_with("Bearer sl."));
    // Taken from the fake's own record, to check that the next write names this very revision.
    const std::string rev1 = fake.files().at("/manifest.json").rev;

    // The second write on the same object replaces exactly the revision the first one made.
    ASSERT_TRUE(provider.put_manifest("m2").wait());
    // No read lies between the two writes, so the provider must have taken the revision from the
    // answer to its first upload.
    EXPECT_EQ(last("/files/upload").headers["dropbox-api-arg"],
              R"({"autorename":false,"mode":{".tag":"update","update":")" + rev1 +
                  R"("},"mute":true,"path":"/manifest.json"})");

    // Another device writes in between: this object's write is refused and changes nothing.
    const DropboxProvider other(client());
    // Reading the manifest is what gives this second provider a revision to write against, the one
    // of "m2".
    EXPECT_EQ(other.get_object("manifest").wait().value(), "m2");
    FakeDropbox::Request download = last("/files/download");
    EXPECT_EQ(download.headers["dropbox-api-arg"], R"({"path":"/manifest.json"})");
    // A download has no body, so it names no content type, yet it states a length of zero.
    EXPECT_EQ(download.headers.count("content-type"), 0u);
    EXPECT_EQ(download.headers["content-length"], "0");
    // This provider knows the revision of "m2" from its own write, so "m3" goes through, and the
    // revision held by the other one is now out of date.
    ASSERT_TRUE(provider.put_manifest("m3").wait());
    EXPECT_EQ(other.put_manifest("late").wait().error(),
              (CoreError{ErrorKind::PreconditionFailed,
                         "Another device updated the Dropbox manifest first", 0}));
    // The refused write left the content alone.
    EXPECT_EQ(fake.files().at("/manifest.json").content, "m3");
    // A conflict written in capitals still counts as one for the manifest.
    fake.fail_next({"/files/upload", 409, R"({"error_summary":"PATH/CONFLICT/"})", std::nullopt});
    EXPECT_EQ(provider.put_manifest("m4").wait().error().kind, ErrorKind::PreconditionFailed);
}

TEST_F(DropboxProviderTest, BlobsAreWrittenInOverwriteModeSoADamagedCopyIsReplaced) {
    const DropboxProvider provider(client());
    // Planted directly in the fake, as though an earlier upload had left bad content under this
    // name.
    fake.put_file("/blobs/aa/" + kHash, "damaged");
    ASSERT_TRUE(provider.put_blob(kHash, "good").wait());
    // Blobs need no revision: "overwrite" replaces whatever is there, where "add" would meet a
    // conflict with the damaged copy.
    EXPECT_EQ(last("/files/upload").headers["dropbox-api-arg"],
              R"({"autorename":false,"mode":"overwrite","mute":true,"path":"/blobs/aa/)" + kHash +
                  R"("})");
    EXPECT_EQ(fake.files().at("/blobs/aa/" + kHash).content, "good");
    EXPECT_EQ(provider.get_object(kHash).wait().value(), "good");

    // An expected nullopt means the upload counts as done. A path conflict does for a blob, though
    // the same answer to a manifest write is PreconditionFailed. Lack of space becomes its own
    // error kind with advice for the user. A 409 whose body names neither is reported with that
    // body.
    const std::pair<std::string, std::optional<CoreError>> answers[] = {
        {R"({"error_summary":"path/conflict/file/"})", std::nullopt},
        {R"({"error_summary":"path/insufficient_space/"})",
         CoreError{ErrorKind::QuotaExceeded,
                   "Your Dropbox is full. Free up space or upgrade your Dropbox plan, then sync "
                   "again.",
                   0}},
        {"CONFLICT", CoreError{ErrorKind::Sync, "Dropbox blob upload conflict: CONFLICT", 0}},
    };
    for (const auto& [body, expected] : answers) {
        // Each planned answer serves one upload, so every round sets its own.
        fake.fail_next({"/files/upload", 409, body, std::nullopt});
        const Status put = provider.put_blob(kHash, "x").wait();
        if (expected)
            EXPECT_EQ(put.error(), *expected) << body;
        else
            EXPECT_TRUE(put) << body;
    }
    // For other statuses the error carries the blob's name, the status and the body.
    fake.fail_next({"/files/upload", 500, "boom", std::nullopt});
    EXPECT_EQ(provider.put_blob(kHash, "x").wait().error(),
              sync_status_error("Failed to upload blob " + kHash + " to Dropbox (500): boom", 500));
}

TEST_F(DropboxProviderTest, ListingsPageThroughAndKeepOnlyTheStoresFiles) {
    fake.put_file("/manifest.json", "m");
    fake.put_file("/blobs/aa/" + kHash, "1");
    // Listed all the same, under the sharded path it would have if written today: blobs/ab/ and
    // then the name.
    fake.put_file("/blobs/" + kHashB, "22");  // no shard folder
    // The name is "b" followed by 63 capital A's, and it lies in the folder "aa". The listing goes
    // by the name and not by the folder, so it reports blobs/bA/.
    fake.put_file("/blobs/aa/" + std::string(64, 'A').replace(0, 1, "b"), "333");
    // Neither this short name nor the text file below is a manifest or a blob name, so both must
    // be missing from the results.
    fake.put_file("/blobs/aa/short", "x");
    fake.put_file("/notes.txt", "x");
    // Small pages force the listing to go on through list_folder/continue.
    fake.set_page_size(2);
    const DropboxProvider provider(client());

    auto objects = provider.list_objects({}).wait().value();
    // Sorted before comparing, so the test does not depend on the order in which the service lists
    // files.
    std::ranges::sort(objects, {}, &RemoteEntry::name);
    const std::string upper = "b" + std::string(63, 'A');
    const std::vector<RemoteEntry> expected = {
        {"blobs/aa/" + kHash, kHash},
        {"blobs/ab/" + kHashB, kHashB},
        {"blobs/bA/" + upper, upper},
        {"manifest.json", std::nullopt},
    };
    EXPECT_EQ(objects, expected);
    EXPECT_GT(fake.count("/list_folder/continue"), 2u);
    // One recursive listing covers the manifest and all shard folders, and deleted files are not
    // asked for.
    EXPECT_EQ(last("/files/list_folder").body,
              R"({"include_deleted":false,"path":"","recursive":true})");

    auto blobs = provider.list_blobs().wait().value();
    std::ranges::sort(blobs, {}, &RemoteBlob::name);
    // The checks below index into the list, so a wrong count must end the test here.
    ASSERT_EQ(blobs.size(), 3u);
    EXPECT_EQ(blobs[1].name, kHashB);
    EXPECT_EQ(blobs[1].size, 2u);
    // list_blobs gives names in small letters, while list_objects above kept the capitals.
    EXPECT_EQ(blobs[2].name, "b" + std::string(63, 'a'));
    EXPECT_EQ(blobs[0].modified_ms, *rfc3339_to_millis("2026-01-01T00:00:00Z"));

    // Only what changed after `since`; the manifest whatever its time.
    const auto since = *rfc3339_to_millis("2026-01-01T00:00:00Z");
    // `since` equals the time stamped on the blobs, and an equal time does not count as later, so
    // all three drop out.
    EXPECT_EQ(provider.list_objects({since}).wait().value(),
              (std::vector<RemoteEntry>{{"manifest.json", std::nullopt}}));

    // A later page that fails fails the whole listing.
    fake.fail_next({"/list_folder/continue", 409, "reset", std::nullopt});
    // The pages already read are not returned: from a partial list, blobs on the later pages would
    // look as if they were gone.
    EXPECT_EQ(provider.list_blobs().wait().error(),
              sync_status_error("Dropbox list_folder/continue failed (409): reset", 409));
}

TEST_F(DropboxProviderTest, AMissingAppFolderIsAnEmptyStore) {
    const DropboxProvider provider(client());
    // The fake holds no files at all. Listings come back empty and the connection test passes,
    // where an error would block the first sync to a new account.
    EXPECT_TRUE(provider.list_objects({}).wait().value().empty());
    EXPECT_TRUE(provider.list_blobs().wait().value().empty());
    EXPECT_FALSE(provider.has_manifest().wait().value());
    EXPECT_TRUE(provider.test_connection().wait());
    // Deleting what is not there succeeds; other refusals name the blob.
    EXPECT_TRUE(provider.delete_blob(kHash).wait());
    // The request names the sharded path, the same one an upload of this blob uses.
    EXPECT_EQ(last("/delete_v2").body, R"({"path":"/blobs/aa/)" + kHash + R"("})");
    // The status 409 alone does not mean the file is absent; the body decides, and "locked" is a
    // real failure.
    fake.fail_next({"/delete_v2", 409, "locked", std::nullopt});
    EXPECT_EQ(
        provider.delete_blob(kHash).wait().error(),
        sync_status_error("Failed to delete blob " + kHash + " from Dropbox (409): locked", 409));
}

TEST_F(DropboxProviderTest, StorageUsage) {
    const DropboxProvider provider(client());
    fake.put_file("/blobs/aa/" + kHash, "12345");
    // "12345" is five bytes; the second figure is the space the fake allots.
    EXPECT_EQ(provider.storage_usage().wait().value(), (StorageUsage{5, 2'000'000'000}));
    // An allotment of zero, a negative use and a missing use each give no figure at all, and the
    // call still succeeds, so a caller must handle nullopt apart from an error.
    for (std::string body :
         {R"({"used":10,"allocation":{"allocated":0}})",
          R"({"used":-1,"allocation":{"allocated":9}})", R"({"allocation":{"allocated":9}})"}) {
        fake.fail_next({"/get_space_usage", 200, body, std::nullopt});
        EXPECT_EQ(provider.storage_usage().wait().value(), std::nullopt) << body;
    }
}

TEST_F(DropboxProviderTest, ARejectedTokenIsRenewedOnceThroughTheWrapper) {
    // Put in place before the client is wrapped, as this fixture sets up no credential store.
    os::set_credential_backend_for_testing(std::make_shared<os::MemorySecretBackend>());
    auto provider = wrap_dropbox_provider(client()).value();
    ASSERT_TRUE(provider->put_blob(kHash, "x").wait());
    EXPECT_EQ(fake.count("/oauth2/token"), 1u);
    // The fake stops accepting the tokens it issued, while by the client's clock its token is
    // still good. The rejection is therefore the one sign that it must be renewed.
    fake.expire_access_tokens();
    // The upload succeeds because the wrapper renews the token and sends the request again. The
    // count below rises by exactly one.
    ASSERT_TRUE(provider->put_blob(kHash, "y").wait());
    EXPECT_EQ(fake.count("/oauth2/token"), 2u);
    // Rate limits pass through with the service's seconds.
    fake.fail_next({"/files/upload", 429, "{}", "12"});
    // The "12" planned with the answer ends up in the message, and the upload is not reported as
    // done.
    EXPECT_EQ(provider->put_blob(kHash, "z").wait().error(),
              (CoreError{ErrorKind::RateLimited,
                         "Dropbox is rate limiting requests; retry after 12s", 0}));
    os::set_credential_backend_for_testing(nullptr);
}

// Reduces a note to its body, without front matter or leading blank lines, so that expectations
// hold whether or not syncing has added any.
std::string body_of(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    // The body is a view into `text`, so it is copied into a new string before `text` goes out of
    // scope.
    std::string_view body = split_front_matter(text).body;
    while (body.starts_with('\n')) body.remove_prefix(1);
    return std::string(body);
}

TEST_F(DropboxProviderTest, TwoVaultsSyncThroughDropbox) {
    auto store = std::make_shared<os::MemorySecretBackend>();
    os::set_credential_backend_for_testing(store);
    // A refresh token alone, as a sign-in leaves it, so an access token has to be fetched before
    // any file moves.
    ASSERT_TRUE(
        os::credential_write(os::CredentialKind::Dropbox, "ann@example.com",
                             R"({"refresh_token":"r1","access_token":null,"expires_at":null})"));
    Runtime rt;
    // Two devices, each with its own id and vault folder, that share nothing but the fake service
    // and the account.
    sync::testing::Device a{.id = "aaaaaaaa-device"};
    sync::testing::Device b{.id = "bbbbbbbb-device"};
    // Reads the tokens from the credential store anew on each call, so neither the token state nor
    // the manifest revision held in one provider carries over to the next pass.
    auto make = [&] {
        // Each pass gets a fresh provider, as build_provider hands out.
        return wrap_dropbox_provider(
                   load_dropbox_tokens("ann@example.com", settings_for(fake), system_clock())
                       .value())
            .value();
    };
    korvane::testing::write_file(a.vault.path() / "plan.md", "first draft");
    std::filesystem::create_directories(a.vault.path() / "dir");
    korvane::testing::write_file(a.vault.path() / "dir/two.md", "second");
    // Small enough that the listings in these passes may run over more than one page.
    fake.set_page_size(3);

    // The temporary provider from make() lives until the end of the full expression, which covers
    // the whole pass.
    EXPECT_EQ(a.sync(rt, *make()).value().uploaded, 2u);
    EXPECT_TRUE(fake.files().contains("/manifest.json"));
    EXPECT_EQ(b.sync(rt, *make()).value().downloaded, 2u);
    EXPECT_EQ(body_of(b.vault.path() / "plan.md"), "first draft");
    EXPECT_EQ(body_of(b.vault.path() / "dir/two.md"), "second");

    // An edit travels back, through a token that expired between passes.
    const std::string two = read_file(b.vault.path() / "dir/two.md");
    // The file ends in "second", six letters long. Cutting those off and adding "edited" changes
    // the body and keeps whatever syncing wrote before it.
    korvane::testing::write_file(b.vault.path() / "dir/two.md",
                                 two.substr(0, two.size() - 6) + "edited");
    fake.expire_access_tokens();
    ASSERT_TRUE(b.sync(rt, *make()));
    // One file changed, so one is downloaded; "plan.md" must not be fetched again.
    EXPECT_EQ(a.sync(rt, *make()).value().downloaded, 1u);
    EXPECT_EQ(body_of(a.vault.path() / "dir/two.md"), "edited");
    os::set_credential_backend_for_testing(nullptr);
}

TEST(DropboxTarget, BuildProviderOpensTheStoredAccount) {
    auto store = std::make_shared<os::MemorySecretBackend>();
    os::set_credential_backend_for_testing(store);
    // Looking up the account is part of building the provider, so a missing sign-in shows here and
    // not at the first request.
    EXPECT_EQ(build_provider(DropboxTarget{"nobody@example.com"}).error().detail,
              "No Dropbox credentials found for nobody@example.com. Please sign in again in "
              "Settings.");
    // A bare text is enough: without the "sl." prefix it is read as a refresh token. No fake
    // service is set up in this test, so it checks building alone.
    ASSERT_TRUE(os::credential_write(os::CredentialKind::Dropbox, "ann@example.com", "r1"));
    EXPECT_TRUE(build_provider(DropboxTarget{"ann@example.com"}));
    os::set_credential_backend_for_testing(nullptr);
}

}  // namespace
}  // namespace korvane::sync
