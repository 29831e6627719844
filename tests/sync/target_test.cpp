#include "sync/target.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

TEST(TargetIdentity, NormalisesWhatNamesTheSameLocation) {
    struct Case {
        SyncTarget a;
        SyncTarget b;
        bool same;
    };
    const Case cases[] = {
        {StoredLocalFolder{"D:\\Vaults\\Notes\\"}, StoredLocalFolder{" D:/Vaults/Notes//"}, true},
        {StoredLocalFolder{"D:/Vaults/Notes"}, StoredLocalFolder{"d:/vaults/notes"}, false},
        {StoredWebdav{"HTTPS://User:pw@DAV.Example.com//a//b/?q=1#f", "x"},
         StoredWebdav{"https://dav.example.com/a/b", "y"}, true},
        {StoredWebdav{"https://dav.example.com:8443/a", "x"},
         StoredWebdav{"https://dav.example.com/a", "x"}, false},
        {StoredGoogleDrive{" Ann@Example.COM "}, StoredGoogleDrive{"ann@example.com"}, true},
        {StoredKorvaneCloud{"Ann@x.io", "v1"}, StoredKorvaneCloud{"ann@x.io", "v1"}, true},
        {StoredKorvaneCloud{"ann@x.io", "v1"}, StoredKorvaneCloud{"ann@x.io", "v1 "}, false},
        {StoredGoogleDrive{"a@x.io"}, StoredDropbox{"a@x.io"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_identity(c.a) == target_identity(c.b), c.same)
            << target_identity(c.a) << " " << target_identity(c.b);
    EXPECT_EQ(target_identity(StoredLocalFolder{"D:\\Vaults\\Notes\\"}), "640ec7ee38fc6812");
    EXPECT_EQ(target_identity(StoredLocalFolder{" //\\ "}), "53feaf38ef2cbe29");
    EXPECT_EQ(target_identity(StoredLocalFolder{""}), "53feaf38ef2cbe29");
}

TEST(TargetEquality, ComparesFieldsExactlyWhileIdentitiesMayMatch) {
    const SyncTarget a = StoredWebdav{"https://dav.example.com", "ann"};
    const SyncTarget b = StoredWebdav{"https://dav.example.com", "bob"};
    EXPECT_FALSE(sync_target_eq(a, b));
    EXPECT_EQ(target_identity(a), target_identity(b));
    EXPECT_FALSE(sync_target_eq(StoredGoogleDrive{"A@x.io"}, StoredGoogleDrive{"a@x.io"}));
    EXPECT_TRUE(sync_target_eq(a, a));
}

TEST(TargetAddress, FindsUserInformationOnlyInTheAuthority) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://ann:pw@dav.example.com/", true},   {"  https://ann@dav.example.com  ", true},
        {"ann@dav.example.com/notes", true},         {"https://dav.example.com/~ann@home", false},
        {"https://dav.example.com?user=a@b", false}, {"https://dav.example.com#a@b", false},
        {"https://dav.example.com", false},
    };
    for (const auto& [address, has] : cases) EXPECT_EQ(url_has_user_info(address), has) << address;
}

TEST(BuildProvider, RefusesBlankFieldsAndKindsWithoutAProvider) {
    const std::pair<SyncTarget, std::string_view> cases[] = {
        {StoredLocalFolder{"   "}, "Choose a folder to sync into."},
        {StoredWebdav{" ", " "}, "Enter the server address."},
        {StoredWebdav{"https://dav.example.com", ""}, "Enter the account name."},
        {StoredGoogleDrive{" "}, "Google Drive account email is missing."},
        {StoredDropbox{""}, "Dropbox account email is missing."},
        {StoredGoogleDrive{"a@x.io"}, "Syncing with googleDrive is not available in this build."},
        {StoredKorvaneCloud{"a@x.io", "v"},
         "Syncing with korvaneCloud is not available in this build."},
    };
    for (const auto& [target, message] : cases) {
        auto built = build_provider(target);
        ASSERT_FALSE(built) << message;
        EXPECT_EQ(built.error().kind, ErrorKind::Sync);
        EXPECT_EQ(built.error().detail, message);
    }
    EXPECT_TRUE(build_provider(StoredLocalFolder{" /tmp/with blanks "}));
}

}  // namespace
}  // namespace korvane::sync
