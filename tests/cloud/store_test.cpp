// The vault storage calls against the stand-in service: conditions, generation, absence,
// paging and the service's refusals.
#include "cloud/store.hpp"

#include <gtest/gtest.h>

#include "cloud/kdf.hpp"
#include "cloud/session.hpp"
#include "fakes/cloud_server.hpp"

namespace korvane::cloud {
namespace {

using korvane::testing::FakeCloud;

// A fake service and a client already signed in to it. The constructor trades the refresh token
// "r0" for an access token and publishes it in the client's cell, so that the stores built from
// this client can send it.
struct Signed {
    FakeCloud cloud;
    ApiClient client;
    Signed() {
        // Needed only while the client is built, because a client keeps the scheme rule it was
        // given then. It is switched off at once so that other tests see the normal setting.
        set_cloud_e2e_build(true);
        client = build_api_client(cloud.base_url()).value();
        set_cloud_e2e_build(false);
        cloud.add_refresh_token("r0");
        session_publish_token(client,
                              SecretString(api_refresh(client, SecretString("r0"))->access));
        // Forgets the sign-in request, so `last()` and the request counts cover the test's own
        // calls only.
        cloud.clear_requests();
    }
    // Needs at least one logged request. It returns a copy, so looking up a header with `[]`
    // cannot change the log.
    FakeCloud::Request last() const { return cloud.requests().back(); }
};

// Gives a valid blob name for the letters a to f only, as a name consists of 64 lower-case hex
// digits.
std::string name_of(char c) {
    return std::string(64, c);
}

TEST(CloudStore, ManifestIsAbsentThenCreatedThenReplacedOnlyWhereItWasRead) {
    Signed s;
    // Must equal the generation passed to the store below, or the service refuses each call.
    s.cloud.set_generation(3);
    auto store = new_cloud_store(s.client, 3);

    // An absent manifest is a success holding an empty optional, not an error; `value()` would
    // throw on an error.
    EXPECT_FALSE(store->head_manifest().value());
    EXPECT_EQ(s.last().headers["x-vault-generation"], "3");
    EXPECT_EQ(s.last().method, "HEAD");
    EXPECT_FALSE(store->get_manifest().value());

    // No expected tag means "create only", sent as `if-none-match: *`. The tag comes back without
    // quotes, in the form later calls pass in.
    const std::string first = store->put_manifest("sealed-1", std::nullopt).value();
    EXPECT_EQ(first, "m1");
    EXPECT_EQ(s.last().headers["if-none-match"], "*");
    EXPECT_FALSE(s.last().headers.contains("if-match"));
    EXPECT_EQ(s.last().headers["content-type"], "application/octet-stream");
    EXPECT_EQ(store->head_manifest().value(), "m1");
    const auto got = store->get_manifest().value();
    EXPECT_EQ(got->etag, "m1");
    EXPECT_EQ(got->body, "sealed-1");

    struct Case {
        std::optional<std::string> expected;
        const char* if_none_match;
        const char* if_match;
    };
    // The stored tag is "m1" at this point, so only the last row can succeed, and it has to stay
    // last because it moves the tag to "m2". No value and "*" both ask for creation, which fails
    // as a manifest exists. An empty string is not the same as no value: it is sent as a quoted
    // empty tag.
    const Case cases[] = {
        {std::nullopt, "*", nullptr}, {"*", "*", nullptr},       {"m0", nullptr, "\"m0\""},
        {"", nullptr, "\"\""},        {"m1", nullptr, "\"m1\""},
    };
    for (const Case& c : cases) {
        const auto put = store->put_manifest("sealed-2", c.expected);
        auto sent = s.last();
        EXPECT_EQ(sent.headers.contains("if-none-match"), c.if_none_match != nullptr);
        EXPECT_EQ(sent.headers.contains("if-match"), c.if_match != nullptr);
        if (c.if_match) EXPECT_EQ(sent.headers["if-match"], c.if_match);
        if (c.expected == "m1")
            EXPECT_EQ(put.value(), "m2");
        else
            EXPECT_EQ(put.error().kind, ErrorKind::PreconditionFailed);
    }

    // A store of another generation is refused by the service, whatever it asks.
    auto stale = new_cloud_store(s.client, 2);
    EXPECT_EQ(stale->get_manifest().error().kind, ErrorKind::GenerationMismatch);
    // "m2" is the current tag, so the condition itself would hold; the generation alone causes the
    // refusal.
    EXPECT_EQ(stale->put_manifest("x", "m2").error().kind, ErrorKind::GenerationMismatch);
}

TEST(CloudStore, BlobsUploadDownloadExistAndDelete) {
    Signed s;
    auto store = new_cloud_store(s.client, 1);
    const std::string a = name_of('a'), b = name_of('b');

    // The length is given because the data starts with a zero byte, where a plain literal would
    // end. It counts 1 + 6 + 1 = 8 bytes.
    ASSERT_TRUE(store->put_blob(a, std::string("\0sealed\xff", 8)));
    EXPECT_EQ(s.last().path, "/api/v1/vault/blobs/" + a);
    EXPECT_EQ(store->get_blob(a).value(), std::string("\0sealed\xff", 8));
    EXPECT_EQ(store->get_blob(b).error().kind, ErrorKind::NotFound);

    // The answer lists the names that are not stored: of b and a, only b is missing. The request
    // keeps the order of the caller.
    EXPECT_EQ(store->blobs_exist({b, a}).value(), std::vector<std::string>{b});
    EXPECT_EQ(s.last().body, R"({"names":[")" + b + R"(",")" + a + R"("]})");

    // An upload answer that is an empty object is accepted; one that is not JSON is not.
    s.cloud.fail_next({"PUT", "vault/blobs/", 200, "{}", std::nullopt});
    EXPECT_TRUE(store->put_blob(b, "x"));
    s.cloud.fail_next({"PUT", "vault/blobs/", 200, "stored", std::nullopt});
    EXPECT_TRUE(store->put_blob(b, "x").error().detail.starts_with("JSON parse error: "));

    // Deletion happens only while the manifest named is still the one stored.
    EXPECT_EQ(store->delete_blob(a, "m7").error().kind, ErrorKind::PreconditionFailed);
    EXPECT_EQ(s.last().headers["if-match"], "\"m7\"");
    // No manifest was written in this test, and the fake's tag is then "m0", which makes this
    // condition true.
    ASSERT_TRUE(store->delete_blob(a, "m0"));
    EXPECT_FALSE(s.cloud.blobs().contains(a));

    // A blob reply beyond its cap is refused.
    s.cloud.put_blob_raw(a, std::string(kBlobReplyLimit + 1, 'z'), 1);
    // One byte over the cap is the smallest reply that must fail. It fails as a read error, with
    // no shortened blob returned.
    const auto huge = store->get_blob(a);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().detail.starts_with("Failed to read blob bytes: "))
        << huge.error().detail;
}

TEST(CloudStore, RefusalsOfTheService) {
    Signed s;
    auto store = new_cloud_store(s.client, 1);
    s.cloud.set_quota(3);
    // "four" has 4 bytes against a quota of 3.
    EXPECT_EQ(store->put_blob(name_of('a'), "four").error().kind, ErrorKind::QuotaExceeded);
    // The body asks for 30 seconds and the separate field says 5; the error text below shows that
    // the body wins.
    s.cloud.fail_next({"", "vault/manifest", 429,
                       R"({"error":{"code":"RATE_LIMITED","message":"slow","retry_after":30}})",
                       "5"});
    const auto limited = store->get_manifest().error();
    EXPECT_EQ(limited.kind, ErrorKind::RateLimited);
    EXPECT_EQ(limited.detail, "slow (retry after 30s)");
    // Absence is decided by 404 alone, whatever the body says.
    s.cloud.fail_next({"", "vault/manifest", 404,
                       R"({"error":{"code":"QUOTA_EXCEEDED","message":"odd"}})", std::nullopt});
    EXPECT_FALSE(store->get_manifest().value());
    s.cloud.set_rekeying(true);
    EXPECT_EQ(store->put_blob(name_of('a'), "x").error().kind, ErrorKind::VaultRekeying);
}

TEST(CloudStore, ListingFollowsCursorsAndStopsOnRepeatsAndForeignNames) {
    Signed s;
    auto store = new_cloud_store(s.client, 1);
    // Placed straight into the fake, since an upload gives no way to choose the time checked
    // below.
    for (char c : {'a', 'b', 'c'}) s.cloud.put_blob_raw(name_of(c), "xy", 1'700'000'000);
    // Three blobs at two per page need two requests: a and b, then c. The cursor is the last name
    // of the first page, hence b.
    s.cloud.set_page_size(2);
    const auto items = store->list_blobs().value();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (BlobItem{name_of('a'), 2, 1'700'000'000}));
    EXPECT_EQ(items[2].name, name_of('c'));
    const auto log = s.cloud.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].path, "/api/v1/vault/blobs?cursor=" + name_of('b'));

    // A cursor is percent-encoded; names that are not 64 lower-case hex digits are dropped;
    // a cursor the service repeats ends the listing instead of looping.
    s.cloud.clear_requests();
    // Only the first of the three names is valid: "../x" is no hash, and the 64 D's are upper
    // case.
    const std::string page =
        R"({"blobs":[{"name":")" + name_of('d') +
        R"(","size":1,"last_put_at":5},{"name":"../x","size":1,"last_put_at":5},)"
        R"({"name":")" +
        std::string(64, 'D') +
        R"(","size":1,"last_put_at":5}],)"
        R"("next_cursor":"a b&c=d"})";
    // The first request has no cursor and the second sends the one received. The same cursor then
    // comes back, so the third answer is never asked for.
    for (int i = 0; i < 3; ++i) s.cloud.fail_next({"GET", "vault/blobs", 200, page, std::nullopt});
    const auto looped = store->list_blobs().value();
    // One valid name from each of two equal pages; repeated names are not merged.
    EXPECT_EQ(looped.size(), 2u);
    ASSERT_EQ(s.cloud.requests().size(), 2u);
    EXPECT_EQ(s.cloud.requests()[1].path, "/api/v1/vault/blobs?cursor=a%20b%26c%3Dd");
    s.cloud.clear_requests();

    // Without `blobs` the page is an error. Reading it as empty would make a malformed reply look
    // like a vault with no blobs.
    s.cloud.fail_next({"GET", "vault/blobs", 200, R"({"next_cursor":null})", std::nullopt});
    const auto broken = store->list_blobs();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().detail.starts_with("JSON parse error: missing field"));
    EXPECT_NE(broken.error().detail.find("blobs"), std::string::npos);
}

TEST(CloudStore, StorageFiguresComeFromTheAccount) {
    Signed s;
    auto store = new_cloud_store(s.client, 1);
    s.cloud.set_me(R"({"user":{"id":"u","email":"e","state":"s"},"state":"x","vault":null})");
    // An account without a vault gives an empty optional, so it can be told apart from a vault
    // with zero bytes used.
    EXPECT_FALSE(store->storage_usage().value());
    // The figures are read from the account and not from the vault, so no generation is sent.
    EXPECT_FALSE(s.last().headers.contains("x-vault-generation"));
    s.cloud.set_me(R"({"user":{"id":"u","email":"e","state":"s"},"state":"x","vault":{"id":"v",
        "generation":1,"role":"owner","status":"a","used_bytes":7,"quota_bytes":9}})");
    const auto usage = store->storage_usage().value();
    EXPECT_EQ(usage->used, 7u);
    EXPECT_EQ(usage->allocated, 9u);
}

}  // namespace
}  // namespace korvane::cloud
