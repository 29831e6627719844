// Two vaults syncing through the fake Google Drive, with the provider built as the program
// builds it: settings from the config folder, the refresh token from the credential store.
#include <gtest/gtest.h>

#include <set>

#include "markdown/markdown_meta.hpp"
#include "os/credentials.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "sync/gdrive/gdrive_fixture.hpp"
#include "sync/target.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

// Drops the front matter and then the leading newlines, so a synced copy can be compared with the
// bare text that was written on the other device. The result is copied into a string because b is
// only a view. An empty body ends the loop at once and gives an empty string.
std::string body_of(const fs::path& file) {
    const std::string text = read_file(file);
    std::string_view b = split_front_matter(text).body;
    while (b.starts_with('\n')) b.remove_prefix(1);
    return std::string(b);
}

class GdrivePass : public testing::GdriveFake {};

TEST_F(GdrivePass, TwoVaultsSyncThroughGoogleDrive) {
    TempFolder config_home;
    // Points the config folder at a temporary one. It has to happen before the first
    // build_provider, which takes its settings from there.
    ScopedEnv xdg("XDG_CONFIG_HOME", config_home.path().string());
    fs::create_directories(config_home / "com.korvane.app");
    const std::string base = drive.base_url();
    // All five service addresses lead to the fake's base address, so consent, token, API, upload
    // and user-info requests stay on this machine.
    write_file(config_home / "com.korvane.app" / "google-drive.json",
               "{\"clientId\":\"" + std::string(korvane::testing::FakeGoogleDrive::kClientId) +
                   "\",\"clientSecret\":\"" + korvane::testing::FakeGoogleDrive::kClientSecret +
                   "\",\"authUrl\":\"" + base + "\",\"tokenUrl\":\"" + base + "\",\"apiUrl\":\"" +
                   base + "\",\"uploadUrl\":\"" + base + "\",\"userinfoUrl\":\"" + base + "\"}");
    auto backend = std::make_shared<os::MemorySecretBackend>();
    os::set_credential_backend_for_testing(backend);
    ASSERT_TRUE(os::credential_write(os::CredentialKind::Google, "a@example.com", "rt-1"));

    Runtime rt;
    testing::Device a, b;
    a.id = "aaaaaaaa-device";
    b.id = "bbbbbbbb-device";
    const SyncTarget target = GoogleDriveTarget{"a@example.com"};
    // Each pass builds its provider anew from the target, as a new run of the program would. TRY
    // hands a failed build back as the pass's own error.
    auto sync = [&](testing::Device& device) -> Result<SyncReport> {
        auto provider = TRY(build_provider(target));
        return device.sync(rt, *provider);
    };
    write_file(a.vault / "one.md", "first");
    fs::create_directories(a.vault / "dir");
    write_file(a.vault / "dir/two.md", "second");

    auto up = sync(a);
    ASSERT_TRUE(up) << up.error().detail;
    EXPECT_EQ(up->uploaded, 2u);
    auto down = sync(b);
    ASSERT_TRUE(down) << down.error().detail;
    // b starts with an empty vault, so it fetches both notes that a uploaded.
    EXPECT_EQ(down->downloaded, 2u);
    EXPECT_EQ(body_of(b.vault / "dir/two.md"), "second");

    // Appends to the whole file and not to body_of, so front matter that the first pass may have
    // added is kept.
    write_file(b.vault / "one.md", read_file(b.vault / "one.md") + "\nedited");
    drive.expire_access_tokens();  // a new pass builds a new provider: a new token anyway
    ASSERT_TRUE(sync(b));
    auto back = sync(a);
    ASSERT_TRUE(back) << back.error().detail;
    // Only one.md changed on b; a second download would mean that dir/two.md was fetched again
    // without need.
    EXPECT_EQ(back->downloaded, 1u);
    EXPECT_NE(read_file(a.vault / "one.md").find("edited"), std::string::npos);
    // The three blobs are "first", "second" and the edited note, so the blob of the replaced text
    // is still there. Shard folders depend on the blob names and are counted from them: names
    // beginning ab, ab and cd give two folders and 1 + 1 + 1 + 3 + 2 = 8 entries in all.
    EXPECT_EQ(
        drive.files().size(), 1u /*Korvane*/ + 1 /*blobs*/ + 1 /*manifest*/ + 3 /*blobs*/ +
                                  [&] {  // one shard folder per distinct two-character prefix
                                      std::set<std::string> shards;
                                      for (const auto& f : drive.files())
                                          if (f.name.size() == 64)
                                              shards.insert(f.name.substr(0, 2));
                                      return shards.size();
                                  }());
    os::set_credential_backend_for_testing(nullptr);
}

}  // namespace
}  // namespace korvane::sync
