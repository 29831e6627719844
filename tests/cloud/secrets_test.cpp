/*
 * Covers what is kept in the credential store for a cloud account: the pinned fingerprints, the
 * refresh token, the vault keys with their index, and clearing them on sign-out. Most tests run on
 * an in-memory store whose entries can be listed and which can be told to fail; the last one puts
 * the system store on a fake keyring. The tests set strict treatment of pins, where unreadable
 * data is an error, against the vault key index, which is simply rebuilt. Entries appear as the
 * kind, followed by a colon and the id when there is one.
 */
#include "cloud/secrets.hpp"

#include <gtest/gtest.h>

#include "cloud/encoding.hpp"
#include "config/config.hpp"
#include "os/credentials.hpp"
#include "support/temp_folder.hpp"

namespace korvane::cloud {
namespace {

const CoreError kUnreadable{ErrorKind::KeyChanged,
                            "Trusted safety numbers could not be read. Verify them again.", 0};

TEST(CloudPins, ReadingSettingAndRemoving) {
    MemoryCredentialStore store;
    EXPECT_TRUE(read_pins(store)->empty());
    for (const char* empty : {"{}", "  \n"}) {
        ASSERT_TRUE(store.write(kPinsKind, "", empty));
        EXPECT_TRUE(read_pins(store)->empty()) << empty;
    }
    // A list, a value that is not a string, text after the object and plain non-JSON all end in
    // the same error. set_pin reports it too instead of starting over with an empty set, which
    // would quietly forget whom the user had verified.
    for (const char* bad : {"[]", R"({"owner":5})", R"({"a":"b"} x)", "nope"}) {
        ASSERT_TRUE(store.write(kPinsKind, "", bad));
        EXPECT_EQ(read_pins(store).error(), kUnreadable) << bad;
        EXPECT_EQ(set_pin(store, "owner", "X").error(), kUnreadable);
    }
    ASSERT_TRUE(store.remove(kPinsKind, ""));
    EXPECT_TRUE(remove_pin(store, "gone"));
    EXPECT_TRUE(store.entries().empty());  // nothing written for an absent entry
    ASSERT_TRUE(set_pin(store, "owner", "AAAAA"));
    EXPECT_EQ(get_pin(store, "owner").value(), "AAAAA");
    // Names are matched with their letter case.
    EXPECT_FALSE(get_pin(store, "Owner").value());
    ASSERT_TRUE(remove_pin(store, "missing"));
    EXPECT_EQ(store.entries().at("cloud:pins"), R"({"owner":"AAAAA"})");

    // Over 1 KiB: refused, the previous pins stay.
    auto big = set_pin(store, "member", std::string(1100, 'F'));
    // The value alone is 1100 characters, so the JSON text is over 1024 bytes. The limit applies
    // to the whole pin set, since all pins share one entry.
    EXPECT_EQ(big.error(),
              (CoreError{ErrorKind::Validation, "Cloud secret exceeds 1 KiB limit", 0}));
    EXPECT_EQ(store.entries().at("cloud:pins"), R"({"owner":"AAAAA"})");
    store.fail_with("keyring locked");
    EXPECT_EQ(get_pin(store, "owner").error().detail, "keyring locked");
}

// The _account entry says whose pins these are. The same account keeps them, another account
// starts with none, and pins without the entry are taken over by the account that binds them.
TEST(CloudPins, BindingToTheAccount) {
    const Pins a{{"_account", "A"}, {"m1", "F1"}};
    EXPECT_EQ(bind_pins_to_account(a, "A"), a);
    EXPECT_EQ(bind_pins_to_account(a, "B"), (Pins{{"_account", "B"}}));
    EXPECT_EQ(bind_pins_to_account(Pins{{"m1", "F1"}}, "B"),
              (Pins{{"_account", "B"}, {"m1", "F1"}}));
    EXPECT_EQ(bind_pins_to_account({}, "B"), (Pins{{"_account", "B"}}));
}

TEST(CloudPins, MemberPinChecks) {
    const KeyPair member = new_key_pair(), other = new_key_pair();
    const std::string hex = hex_lower(member.public_key);
    const std::string fp = key_fingerprint(member.public_key);
    // Lowercase with each space turned into two spaces and a line break, like a fingerprint pasted
    // from a message.
    std::string sloppy;
    for (char c : fp)
        sloppy +=
            c == ' ' ? std::string("  \n") : std::string(1, static_cast<char>(std::tolower(c)));
    EXPECT_EQ(check_member_pin(hex, fp, std::nullopt).value(), member.public_key);
    EXPECT_EQ(check_member_pin(base64url_encode(member.public_key), sloppy, std::nullopt).value(),
              member.public_key);
    // Picks a digit that is certain to differ, whatever random key was drawn.
    std::string off = fp;
    off[0] = off[0] == '0' ? '1' : '0';
    EXPECT_EQ(
        check_member_pin(hex, off, std::nullopt).error(),
        (CoreError{ErrorKind::KeyChanged, "The member's key is not the one you verified.", 0}));
    EXPECT_EQ(check_member_pin(hex, "", std::nullopt).error().kind, ErrorKind::KeyChanged);
    const std::string pinned = key_fingerprint(other.public_key);
    // The fingerprint given by the user matches the key here, but the earlier pin does not, so a
    // match does not override a pin.
    EXPECT_EQ(
        check_member_pin(hex, fp, pinned).error(),
        (CoreError{ErrorKind::KeyChanged,
                   "Member public key changed from previously pinned " + pinned + " to " + fp, 0}));
    // The fingerprint passed in these two cases belongs to neither key, yet the key itself is
    // reported, so the key is checked before any fingerprint is compared.
    EXPECT_EQ(check_member_pin(std::string(62, 'a'), fp, std::nullopt).error().detail,
              "Invalid member pk length");
    EXPECT_EQ(check_member_pin(std::string(64, '0'), fp, std::nullopt).error().detail,
              "Invalid non-contributory public key");
}

TEST(CloudSecrets, StoreLimitAndVaultKeysIndex) {
    MemoryCredentialStore store;
    EXPECT_TRUE(store_cloud_secret(store, kRefreshKind, "", std::string(1024, 'r')));
    EXPECT_EQ(store_cloud_secret(store, kRefreshKind, "", std::string(1025, 'r')).error().detail,
              "Cloud secret exceeds 1 KiB limit");
    // The refused write of 1025 bytes left the earlier value in place.
    EXPECT_EQ(store.entries().at("cloud:refresh").size(), 1024u);

    ASSERT_TRUE(add_to_vault_keys_index(store, "vlt_a:1"));
    ASSERT_TRUE(add_to_vault_keys_index(store, "vlt_a:1"));
    ASSERT_TRUE(add_to_vault_keys_index(store, "vlt_a:2"));
    EXPECT_EQ(store.entries().at("cloud:pins:vault_keys_index"), R"(["vlt_a:1","vlt_a:2"])");
    // An unreadable index is replaced by a new one holding just the added id, so the ids listed
    // before are gone from it.
    ASSERT_TRUE(store.write(kPinsKind, kVaultKeysIndexId, "{broken"));
    ASSERT_TRUE(add_to_vault_keys_index(store, "vlt_b:1"));
    EXPECT_EQ(store.entries().at("cloud:pins:vault_keys_index"), R"(["vlt_b:1"])");
    store.fail_with("locked");
    EXPECT_FALSE(add_to_vault_keys_index(store, "vlt_c:1"));
}

TEST(CloudSecrets, ClearingRemovesSecretsKeepsPinsAndOnlyTheCloudTarget) {
    testing::TempFolder dir;
    auto fill = [](MemoryCredentialStore& store) {
        // ASSERT_TRUE leaves only the lambda when it fails, and it compiles here because the
        // lambda returns nothing.
        ASSERT_TRUE(store.write(kRefreshKind, "", "r"));
        ASSERT_TRUE(store.write(kUserSkKind, "", "sk"));
        ASSERT_TRUE(store.write(kVaultKeyKind, "vlt_a:1", "k1"));
        ASSERT_TRUE(store.write(kVaultKeyKind, "vlt_cfg:7", "k7"));
        ASSERT_TRUE(store.write(kPinsKind, "", R"({"owner":"X"})"));
        ASSERT_TRUE(store.write(kPinsKind, "manifest_seq:vlt_a:1", "5"));
        ASSERT_TRUE(add_to_vault_keys_index(store, "vlt_a:1"));
    };

    AppConfig local = default_app_config();
    local.sync.target = LocalFolderTarget{"/tmp/x"};
    ASSERT_TRUE(save_config(dir.path(), local));
    MemoryCredentialStore store;
    fill(store);
    clear_cloud_secrets(store, dir.path());
    // The key for vlt_cfg:7 stays because neither the index nor the saved config names that vault.
    // The index itself is gone, while the pins and the manifest sequence number remain.
    EXPECT_EQ(store.entries(),
              (std::map<std::string, std::string>{{"cloud:pins", R"({"owner":"X"})"},
                                                  {"cloud:pins:manifest_seq:vlt_a:1", "5"},
                                                  {"cloud:vault:vlt_cfg:7", "k7"}}));
    EXPECT_TRUE(load_config(dir.path())->config.sync.target.has_value());

    AppConfig cloud = default_app_config();
    cloud.sync.target = KorvaneCloudTarget{"a@b", "vlt_cfg"};
    ASSERT_TRUE(save_config(dir.path(), cloud));
    fill(store);
    clear_cloud_secrets(store, std::nullopt);  // the automatic sign-out keeps the target
    EXPECT_TRUE(load_config(dir.path())->config.sync.target.has_value());
    clear_cloud_secrets(store, dir.path());
    // The index never listed this key, but the saved target names its vault, so clearing with the
    // config folder takes the key and the target as well.
    EXPECT_FALSE(store.entries().contains("cloud:vault:vlt_cfg:7"));
    EXPECT_FALSE(load_config(dir.path())->config.sync.target.has_value());
    store.fail_with("down");
    clear_cloud_secrets(store, dir.path());  // never fails
}

}  // namespace
}  // namespace korvane::cloud

namespace korvane::cloud {
namespace {

TEST(CloudSecrets, SystemStoreKeepsTheEntriesInTheKeyringUnderTheirNames) {
    auto backend = std::make_shared<os::MemorySecretBackend>();
    // Replaces the keyring for the whole process, hence the reset to nullptr at the end. The test
    // keeps its own pointer to the backend to see the raw entry names.
    os::set_credential_backend_for_testing(backend);
    SystemCredentialStore store;
    ASSERT_TRUE(store_cloud_secret(store, kRefreshKind, "", "refresh-token"));
    ASSERT_TRUE(store.write(kPinsKind, "manifest_seq:v1:2", "7"));
    EXPECT_EQ(backend->entries(),
              (std::vector<std::string>{"cloud:pins:manifest_seq:v1:2", "cloud:refresh"}));
    EXPECT_EQ(store.read(kRefreshKind, "").value(), "refresh-token");
    // A missing entry is a successful read with no value, not an error; removing one twice
    // succeeds in the same way.
    EXPECT_EQ(store.read(kVaultKeyKind, "v1:2").value(), std::nullopt);
    ASSERT_TRUE(store.remove(kRefreshKind, ""));
    ASSERT_TRUE(store.remove(kRefreshKind, ""));
    EXPECT_EQ(store.read(kRefreshKind, "").value(), std::nullopt);
    // This store answers only for the cloud kinds and refuses another kind as invalid instead of
    // reporting it as missing.
    EXPECT_EQ(store.read("webdav", "x").error().kind, ErrorKind::Validation);
    os::set_credential_backend_for_testing(nullptr);
}

}  // namespace
}  // namespace korvane::cloud
