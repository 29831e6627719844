/*
 * Checks where the secret of a sync target is kept, when it counts as present and what forgetting
 * it removes. Every test gets its own in-memory store, which the fixture installs as the
 * credential backend before the test body runs. The bodies change credentials through the target
 * functions, then read the store's entry names or make the store fail, to see what was really
 * touched.
 */
#include "sync/target_credentials.hpp"

#include <gtest/gtest.h>

#include "os/credentials.hpp"

namespace korvane::sync {
namespace {

class TargetCredentials : public ::testing::Test {
  protected:
    void SetUp() override { os::set_credential_backend_for_testing(store_); }
    void TearDown() override { os::set_credential_backend_for_testing(nullptr); }
    std::shared_ptr<os::MemorySecretBackend> store_ = std::make_shared<os::MemorySecretBackend>();
};

TEST_F(TargetCredentials, EachTargetKeepsItsSecretUnderItsOwnEntry) {
    struct Case {
        SyncTarget target;
        std::string entry;
    };
    for (const Case& c : std::vector<Case>{
             {WebdavTarget{"HTTPS://Dav.Example//notes/", "me"},
              "webdav:https://dav.example/notes"},
             {GoogleDriveTarget{"a@example.com"}, "google:a@example.com"},
             {DropboxTarget{"b@example.com"}, "dropbox:b@example.com"},
         }) {
        ASSERT_TRUE(set_credential(c.target, "secret"));
        EXPECT_EQ(store_->entries(), std::vector<std::string>{c.entry});
        EXPECT_TRUE(has_credential(c.target).value());
        ASSERT_TRUE(forget_credential(c.target));
        EXPECT_FALSE(has_credential(c.target).value());
        EXPECT_TRUE(store_->entries().empty());
    }
    // Addresses that differ only in case of scheme and host and a trailing "/" share one.
    ASSERT_TRUE(set_credential(WebdavTarget{"https://dav.example/notes", "me"}, "pw"));
    // The password was stored for "me" and is found for "other", since the entry names the address
    // alone. The path keeps its case, so "/Notes" below is a different entry.
    EXPECT_TRUE(has_credential(WebdavTarget{"HTTPS://DAV.EXAMPLE/notes/", "other"}).value());
    EXPECT_FALSE(has_credential(WebdavTarget{"https://dav.example/Notes", "me"}).value());
}

TEST_F(TargetCredentials, LocalFoldersAndTheCloudAreHandledApart) {
    const SyncTarget local = LocalFolderTarget{"/mnt/usb"};
    const SyncTarget cloud = KorvaneCloudTarget{"c@example.com", "v1"};
    EXPECT_EQ(set_credential(local, "x").error(),
              (CoreError{ErrorKind::Sync, "A local folder needs no password.", 0}));
    EXPECT_EQ(
        set_credential(cloud, "x").error(),
        (CoreError{ErrorKind::Validation, "Korvane Cloud credentials cannot be set directly", 0}));
    EXPECT_EQ(target_credential_id(local), std::nullopt);
    EXPECT_EQ(target_credential_id(cloud), "c@example.com");

    // The failure has to be cleared again before the writes further down, which must succeed.
    store_->fail_with(os::SecretBackend::Failure{os::SecretBackend::Failure::Stage::Open, "down"});
    EXPECT_TRUE(has_credential(local).value());  // never asks the store
    EXPECT_TRUE(forget_credential(local));
    EXPECT_TRUE(forget_credential(cloud));  // failures of the vault keys are ignored
    store_->fail_with(std::nullopt);

    EXPECT_FALSE(has_credential(cloud).value());
    ASSERT_TRUE(os::credential_write(os::CredentialKind::CloudRefresh, "", "refresh"));
    // Vault keys are named by vault id and a number. Forgetting the target for "v1" removes both
    // "v1:1" and "v1:10", but leaves the key of "v2" and the refresh token.
    ASSERT_TRUE(os::credential_write(os::CredentialKind::CloudVaultKey, "v1:1", "k1"));
    ASSERT_TRUE(os::credential_write(os::CredentialKind::CloudVaultKey, "v1:10", "k10"));
    ASSERT_TRUE(os::credential_write(os::CredentialKind::CloudVaultKey, "v2:1", "other"));
    EXPECT_TRUE(has_credential(cloud).value());
    ASSERT_TRUE(forget_credential(cloud));
    EXPECT_EQ(store_->entries(), (std::vector<std::string>{"cloud:refresh", "cloud:vault:v2:1"}));
}

TEST_F(TargetCredentials, HasLooksAtTheValuesOwnEntryOnly) {
    const SyncTarget target = DropboxTarget{"b@example.com"};
    ASSERT_TRUE(set_credential(target, std::string(1500, 't')));
    // The value is long so that it spills into part entries. With a part gone the answer is still
    // true, because presence is judged by the main entry and the parts are not checked.
    ASSERT_TRUE(os::os_secret_delete(os::CredentialKind::Dropbox, "b@example.com#part1"));
    EXPECT_TRUE(has_credential(target).value());

    store_->fail_with(
        os::SecretBackend::Failure{os::SecretBackend::Failure::Stage::Operation, "locked"});
    // A store that cannot be read must give an error and not "false", or a locked keyring would
    // look like a missing password.
    auto failed = has_credential(target);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().detail, "Could not read the system keyring: locked");
}

}  // namespace
}  // namespace korvane::sync
