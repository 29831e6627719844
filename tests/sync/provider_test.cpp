/*
 * Checks what SyncProvider does by itself for a provider that supplies only the four required
 * operations. ListingOnly answers those four from memory and records listings run and manifests
 * written, so a test can compare a default's answer with the calls behind it. The tests cover
 * manifest detection, error passing, the optional operations and the conditional manifest write.
 * The last one pins the task contract: work starts on wait() and runs once.
 */
#include "sync/provider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::sync {
namespace {

// Only the four required operations, answering from a fixed listing.
class ListingOnly final : public SyncProvider {
  public:
    explicit ListingOnly(Result<std::vector<RemoteEntry>> listing) : listing_(std::move(listing)) {}
    mutable int list_calls = 0;

    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override {
        // The task holds `query` by reference, so the object passed in must still be alive when
        // the task is awaited.
        return ProviderTask<std::vector<RemoteEntry>>([this, &query]() {
            EXPECT_FALSE(query.since.has_value());
            // Counted inside the task body, so a task that is created but not awaited leaves the
            // count unchanged.
            ++list_calls;
            return listing_;
        });
    }
    // What `get_object` answers for the manifest.
    Result<std::string> manifest = fail(ErrorKind::NotFound);

    // Reads `manifest` when the task runs, so a test may assign it after building the provider.
    ProviderTask<std::string> get_object(std::string_view) const override {
        return ProviderTask<std::string>([this]() -> Result<std::string> { return manifest; });
    }
    ProviderTask<void> put_blob(std::string_view, std::string_view) const override {
        return ProviderTask<void>([]() -> Status { return {}; });
    }
    mutable std::vector<std::string> put;

    ProviderTask<void> put_manifest(std::string_view data) const override {
        // Captures a view, not the bytes: the caller's text must outlive the task. The copy is
        // made when the body stores it in `put`.
        return ProviderTask<void>([this, data]() -> Status {
            put.emplace_back(data);
            return {};
        });
    }

  private:
    Result<std::vector<RemoteEntry>> listing_;
};

const RemoteEntry kManifestEntry{"manifest.json", std::nullopt};
const RemoteEntry kBlobEntry{"blobs/ab/ab12", "ab12"};

TEST(ProviderDefaults, HasManifestLooksForAnEntryWithoutBlobName) {
    struct Case {
        std::vector<RemoteEntry> listing;
        bool expected;
    };
    // The third case puts the manifest after a blob, so looking at the first entry alone would
    // fail. An empty listing means false, not an error.
    for (const Case& c : {Case{{kManifestEntry}, true}, Case{{kBlobEntry}, false},
                          Case{{kBlobEntry, kManifestEntry}, true}, Case{{}, false}}) {
        ListingOnly provider(c.listing);
        EXPECT_EQ(provider.has_manifest().wait().value(), c.expected);
    }
}

TEST(ProviderDefaults, ListingErrorsPassThroughUnchanged) {
    const CoreError error{ErrorKind::AuthRequired, "rejected", 0};
    ListingOnly provider{std::unexpected(error)};
    EXPECT_EQ(provider.has_manifest().wait().error(), error);
    EXPECT_EQ(provider.test_connection().wait().error(), error);
}

TEST(ProviderDefaults, OptionalOperationsSucceedWithNothing) {
    ListingOnly provider{std::vector<RemoteEntry>{kManifestEntry}};
    // Equal to the text asked about below, so the false answer shows that the default does not
    // compare contents.
    provider.manifest = std::string("m");
    // A location that cannot tell without handing the manifest over says so.
    EXPECT_FALSE(provider.holds_manifest("m").wait().value());
    // Two layers: value() shows that the call succeeded, has_value() that it reported no usage
    // figure.
    EXPECT_FALSE(provider.storage_usage().wait().value().has_value());
    EXPECT_TRUE(provider.list_blobs().wait()->empty());
    EXPECT_TRUE(provider.delete_blob("ab").wait());
    EXPECT_TRUE(provider.blobs_exist({"a", "b"}).wait());
    EXPECT_TRUE(provider.test_connection().wait());
}

TEST(ProviderDefaults, PutManifestAfterWritesOnlyOnceReadySucceeded) {
    ListingOnly provider{std::vector<RemoteEntry>{}};
    // The callback's error becomes the result and nothing reaches `put`; the second call succeeds
    // and writes exactly once.
    EXPECT_EQ(provider.put_manifest_after("m", [] { return fail(ErrorKind::Io, "x"); }).wait(),
              fail(ErrorKind::Io, "x"));
    EXPECT_TRUE(provider.put.empty());
    EXPECT_TRUE(provider.put_manifest_after("m", [] { return Status{}; }).wait());
    EXPECT_EQ(provider.put, std::vector<std::string>{"m"});
}

TEST(ProviderDefaults, TasksDoNoWorkUntilAwaitedAndRunOnce) {
    ListingOnly provider{std::vector<RemoteEntry>{kManifestEntry}};
    ProviderTask<bool> task = provider.has_manifest();
    { ProviderTask<bool> dropped = provider.has_manifest(); }
    EXPECT_EQ(provider.list_calls, 0);
    EXPECT_TRUE(task.wait().value());
    EXPECT_EQ(provider.list_calls, 1);
    // A second wait on the same task yields an error, neither the earlier value nor a new listing.
    EXPECT_FALSE(task.wait().has_value());
    EXPECT_EQ(provider.list_calls, 1);
}

}  // namespace
}  // namespace korvane::sync
