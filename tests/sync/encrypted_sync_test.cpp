// Two devices syncing real vault folders through the encrypted provider and the stand-in cloud
// service, over HTTP: the service only ever holds sealed bytes under keyed names.
#include <gtest/gtest.h>

#include "cloud/envelope.hpp"
#include "cloud/session.hpp"
#include "fakes/cloud_server.hpp"
#include "markdown/markdown_meta.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/encrypted/encrypted_provider.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::FakeCloud;
using korvane::testing::read_file;
using korvane::testing::TempFolder;

// Sealed into each manifest along with the generation, so stored_seq and both devices have to use
// the same id.
constexpr std::string_view kVaultId = "vault-1";

// Both devices derive their subkeys from this one key, which is what lets each open what the other
// sealed.
cloud::Key32 vault_key() {
    cloud::Key32 key;
    key.bytes.fill(0x5a);
    return key;
}

// Compares only the text below any front matter, without leading newlines, so the tests hold
// whether or not a synced file carries front matter.
std::string body_of(const fs::path& path) {
    const std::string text = read_file(path);
    std::string_view body = split_front_matter(text).body;
    while (body.starts_with('\n')) body.remove_prefix(1);
    return std::string(body);
}

// Each device has its own folder, client and credential store, so the highest manifest sequence it
// has seen is its own too. The rollback test depends on that.
struct Device {
    TempFolder vault;
    std::string id;
    cloud::MemoryCredentialStore secrets;
    cloud::ApiClient client;

    Device(FakeCloud& cloud, std::string device_id, std::string refresh)
        : id(std::move(device_id)) {
        // The switch is global, so it is on only while the client is built for the fake service's
        // address and goes off again at once.
        cloud::set_cloud_e2e_build(true);
        client = cloud::build_api_client(cloud.base_url()).value();
        cloud::set_cloud_e2e_build(false);
        // The fake must know the refresh token before it is exchanged. The access token from that
        // exchange is then published to the client, ready for the first pass.
        cloud.add_refresh_token(refresh);
        const auto pair = cloud::api_refresh(client, cloud::SecretString(refresh)).value();
        cloud::session_publish_token(client, cloud::SecretString(pair.access));
    }

    Result<SyncReport> sync(Runtime& rt) {
        // A new provider for each pass, so what a device remembers between passes has to come from
        // its credential store or its folder. The options take a bare pointer, so this local must
        // live until run_sync_pass returns.
        auto provider = new_encrypted_provider(client, secrets, std::string(kVaultId), 1,
                                               cloud::derive_vault_subkeys(vault_key()));
        SyncPassOptions o;
        o.vault_root = vault.path();
        o.provider = provider.get();
        o.device_id = id;
        o.target_key = "cloud";
        // Stays inside the vault and keeps only the file name: dir/two.md would become
        // .trash/two.md.
        o.trash.move_to_trash = [](const fs::path& root, std::string_view rel) -> Status {
            fs::create_directories(root / ".trash");
            fs::rename(root / rel, root / ".trash" / fs::path(rel).filename());
            return {};
        };
        return run_sync_pass(rt, o);
    }
};

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

// Opens the manifest the way a device would, with the same key, id and generation. Call it only
// once a manifest has been stored.
std::uint64_t stored_seq(const FakeCloud& cloud) {
    const auto keys = cloud::derive_vault_subkeys(vault_key());
    const std::string text =
        cloud::open_manifest_envelope(keys.manifest_key, kVaultId, 1, *cloud.manifest()).value();
    return *json::parse(text)->find("seq")->get<std::uint64_t>();
}

class EncryptedSync : public ::testing::Test {
  protected:
    // Order matters: both devices call into the cloud while they are constructed, so it must be
    // declared before them.
    Runtime rt;
    FakeCloud cloud;
    Device a{cloud, "aaaaaaaa-device", "ra"};
    Device b{cloud, "bbbbbbbb-device", "rb"};
};

TEST_F(EncryptedSync, NotesTravelSealedAndTheServiceSeesNoText) {
    put(a.vault / "secret plan.md", "the launch code is swordfish");
    put(a.vault / "dir/two.md", "second");
    const SyncReport first = a.sync(rt).value();
    EXPECT_EQ(first.uploaded, 2u);

    // Neither text, names nor content hashes reach the service.
    const auto blobs = cloud.blobs();
    ASSERT_EQ(blobs.size(), 2u);
    const std::string plan_hash = cloud::blob_content_hash("the launch code is swordfish");
    for (const auto& [name, bytes] : blobs) {
        EXPECT_TRUE(cloud::is_remote_blob_name(name));
        EXPECT_NE(name, plan_hash);
        EXPECT_EQ(bytes.find("swordfish"), std::string::npos);
    }
    // c_str() keeps all three elements const char*; a std::string among the literals would leave
    // the list without a single type to deduce.
    for (const std::string needle : {"secret plan", "swordfish", plan_hash.c_str()})
        EXPECT_EQ(cloud.manifest()->find(needle), std::string::npos) << needle;
    EXPECT_EQ(stored_seq(cloud), 1u);

    const SyncReport got = b.sync(rt).value();
    EXPECT_EQ(got.downloaded, 2u);
    EXPECT_EQ(body_of(b.vault / "secret plan.md"), "the launch code is swordfish");
    EXPECT_EQ(body_of(b.vault / "dir/two.md"), "second");

    // A pass with nothing to do writes nothing to the service.
    cloud.clear_requests();
    const SyncReport idle = b.sync(rt).value();
    EXPECT_EQ(idle.uploaded + idle.downloaded + idle.deleted, 0u);
    // Only PUT is ruled out, since an idle pass may still read to find out that nothing changed.
    for (const auto& request : cloud.requests()) EXPECT_NE(request.method, "PUT") << request.path;

    // An edit travels back, and the sequence grows with every write.
    const std::string two = read_file(b.vault / "dir/two.md");
    // Swaps the last six bytes, "second", for "edited" and leaves whatever stands before them,
    // such as front matter, as the first sync wrote it.
    put(b.vault / "dir/two.md", two.substr(0, two.size() - 6) + "edited");
    ASSERT_TRUE(b.sync(rt));
    ASSERT_TRUE(a.sync(rt));
    EXPECT_EQ(body_of(a.vault / "dir/two.md"), "edited");
    EXPECT_GT(stored_seq(cloud), 1u);
}

TEST_F(EncryptedSync, ANoteThatIsNotUtf8IsHeldBackAndKept) {
    put(a.vault / "good.md", "fine");
    // A lone 0xE9 is a Latin-1 letter, but in UTF-8 it starts a three-byte sequence that never
    // comes, so the text is invalid.
    put(a.vault / "latin1.md", "caf\xe9");
    const SyncReport first = a.sync(rt).value();
    EXPECT_EQ(first.uploaded, 1u);
    // The bad note is reported as skipped and does not fail the pass, so good.md still goes up.
    EXPECT_EQ(first.skipped, std::vector<std::string>{"latin1.md"});
    EXPECT_EQ(read_file(a.vault / "latin1.md"), "caf\xe9");
    ASSERT_TRUE(b.sync(rt));
    EXPECT_TRUE(fs::exists(b.vault / "good.md"));
    EXPECT_FALSE(fs::exists(b.vault / "latin1.md"));
}

TEST_F(EncryptedSync, AWriteThatLostTheRaceChangesNothingAndTheNextPassSucceeds) {
    put(a.vault / "a.md", "from a");
    ASSERT_TRUE(a.sync(rt));
    put(b.vault / "b.md", "from b");
    // Answers b's next manifest write with 412, as if another device had written just before it.
    cloud.fail_next({"PUT", "vault/manifest", 412,
                     R"({"error":{"code":"PRECONDITION_FAILED","message":"The manifest changed"}})",
                     std::nullopt});
    const auto lost = b.sync(rt);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, ErrorKind::PreconditionFailed);
    EXPECT_EQ(stored_seq(cloud), 1u);
    ASSERT_TRUE(b.sync(rt));
    ASSERT_TRUE(a.sync(rt));
    EXPECT_EQ(body_of(a.vault / "b.md"), "from b");
    EXPECT_EQ(body_of(b.vault / "a.md"), "from a");
    // The failed write used up no sequence number: a wrote 1 and b's second try wrote 2. Device
    // a's last pass only fetched, or this would be 3.
    EXPECT_EQ(stored_seq(cloud), 2u);
}

TEST_F(EncryptedSync, AnOlderManifestPutBackByTheServiceIsRefused) {
    put(a.vault / "n.md", "one");
    ASSERT_TRUE(a.sync(rt));
    // This copy carries sequence 1. The next pass writes and pins 2, so putting the copy back
    // shows device a a lower number than it has seen.
    const std::string old_manifest = *cloud.manifest();
    put(a.vault / "n.md", read_file(a.vault / "n.md") + " two");
    ASSERT_TRUE(a.sync(rt));

    cloud.set_manifest_raw(old_manifest);
    const auto r = a.sync(rt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::ManifestRollback);
    // A device that never saw the newer one takes the old manifest as it is.
    EXPECT_TRUE(b.sync(rt));
}

TEST_F(EncryptedSync, AManifestOfAnotherKeyOrVaultDoesNotOpen) {
    put(a.vault / "n.md", "one");
    ASSERT_TRUE(a.sync(rt));
    // The sealed manifest of another vault id, copied in by a broken or hostile service.
    const auto keys = cloud::derive_vault_subkeys(vault_key());
    // Key and generation are the right ones and only the vault id differs, so the failure shows
    // that the id is bound into the envelope.
    cloud.set_manifest_raw(cloud::seal_manifest_envelope(keys.manifest_key, "vault-2", 1,
                                                         R"({"resources":{},"version":1})")
                               .value());
    const auto r = b.sync(rt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::DecryptFailed);
    EXPECT_EQ(r.error().detail, "Failed to decrypt manifest body");
    // The pass stops at the manifest, before any note reaches the folder.
    EXPECT_FALSE(fs::exists(b.vault / "n.md"));
}

}  // namespace
}  // namespace korvane::sync
