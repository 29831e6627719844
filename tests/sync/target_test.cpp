/*
 * Pins how a sync target is identified, compared, read from JSON, checked for user information and
 * turned into a provider. Two notions of sameness are kept apart: the identity ignores differences
 * in spelling and the WebDAV account, while equality compares the fields as written. Only the
 * provider test needs a credential store, and it installs one itself because there is no fixture
 * here.
 */
#include "sync/target.hpp"

#include <gtest/gtest.h>

#include "base/json/json.hpp"
#include "os/credentials.hpp"

namespace korvane::sync {
namespace {

TEST(TargetIdentity, NormalisesWhatNamesTheSameLocation) {
    struct Case {
        SyncTarget a;
        SyncTarget b;
        bool same;
    };
    // Folder paths are trimmed, backslashes become "/" and trailing slashes go, but case counts.
    // WebDAV addresses lose user information, query, fragment and doubled slashes, while a port
    // such as 8443 still tells two servers apart. Emails are trimmed and lower-cased; a vault id
    // is taken exactly, so "v1 " is not "v1". The kind counts too: one email on two services gives
    // two identities.
    const Case cases[] = {
        {LocalFolderTarget{"D:\\Vaults\\Notes\\"}, LocalFolderTarget{" D:/Vaults/Notes//"}, true},
        {LocalFolderTarget{"D:/Vaults/Notes"}, LocalFolderTarget{"d:/vaults/notes"}, false},
        {WebdavTarget{"HTTPS://User:pw@DAV.Example.com//a//b/?q=1#f", "x"},
         WebdavTarget{"https://dav.example.com/a/b", "y"}, true},
        {WebdavTarget{"https://dav.example.com:8443/a", "x"},
         WebdavTarget{"https://dav.example.com/a", "x"}, false},
        {GoogleDriveTarget{" Ann@Example.COM "}, GoogleDriveTarget{"ann@example.com"}, true},
        {KorvaneCloudTarget{"Ann@x.io", "v1"}, KorvaneCloudTarget{"ann@x.io", "v1"}, true},
        {KorvaneCloudTarget{"ann@x.io", "v1"}, KorvaneCloudTarget{"ann@x.io", "v1 "}, false},
        {GoogleDriveTarget{"a@x.io"}, DropboxTarget{"a@x.io"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_identity(c.a) == target_identity(c.b), c.same)
            << target_identity(c.a) << " " << target_identity(c.b);
    // Comparing two fresh identities cannot show that the way of deriving them has changed for
    // both; these fixed values can.
    EXPECT_EQ(target_identity(LocalFolderTarget{"D:\\Vaults\\Notes\\"}), "640ec7ee38fc6812");
    // Trimming leaves only slashes, and dropping those leaves nothing, so this path shares its
    // identity with the empty one.
    EXPECT_EQ(target_identity(LocalFolderTarget{" //\\ "}), "53feaf38ef2cbe29");
    EXPECT_EQ(target_identity(LocalFolderTarget{""}), "53feaf38ef2cbe29");
}

TEST(TargetEquality, ComparesFieldsExactlyWhileIdentitiesMayMatch) {
    const SyncTarget a = WebdavTarget{"https://dav.example.com", "ann"};
    const SyncTarget b = WebdavTarget{"https://dav.example.com", "bob"};
    // The account name makes these two unequal although both name the same location, so equality
    // and identity cannot stand in for each other.
    EXPECT_FALSE(sync_target_eq(a, b));
    EXPECT_EQ(target_identity(a), target_identity(b));
    EXPECT_FALSE(sync_target_eq(GoogleDriveTarget{"A@x.io"}, GoogleDriveTarget{"a@x.io"}));
    EXPECT_TRUE(sync_target_eq(a, a));
}

// One record, two names in reading errors: config.json's and the commands' arguments'.
TEST(TargetForms, CommandsAndTheConfigurationReadOneRecordUnderTheirOwnNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(["webdav","https://x"])", "struct variant {}::Webdav with 2 elements"},
        {R"(["korvaneCloud"])", "struct variant {}::KorvaneCloud with 2 elements"},
        {R"(5)", "internally tagged enum {}"},
    };
    for (const auto& [text, expectation] : cases) {
        const auto stored = json::read_text<SyncTarget>(text);
        const auto argument = json::read_text<TargetArg>(text);
        ASSERT_FALSE(stored) << text;
        ASSERT_FALSE(argument) << text;
        std::string stored_text(expectation);
        // Fills the placeholder with the name each reader goes by: for the input 5, "internally
        // tagged enum StoredSyncTarget" against "internally tagged enum SyncTarget". The words
        // before the name matter, since "SyncTarget" alone would also be found inside
        // "StoredSyncTarget".
        stored_text.replace(stored_text.find("{}"), 2, "StoredSyncTarget");
        std::string argument_text(expectation);
        argument_text.replace(argument_text.find("{}"), 2, "SyncTarget");
        EXPECT_NE(stored.error().text().find(stored_text), std::string::npos)
            << stored.error().text();
        EXPECT_NE(argument.error().text().find(argument_text), std::string::npos)
            << argument.error().text();
    }
    // The kind stands between the other fields, so reading must not depend on it coming first.
    const auto read = json::read_text<TargetArg>(R"({"vaultId":"v","kind":"korvaneCloud",)"
                                                 R"("accountEmail":"c@x.io"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, (SyncTarget{KorvaneCloudTarget{"c@x.io", "v"}}));
    // The argument wrapper adds nothing of its own to the JSON: it is written exactly like the
    // bare target.
    EXPECT_EQ(json::to_string(*read), json::to_string(read->value));
}

TEST(TargetAddress, FindsUserInformationOnlyInTheAuthority) {
    // An "@" counts only before the first "/", "?" or "#" that follows the scheme. The scheme
    // itself may be absent, and blanks around the address do not matter.
    const std::pair<std::string_view, bool> cases[] = {
        {"https://ann:pw@dav.example.com/", true},   {"  https://ann@dav.example.com  ", true},
        {"ann@dav.example.com/notes", true},         {"https://dav.example.com/~ann@home", false},
        {"https://dav.example.com?user=a@b", false}, {"https://dav.example.com#a@b", false},
        {"https://dav.example.com", false},
    };
    for (const auto& [address, has] : cases) EXPECT_EQ(url_has_user_info(address), has) << address;
}

TEST(BuildProvider, RefusesBlankFieldsAndKindsWithoutAProvider) {
    os::set_credential_backend_for_testing(std::make_shared<os::MemorySecretBackend>());
    // With several blank fields the first one is reported: the WebDAV case lacks address and
    // account and is told about the address. The last two cases have every field filled in; one
    // fails because the store is still empty, the other because its kind has no provider.
    const std::pair<SyncTarget, std::string_view> cases[] = {
        {LocalFolderTarget{"   "}, "Choose a folder to sync into."},
        {WebdavTarget{" ", " "}, "Enter the server address."},
        {WebdavTarget{"https://dav.example.com", ""}, "Enter the account name."},
        {GoogleDriveTarget{" "}, "Google Drive account email is missing."},
        {DropboxTarget{""}, "Dropbox account email is missing."},
        {GoogleDriveTarget{"a@x.io"},
         "No Google Drive credentials found for a@x.io. Please sign in again in Settings."},
        {KorvaneCloudTarget{"a@x.io", "v"},
         "Syncing with korvaneCloud is not available in this build."},
    };
    for (const auto& [target, message] : cases) {
        auto built = build_provider(target);
        ASSERT_FALSE(built) << message;
        EXPECT_EQ(built.error().kind, ErrorKind::Sync);
        EXPECT_EQ(built.error().detail, message);
    }
    // Blanks around or inside a folder path are accepted; the first case above is refused because
    // it holds nothing else.
    EXPECT_TRUE(build_provider(LocalFolderTarget{" /tmp/with blanks "}));
    os::set_credential_backend_for_testing(nullptr);
}

}  // namespace
}  // namespace korvane::sync
