// The Drive folders, files and provider operations against the fake Google Drive.
#include <gtest/gtest.h>

#include "sync/gdrive/gdrive_fixture.hpp"
#include "sync/providers/gdrive/folders.hpp"
#include "sync/providers/gdrive/gdrive_provider.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::FakeGoogleDrive;
using testing::GdriveFake;

// Both names are 64 characters long, the length a listing accepts for a blob. The first two
// characters pick the shard folder, so kBlobA belongs in "aa".
const std::string kBlobA(64, 'a');
const std::string kBlobB = "b" + std::string(63, '1');

// Plants folders straight into the fake, so a test can start from a store that some other device
// has already filled. shard() reuses the "blobs" folder under the given root and creates it only
// when it is absent. It does not look for an existing shard of the same name, so one call for each
// name is enough.
class GdriveProvider : public GdriveFake {
  protected:
    std::string root() { return drive.put_file("Korvane", "root", "", true); }
    std::string shard(const std::string& root_id, const std::string& name) {
        std::string blobs = drive.find("blobs", root_id)
                                ? drive.find("blobs", root_id)->id
                                : drive.put_file("blobs", root_id, "", true);
        return drive.put_file(name, blobs, "", true);
    }
};

TEST_F(GdriveProvider, QueriesEscapeQuotesAndBackslashes) {
    // A quote and a backslash each get a backslash in front, so the nine characters of the name
    // become eleven. Without this the quote would end the string inside the query.
    EXPECT_EQ(drive_query_escape(R"(O'Brien\x)"), R"(O\'Brien\\x)");
    const DriveAccount a = account();
    const std::string odd = drive.put_file(R"(O'Brien\x)", "root", "", true);
    auto found = drive_find_folder(a, R"(O'Brien\x)", "root");
    ASSERT_TRUE(found) << found.error().detail;
    EXPECT_EQ(*found, odd);
    const auto search = drive.requests().back();
    // The escaping for the query comes first and the percent-encoding second: the quote turns into
    // \' and then %5C%27, the backslash into two backslashes and then %5C%5C.
    EXPECT_EQ(
        search.target,
        "/drive/v3/files?q=name%20%3D%20%27O%5C%27Brien%5C%5Cx%27%20and%20mimeType%20%3D%20%27"
        "application%2Fvnd.google-apps.folder%27%20and%20trashed%20%3D%20false%20and%20%27"
        "root%27%20in%20parents&spaces=drive&fields=files(id,name)&orderBy=createdTime");
    // rfind with position 0 looks only at the start, which makes this a prefix test; the rest of
    // the token may vary.
    EXPECT_EQ(search.headers.at("authorization").rfind("Bearer ya29.fake-", 0), 0u);
}

TEST_F(GdriveProvider, FoldersAreCachedAndTheOlderOfTwoRacingFoldersIsKept) {
    const DriveAccount a = account();
    // At the next creation of "blobs" the fake also adds a twin, as if another device had created
    // the folder at the same moment.
    drive.race_next_create("blobs");
    auto first = drive_blobs_folder(a, "ab");
    ASSERT_TRUE(first) << first.error().detail;
    const auto folders = drive.files();
    // Korvane, the other device's older "blobs" (ours was deleted again), and "ab" inside it.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1].name, "blobs");
    // "ab" must lie in the folder that was kept. Going on with the id of our own deleted folder
    // would lose every blob put into the shard.
    EXPECT_EQ(folders[2].parents, std::vector<std::string>{folders[1].id});
    EXPECT_EQ(drive.count("DELETE", "/drive/v3/files/"), 1u);
    EXPECT_EQ(
        drive.requests()[2].body,
        R"({"mimeType":"application/vnd.google-apps.folder","name":"Korvane","parents":["root"]})");

    // With the log cleared, an empty one afterwards proves that the second call got its id from
    // the cache and asked Drive nothing.
    drive.clear_requests();
    EXPECT_EQ(drive_blobs_folder(a, "ab"), first);
    EXPECT_TRUE(drive.requests().empty());
}

TEST_F(GdriveProvider, ListingsPageAndKeepOnlyBlobNames) {
    const std::string r = root();
    const std::string s = shard(r, "aa");
    drive.put_file("manifest.json", r, "{}", false, 1704164645678);
    drive.put_file(kBlobA, s, "12345", false, 1700000000500);
    // Two files here test the name rule from its edges: capital letters are accepted, while 63
    // characters are one too few. notes.txt fails it as well.
    drive.put_file(std::string(64, 'C'), s, "1", false, 1700000000500);
    drive.put_file("notes.txt", s, "x", false, 1700000000500);
    drive.put_file(std::string(63, 'a'), s, "x", false, 1700000000500);
    // One file a page forces the listing to follow the page tokens; a listing that stopped after
    // the first page would miss entries.
    drive.set_page_size(1);
    GoogleDriveProvider p(account());

    auto all = p.list_objects({}).wait();
    ASSERT_TRUE(all) << all.error().detail;
    // The path is put together from the file name and not from the folder the file was found in:
    // the file of capital Cs lies in "aa" but is listed under blobs/CC. The name keeps its case
    // here.
    EXPECT_EQ(*all, (std::vector<RemoteEntry>{
                        {"manifest.json", std::nullopt},
                        {"blobs/aa/" + kBlobA, kBlobA},
                        {"blobs/CC/" + std::string(64, 'C'), std::string(64, 'C')}}));
    EXPECT_EQ(drive.count("GET", "/drive/v3/files?q=mimeType"), 4u);  // four files, one a page

    auto blobs = p.list_blobs().wait();
    ASSERT_TRUE(blobs);
    // list_blobs leaves out the manifest and gives names in lower case, so the Cs come back as 64
    // times 'c'. Beside the name stand the size in bytes, 5 for "12345", and the modification time
    // in milliseconds.
    EXPECT_EQ(*blobs, (std::vector<RemoteBlob>{{kBlobA, 5, 1700000000500},
                                               {std::string(64, 'c'), 1, 1700000000500}}));

    drive.clear_requests();
    // The limit is exclusive. 1704164645678 is the manifest's own time, so nothing is newer and
    // the list is empty; one millisecond earlier the manifest is back. The other files date from
    // 1700000000500 and stay out both times.
    auto later = p.list_objects({1704164645678}).wait();
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->empty());
    EXPECT_NE(drive.requests().back().query("q").find(
                  " and modifiedTime > '2024-01-02T03:04:05.678+00:00'"),
              std::string::npos);
    auto just_before = p.list_objects({1704164645677}).wait();
    EXPECT_EQ(just_before->size(), 1u);
    // A time on a whole second is written without a fraction, whereas the 678 milliseconds above
    // appear as .678.
    EXPECT_EQ(drive_since_text(1700000000000), "2023-11-14T22:13:20+00:00");
}

TEST_F(GdriveProvider, PutBlobSendsOneMultipartUploadAndReplacesADamagedFile) {
    const std::string r = root();
    const std::string s = shard(r, "aa");
    GoogleDriveProvider p(account());
    ASSERT_TRUE(p.put_blob(kBlobA, "hello").wait());
    const auto upload = drive.requests().back();
    EXPECT_EQ(upload.target, "/upload/drive/v3/files?uploadType=multipart");
    EXPECT_EQ(upload.headers.at("content-type"),
              "multipart/related; boundary=-------314159265358979323846");
    // The boundary in the header begins with seven dashes. Each delimiter line puts two more in
    // front, hence nine, and the closing one also has two behind. The first part names the file
    // and its shard folder, the second carries the raw bytes.
    EXPECT_EQ(upload.body,
              "---------314159265358979323846\r\n"
              "Content-Type: application/json; charset=UTF-8\r\n\r\n"
              "{\"name\":\"" +
                  kBlobA + "\",\"parents\":[\"" + s +
                  "\"]}\r\n"
                  "---------314159265358979323846\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n"
                  "hello\r\n---------314159265358979323846--\r\n");

    // Same size: nothing sent. Another size (empty or not): the old file goes, one file stays.
    drive.clear_requests();
    // "HELLO" differs from the stored "hello" but is also five bytes long. Only the size is
    // compared, so nothing is uploaded.
    ASSERT_TRUE(p.put_blob(kBlobA, "HELLO").wait());
    EXPECT_EQ(drive.count("POST", "/upload/"), 0u);
    // An empty file has to count as a file with size 0 and not as a missing one; otherwise the
    // upload would leave two files with one name.
    for (const std::string& stale : {std::string(), std::string("hel")}) {
        // Clears away the good copy from the step before, so the planted stale file is the only
        // one with this name when put_blob looks.
        for (const auto& f : drive.files())
            if (f.name == kBlobA) ASSERT_TRUE(drive_delete_file(account(), f.id));
        drive.put_file(kBlobA, s, stale);
        ASSERT_TRUE(p.put_blob(kBlobA, "hello").wait()) << stale.size();
        std::vector<std::string> left;
        for (const auto& f : drive.files())
            if (f.name == kBlobA) left.push_back(f.content);
        EXPECT_EQ(left, std::vector<std::string>{"hello"}) << stale.size();
    }

    // A one-byte name goes to the shard folder "xx".
    ASSERT_TRUE(p.put_blob("z", "1").wait());
    const auto xx = drive.find("xx", drive.find("blobs", r)->id);
    ASSERT_TRUE(xx);
    EXPECT_TRUE(drive.find("z", xx->id));
}

TEST_F(GdriveProvider, ManifestWritesAreACompareAndSwapOnTheDriveVersion) {
    // a and b play two devices on one account. Each provider keeps the manifest version it last
    // read or wrote, and a write goes through only while Drive still has that version.
    GoogleDriveProvider a(account());
    GoogleDriveProvider b(account());
    // Nothing there and nothing read: created with its content in one request.
    EXPECT_EQ(a.get_object(kManifestObject).wait().error(),
              (CoreError{ErrorKind::NotFound, "manifest.json not found on Google Drive"}));
    // Cleared so that the counts below cover put_manifest alone.
    drive.clear_requests();
    ASSERT_TRUE(a.put_manifest("{\"v\":1}").wait());
    // A manifest created empty and filled by a later request would show up here as a plain POST.
    // Zero of them means that other devices cannot meet a manifest without content.
    EXPECT_EQ(drive.count("POST", "/drive/v3/files"), 0u);
    EXPECT_EQ(drive.count("POST", "/upload/drive/v3/files?uploadType=multipart&fields=id,version"),
              1u);
    const std::string id = drive.find("manifest.json", std::nullopt)->id;

    // b remembers the version it reads here. The write by a on the next line makes that version
    // stale, which is what b's own attempt further down runs into.
    ASSERT_EQ(b.get_object(kManifestObject).wait(), "{\"v\":1}");
    ASSERT_TRUE(a.put_manifest("{\"v\":2}").wait());  // a remembers its own write's version
    const auto patch = drive.requests().back();
    EXPECT_EQ(patch.method, "PATCH");
    // The replacement goes to the existing file id and sends only the content. The reply is asked
    // for the new version, which a needs for its next write.
    EXPECT_EQ(patch.target, "/upload/drive/v3/files/" + id + "?uploadType=media&fields=id,version");
    EXPECT_EQ(patch.headers.at("content-type"), "application/json");
    EXPECT_EQ(patch.body, "{\"v\":2}");

    const CoreError lost{ErrorKind::PreconditionFailed,
                         "Another device updated the Google Drive manifest first"};
    EXPECT_EQ(b.put_manifest("{\"v\":3}").wait().error(), lost);  // b read version 1, now 2
    // A provider that has read nothing may create a manifest but not replace one, since it cannot
    // know what it would overwrite.
    EXPECT_EQ(GoogleDriveProvider(account()).put_manifest("x").wait().error(), lost);  // not read
    EXPECT_EQ(drive.find("manifest.json", std::nullopt)->content, "{\"v\":2}");

    // The file vanished after a read: refused, nothing created.
    ASSERT_TRUE(drive_delete_file(account(), id));
    // a still remembers a version, so the missing file is not mistaken for a first manifest. The
    // error is the same as for a lost race.
    EXPECT_EQ(a.put_manifest("{\"v\":4}").wait().error(), lost);
    EXPECT_FALSE(drive.find("manifest.json", std::nullopt));

    // A failed creation leaves no manifest behind.
    GoogleDriveProvider c(account());
    // The 503 meets the one request that carries both name and content, so a failure cannot leave
    // a half-made file.
    drive.fail_next({"POST", "/upload/", 503, "Busy", {}});
    EXPECT_EQ(c.put_manifest("{}").wait().error().kind, ErrorKind::SyncStatus);
    EXPECT_FALSE(drive.find("manifest.json", std::nullopt));
}

TEST_F(GdriveProvider, TwoFirstManifestsAtOnceKeepTheOlderOne) {
    GoogleDriveProvider a(account());
    // Makes the Korvane folder beforehand, so the manifest is all that put_manifest has left to
    // create.
    ASSERT_TRUE(drive_root_folder(a.account()));
    drive.race_next_create("manifest.json");
    // The writer deletes its own newer file and reports a lost race, even though the surviving
    // twin happens to hold the same bytes.
    EXPECT_EQ(a.put_manifest("mine").wait().error().kind, ErrorKind::PreconditionFailed);
    std::vector<std::string> left;
    for (const auto& f : drive.files())
        if (f.name == "manifest.json") left.push_back(f.content);
    EXPECT_EQ(left, std::vector<std::string>{"mine"});  // the twin has the same bytes, ours went
    EXPECT_EQ(drive.count("DELETE", "/drive/v3/files/"), 1u);
}

TEST_F(GdriveProvider, DownloadsDeletesAndStorage) {
    GoogleDriveProvider p(account());
    ASSERT_TRUE(p.put_blob(kBlobB, "bytes").wait());
    EXPECT_EQ(p.get_object(kBlobB).wait(), "bytes");
    // Only the query is compared, because the path before it contains the file's id.
    EXPECT_EQ(drive.requests().back().target.substr(drive.requests().back().target.find('?')),
              "?alt=media");
    ASSERT_TRUE(p.delete_blob(kBlobB).wait());
    ASSERT_TRUE(p.delete_blob(kBlobB).wait());  // gone already
    // Deleting an absent blob succeeds, but reading one is an error that names the blob.
    EXPECT_EQ(p.get_object(kBlobB).wait().error(),
              (CoreError{ErrorKind::NotFound, "Blob not found on Google Drive: " + kBlobB}));

    struct Case {
        std::string about;
        std::optional<StorageUsage> want;
    };
    // A usage is given only when both numbers are there as strings and the limit is not zero. So
    // "500" of "1000" counts, while the bare number 500, a missing field or a limit of "0" gives
    // no value. None of these is an error: the call itself succeeds each time.
    for (const Case& c :
         {Case{R"({"storageQuota":{"usage":"500","limit":"1000"}})", StorageUsage{500, 1000}},
          Case{R"({"storageQuota":{"usage":"500"}})", std::nullopt},
          Case{R"({"storageQuota":{"usage":"500","limit":"0"}})", std::nullopt},
          Case{R"({"storageQuota":{"limit":"1000"}})", std::nullopt},
          Case{R"({"storageQuota":{"usage":500,"limit":"1000"}})", std::nullopt}}) {
        drive.set_about(c.about);
        auto got = p.storage_usage().wait();
        ASSERT_TRUE(got) << c.about;
        EXPECT_EQ(*got, c.want) << c.about;
    }
}

TEST_F(GdriveProvider, ARejectedTokenIsRenewedOnceThroughTheWrapper) {
    auto wrapped = build_google_drive_provider(account());
    ASSERT_TRUE(wrapped);
    ASSERT_TRUE((*wrapped)->list_objects({}).wait());
    drive.expire_access_tokens();
    auto again = (*wrapped)->list_objects({}).wait();
    ASSERT_TRUE(again) << again.error().detail;
    // One token for the first listing and one after the rejection. A third would mean that the
    // wrapper renews more often than the single retry needs.
    EXPECT_EQ(drive.count("POST", "/token"), 2u);

    // The last field is the Retry-After value, which reaches the user as "12s" in the message.
    // Unlike a rejected token, the 429 is handed on to the caller.
    drive.fail_next({"", "/drive/v3/about", 429, "", "12"});
    EXPECT_EQ((*wrapped)->storage_usage().wait().error(),
              (CoreError{ErrorKind::RateLimited,
                         "Google Drive is rate limiting requests; retry after 12s"}));
}

}  // namespace
}  // namespace korvane::sync
