/*
 * Checks what the encrypted provider seals, verifies and refuses, against an in-memory cloud. A
 * Fixture shares one cloud and one credential store among the providers it makes, so a test can
 * drop a provider and see what outlives it: the highest manifest sequence stays in the store,
 * while the tag used for conditional writes belongs to the provider object. plant() changes the
 * cloud behind a provider's back. Order matters throughout: reading the manifest sets the base for
 * the next write, and clean-up has nothing to work on before such a read.
 */
#include "sync/providers/encrypted/encrypted_provider.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/json/json.hpp"
#include "cloud/envelope.hpp"

namespace korvane::sync {
namespace {

// The storage calls kept in memory, with the service's compare-and-swap rules.
struct MemoryCloud final : cloud::CloudStore {
    std::optional<std::string> manifest;
    int version = 0;
    std::map<std::string, std::string> blobs;
    std::map<std::string, std::int64_t> put_at;
    // Raised by every storage call except storage_usage, so an unchanged count proves that a
    // refused or empty request never reached the cloud.
    int requests = 0;
    std::optional<std::vector<std::string>> asked;

    // Built from version, so each stored manifest gets a new tag: "e1" after the first write, "e2"
    // after the second.
    std::string tag() const { return "e" + std::to_string(version); }
    Result<std::optional<std::string>> head_manifest() override {
        ++requests;
        if (!manifest) return std::optional<std::string>{};
        return std::optional<std::string>(tag());
    }
    Result<std::optional<cloud::ManifestDownload>> get_manifest() override {
        ++requests;
        if (!manifest) return std::optional<cloud::ManifestDownload>{};
        return std::optional<cloud::ManifestDownload>(cloud::ManifestDownload{tag(), *manifest});
    }
    Result<std::string> put_manifest(std::string_view body,
                                     const std::optional<std::string>& expected) override {
        ++requests;
        // A missing tag or "*" means create, which fails once a manifest exists. Any other tag
        // must equal the current one: with "e1" stored, a write expecting "e0" fails, and one
        // expecting "e1" succeeds and returns "e2".
        const bool create = !expected || *expected == "*";
        if (create ? manifest.has_value() : (!manifest || *expected != tag()))
            return fail(ErrorKind::PreconditionFailed, "The manifest changed");
        manifest = std::string(body);
        ++version;
        return tag();
    }
    Result<std::string> get_blob(std::string_view name) override {
        ++requests;
        auto it = blobs.find(std::string(name));
        if (it == blobs.end()) return fail(ErrorKind::NotFound, "No such blob");
        return it->second;
    }
    Status put_blob(std::string_view name, std::string_view body) override {
        ++requests;
        blobs[std::string(name)] = body;
        return {};
    }
    Result<std::vector<std::string>> blobs_exist(const std::vector<std::string>& names) override {
        ++requests;
        // Keeps the names as received, because the test looks at what was asked and not at the
        // answer, which is the same empty list each time.
        asked = names;
        return std::vector<std::string>{};
    }
    // The default time is in seconds; the provider reports it in milliseconds, so 1'700'000'000
    // comes out as 1'700'000'000'000.
    Result<std::vector<cloud::BlobItem>> list_blobs() override {
        ++requests;
        std::vector<cloud::BlobItem> out;
        for (const auto& [n, b] : blobs)
            out.push_back({n, b.size(), put_at.contains(n) ? put_at[n] : 1'700'000'000});
        return out;
    }
    Status delete_blob(std::string_view name, std::string_view etag) override {
        ++requests;
        // The tag is the manifest's, not the blob's. A manifest replaced since the caller's last
        // read stops the deletion, as the newer one may refer to this blob again.
        if (etag != tag()) return fail(ErrorKind::PreconditionFailed, "The manifest changed");
        blobs.erase(std::string(name));
        return {};
    }
    Result<std::optional<cloud::CloudUsage>> storage_usage() override {
        return std::optional<cloud::CloudUsage>(cloud::CloudUsage{5, 0});
    }
};

// Derived from the same fixed key on each call, so manifests planted by a test open in any
// provider of the fixture, and the test can open what a provider sealed.
cloud::VaultSubkeys subkeys() {
    cloud::Key32 vault;
    vault.bytes.fill(9);
    return cloud::derive_vault_subkeys(vault);
}

// The providers write their sequence pins into secrets, so the fixture has to outlive them.
struct Fixture {
    std::shared_ptr<MemoryCloud> cloud = std::make_shared<MemoryCloud>();
    cloud::MemoryCredentialStore secrets;
    EncryptedProvider make(std::uint64_t generation = 1) {
        return EncryptedProvider(cloud, secrets, "vlt_t", generation, subkeys());
    }
    // A manifest as another device would have sealed it.
    void plant(const std::string& json, std::uint64_t generation = 1) {
        cloud->manifest =
            cloud::seal_manifest_envelope(subkeys().manifest_key, "vlt_t", generation, json)
                .value();
        // plant() goes past put_manifest, so the version must be raised by hand. Without it a
        // provider's old tag would still match and its stale write would go through.
        ++cloud->version;
    }
    // Opens generation 1 only, the default of make() and plant(), and needs a manifest to be
    // stored already.
    std::string stored_manifest() {
        return cloud::open_manifest_envelope(subkeys().manifest_key, "vlt_t", 1, *cloud->manifest)
            .value();
    }
    // at() throws while no sequence is pinned, so call this only after a manifest write or a pin
    // written by the test.
    std::string seq() { return secrets.entries().at("cloud:pins:manifest_seq:vlt_t:1"); }
};

// seq_member is raw JSON and brings its own leading comma, as in ,"seq":5. Left empty, it gives a
// manifest without a sequence.
std::string manifest_with(std::string_view hash, std::string_view seq_member = "") {
    return std::string(R"({"version":1,"resources":{"n1":{"hash":")") + std::string(hash) +
           R"(","deleted":false}},"folders":[])" + std::string(seq_member) + "}";
}

TEST(EncryptedProvider, BlobsTravelSealedUnderKeyedNamesAndAreHashChecked) {
    Fixture f;
    auto p = f.make();
    const std::string data = "# Note\n";
    const std::string hash = cloud::blob_content_hash(data);
    ASSERT_TRUE(p.put_blob(hash, data).wait());
    ASSERT_EQ(f.cloud->blobs.size(), 1u);
    const auto& [name, sealed] = *f.cloud->blobs.begin();
    EXPECT_EQ(name, p.remote_name(hash));
    EXPECT_NE(name, hash);
    EXPECT_EQ(sealed.find("Note"), std::string::npos);
    EXPECT_EQ(p.get_object(hash).wait().value(), data);

    // The count is taken before the bad upload to show that the hash is compared before anything
    // is sent.
    const int before = f.cloud->requests;
    auto wrong = p.put_blob(std::string(64, '0'), data).wait();
    EXPECT_EQ(wrong.error(), (CoreError{ErrorKind::Sync,
                                        "sync: blob upload hash mismatch (expected " +
                                            std::string(64, '0') + ", got " + hash + ")",
                                        0}));
    EXPECT_EQ(f.cloud->requests, before);  // nothing sent

    // A blob stored under another hash's name does not pass as that note.
    const std::string other = cloud::blob_content_hash("other");
    // This envelope is sealed correctly for its name, so it decrypts. Only the hash of the opened
    // text, compared with the hash asked for, reveals the swap.
    f.cloud->blobs[p.remote_name(other)] =
        cloud::seal_blob_envelope(subkeys().blob_key, p.remote_name(other), data).value();
    EXPECT_EQ(p.get_object(other).wait().error().detail,
              "Downloaded blob hash mismatch: expected " + other + ", got " + hash);
    // Moving an envelope to another name breaks its associated data.
    f.cloud->blobs[p.remote_name(other)] = sealed;
    EXPECT_EQ(p.get_object(other).wait().error().detail,
              "Failed to decrypt blob " + p.remote_name(other));

    ASSERT_TRUE(p.blobs_exist({hash, other}).wait());
    EXPECT_EQ(*f.cloud->asked,
              (std::vector<std::string>{p.remote_name(hash), p.remote_name(other)}));
    const int now = f.cloud->requests;
    ASSERT_TRUE(p.blobs_exist({}).wait());
    EXPECT_EQ(f.cloud->requests, now);
    EXPECT_FALSE(p.storage_usage().wait().value());  // quota 0: no figures
}

TEST(EncryptedProvider, ManifestSequenceGrowsAndRefusesRollBack) {
    Fixture f;
    {
        auto p = f.make();
        // With no manifest stored, listing gives an empty result and not an error, while fetching
        // the manifest itself fails.
        EXPECT_TRUE(p.list_objects({}).wait()->empty());
        EXPECT_EQ(p.get_object(kManifestObject).wait().error().detail,
                  "Manifest not found on remote");
        // A fresh install accepts a manifest without `seq`.
        f.plant(manifest_with("h"));
        // This read also gives the provider the tag it needs: the planted manifest exists, so a
        // write without a read would count as a create and fail.
        ASSERT_TRUE(p.get_object(kManifestObject).wait());
        ASSERT_TRUE(
            p.put_manifest(
                 R"({"version":1,"resources":{},"folders":[],"zeta":1,"alpha":{"b":1,"a":2}})")
                .wait());
        // Members come out sorted at every level, whatever order the caller used, and seq is
        // added: nothing was pinned and the manifest had none, so the first value is 1.
        EXPECT_EQ(
            f.stored_manifest(),
            R"({"alpha":{"a":2,"b":1},"folders":[],"resources":{},"seq":1,"version":1,"zeta":1})");
        EXPECT_EQ(f.seq(), "1");
        EXPECT_EQ(p.list_objects({}).wait().value(),
                  (std::vector<RemoteEntry>{{"manifest", std::nullopt}}));
    }
    // Lifts the pin from 1 to 5, as if this install had already seen sequence 5.
    ASSERT_TRUE(f.secrets.write(cloud::kPinsKind, "manifest_seq:vlt_t:1", "5"));
    struct Case {
        const char* seq_member;
        bool accepted;
    };
    // Against a pin of 5, an equal or higher sequence passes; a lower, negative or missing one is
    // a rollback. The 6 has to come last, because accepting it moves the pin to 6 and would turn
    // the 5 into a rollback.
    for (const Case& c : {Case{R"(,"seq":5)", true}, Case{R"(,"seq":4)", false}, Case{"", false},
                          Case{R"(,"seq":-3)", false}, Case{R"(,"seq":6)", true}}) {
        f.plant(manifest_with("h", c.seq_member));
        // A new provider for each case, so the limit can only come from the credential store.
        auto p = f.make();
        auto r = p.get_object(kManifestObject).wait();
        EXPECT_EQ(r.has_value(), c.accepted) << c.seq_member;
        if (!c.accepted) {
            EXPECT_EQ(r.error().kind, ErrorKind::ManifestRollback);
            EXPECT_EQ(f.seq(), "5");
        }
    }
    EXPECT_EQ(f.seq(), "6");
    EXPECT_EQ(f.make(2).read_manifest_seq(), 0u);  // each generation counts on its own

    // The written seq is one above the larger of the highest seen and the manifest's own.
    for (auto [own, expected] :
         {std::pair{R"(,"seq":9)", 10}, std::pair{R"(,"seq":3)", 11}, std::pair{"", 12}}) {
        // Each round builds on the pin left by the one before. It starts at 6, so 9 gives max(6,
        // 9) + 1 = 10, then 3 gives max(10, 3) + 1 = 11, and no sequence gives 11 + 1 = 12.
        auto p = f.make();
        ASSERT_TRUE(p.get_object(kManifestObject).wait());
        ASSERT_TRUE(p.put_manifest(manifest_with("h", own)).wait());
        EXPECT_EQ(json::parse(f.stored_manifest())->find("seq")->get<std::uint64_t>()[0],
                  static_cast<std::uint64_t>(expected));
    }
}

TEST(EncryptedProvider, ManifestWriteIsConditionalOnWhatWasRead) {
    Fixture f;
    auto p = f.make();
    ASSERT_TRUE(p.put_manifest(manifest_with("a")).wait());  // created: nothing there before
    // This provider never reads the manifest, so its later write is a create and fails because one
    // is already there.
    auto stale = f.make();
    f.plant(manifest_with("b", R"(,"seq":1)"));  // another device wrote meanwhile
    EXPECT_EQ(p.put_manifest(manifest_with("c")).wait().error().kind,
              ErrorKind::PreconditionFailed);
    EXPECT_EQ(f.seq(), "1");  // unchanged by the failed write
    EXPECT_EQ(stale.put_manifest(manifest_with("c")).wait().error().kind,
              ErrorKind::PreconditionFailed);
    // The planted sequence 1 equals the pin, so the read is accepted and its tag becomes the base
    // that lets the next write through.
    ASSERT_TRUE(p.get_object(kManifestObject).wait());
    ASSERT_TRUE(p.put_manifest(manifest_with("c")).wait());
    ASSERT_TRUE(p.put_manifest(manifest_with("d")).wait());  // its own write is the new base
}

TEST(EncryptedProvider, CleanUpSeesOnlyUnreferencedBlobsAfterAManifestRead) {
    Fixture f;
    auto p = f.make();
    const int before = f.cloud->requests;
    // Before a manifest is read nothing is known to be in use, so the list is empty without a
    // request and deletion is refused.
    EXPECT_TRUE(p.list_blobs().wait()->empty());
    EXPECT_EQ(f.cloud->requests, before);
    EXPECT_EQ(p.delete_blob(std::string(64, 'a')).wait().error().detail,
              "Cannot clean up before the manifest has been read");

    // Three cases: live is used by a present note, gone only by a deleted one, and the orphan by
    // none.
    const std::string live = cloud::blob_content_hash("live"),
                      gone = cloud::blob_content_hash("gone");
    for (const auto& h : {live, gone, cloud::blob_content_hash("orphan")})
        f.cloud->blobs[p.remote_name(h)] = "sealed";
    // A name not of the provider's own form must never be offered for deletion.
    f.cloud->blobs["../not-ours"] = "x";
    // A text that does not read as a manifest names nothing to keep, so nothing is offered.
    f.plant(R"({"version":1,"folders":[],"resources":{"a":{"hash":")" + live + R"("}}})");
    ASSERT_TRUE(p.get_object(kManifestObject).wait());
    EXPECT_TRUE(p.list_blobs().wait()->empty());

    const auto resource = [](std::string_view id, std::string_view hash, bool deleted) {
        return "\"" + std::string(id) + R"(":{"id":")" + std::string(id) +
               R"(","kind":"note","path":")" + std::string(id) + R"(.md","hash":")" +
               std::string(hash) + R"(","rev":{"c":1,"d":"x"},"deleted":)" +
               (deleted ? "true" : "false") + "}";
    };
    f.plant(R"({"seq":1,"version":1,"folders":[],"resources":{)" + resource("a", live, false) +
            "," + resource("b", gone, true) + "}}");
    ASSERT_TRUE(p.get_object(kManifestObject).wait());
    // Only the orphan is left: the hash in a deleted record still protects its blob.
    const auto listed = p.list_blobs().wait().value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, p.remote_name(cloud::blob_content_hash("orphan")));
    EXPECT_EQ(listed[0].modified_ms, 1'700'000'000'000);
    // Goes through under the tag of the manifest just read. The next plant() changes that tag, so
    // the same provider's second deletion fails.
    ASSERT_TRUE(p.delete_blob(listed[0].name).wait());
    f.plant(manifest_with(live));
    EXPECT_EQ(p.delete_blob(p.remote_name(gone)).wait().error().kind,
              ErrorKind::PreconditionFailed);
}

}  // namespace
}  // namespace korvane::sync
