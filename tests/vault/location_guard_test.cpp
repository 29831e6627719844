/*
 * Tests the rules for where a vault may live, from the bottom up. compare_form reduces a path to
 * one spelling, check_vault_location and check_profile_dirs compare that form with protected
 * folders, and guard_vault_location combines these checks and handles links on disk. The checks by
 * form take Windows and Unix paths alike, so both sets run on one system. Many protected folders
 * come from environment variables, which the tests set first.
 */
#include "vault/location_guard.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

constexpr const char* kSystem = "System directory cannot be used as a vault";
constexpr const char* kPrograms = "Program Files directory cannot be used as a vault";
constexpr const char* kAppConfig = "Application configuration directory cannot be used as a vault";

TEST(CompareForm, FoldsSpellingsOfOneFolder) {
    // The form has lower case, forward slashes and no trailing slash, so the root becomes an empty
    // string. A ".." cannot climb above a root or a drive, but a relative path keeps the ones left
    // over: "rel/../../x" drops "rel" and ends as "../x". Invalid UTF-8 turns into the bytes of
    // U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Windows\\", "c:/windows"},
        {"\\\\?\\C:\\Windows", "c:/windows"},
        {"\\\\?\\UNC\\server\\share\\x", "/server/share/x"},
        {"/", ""},
        {"C:\\", "c:"},
        {"/tmp/../etc/x", "/etc/x"},
        {"/a/./b//c/", "/a/b/c"},
        {"/../../etc", "/etc"},
        {"//etc", "/etc"},
        {"c:\\..\\Windows", "c:/windows"},
        {"rel/../../x", "../x"},
        {"/Notes/\xC4\xB0", "/notes/i\xCC\x87"},  // İ has a two-character lower case
        {"/bad\xFF", "/bad\xEF\xBF\xBD"},
    };
    for (const auto& [path, form] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(compare_form(path), form);
    }
}

TEST(VaultLocation, RefusesListedFoldersAndEverythingInside) {
    // With WINDIR unset, C:\Windows must still be refused, so the rule cannot depend on that
    // variable alone.
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv appdata("APPDATA", "C:\\Users\\ana\\AppData\\Roaming");
    ScopedEnv config("XDG_CONFIG_HOME", "/home/ana/.cfg/");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv state("XDG_STATE_HOME", "/srv/ana-state");
    ScopedEnv home("HOME", "/home/ana");
    // A null text means the place is accepted. Matches end at folder boundaries, so "/etcetera"
    // passes while "/etc" does not. The default folders under the home stay protected even when
    // the XDG variables point elsewhere. Under the state folder only logs is protected, not its
    // parent.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Windows\\System32\\notes", kSystem},
        {"C:\\WINDOWS", kSystem},
        {"C:\\Program Files (x86)\\X", kPrograms},
        {"C:\\Program Filesystem", nullptr},
        {"C:\\Users\\ana\\AppData\\Roaming\\com.korvane.app", kAppConfig},
        {"C:\\Users\\ana\\AppData\\Roaming\\com.korvane.app\\sub\\deeper", kAppConfig},
        {"C:\\Users\\ana\\AppData\\Roaming", nullptr},
        {"/home/ana/.cfg/com.korvane.app/x", kAppConfig},
        {"/home/ana/.config/com.korvane.app", kAppConfig},
        {"/home/ana/.local/share/com.korvane.app", kAppConfig},
        {"/home/ana/.config", nullptr},
        {"/srv/ana-state/com.korvane.app/logs", kAppConfig},
        {"/srv/ana-state/com.korvane.app/logs/old", kAppConfig},
        {"/home/ana/.local/state/com.korvane.app/logs", kAppConfig},
        {"/srv/ana-state/com.korvane.app/logsx", nullptr},
        {"/srv/ana-state/com.korvane.app", nullptr},
        {"/home/ana/Notes", nullptr},
        {"/etc", kSystem},
        {"/usr/local/notes", kSystem},
        {"/root/notes", kSystem},
        {"/var/tmp/v", kSystem},
        {"/run/user/1000/v", kSystem},
        {"/etcetera", nullptr},
        {"/tmp/vault", nullptr},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path);
        const auto refusal = check_vault_location(compare_form(path));
        if (text == nullptr) {
            // The streamed text is evaluated only when the check fails, and refusal holds a value
            // exactly then.
            EXPECT_FALSE(refusal.has_value()) << *refusal;
        } else {
            EXPECT_EQ(refusal.value_or("(accepted)"), text);
        }
    }
}

// Only the folder itself is refused. Vaults commonly sit below the home, so a rule that covered
// its contents would turn away ordinary places.
TEST(VaultLocation, ProfileFoldersThemselvesOnly) {
    ScopedEnv profile("USERPROFILE", "C:\\Users\\ana\\");
    ScopedEnv home("HOME", "/home/ana/");
    EXPECT_EQ(check_profile_dirs(compare_form("c:\\users\\ana")).value_or(""),
              "User profile directory cannot be used as a vault");
    EXPECT_EQ(check_profile_dirs(compare_form("/home/ana")).value_or(""),
              "Home directory cannot be used as a vault");
    EXPECT_FALSE(check_profile_dirs(compare_form("C:\\Users\\ana\\Documents\\Notes")));
    EXPECT_FALSE(check_profile_dirs(compare_form("/home/ana/Notes")));

    // Both sides reduce to the same form, since the bad byte becomes U+FFFD, yet no refusal is
    // expected. Different broken names share that form, so equal forms do not prove equal folders.
    ScopedEnv bad("HOME", "/home/\xFF");
    EXPECT_FALSE(check_profile_dirs(compare_form("/home/\xFF")));
}

TEST(GuardVaultLocation, WholeGuardOnRealPaths) {
    TempFolder dir;
    // The home is the temporary folder itself, which makes it refused while Notes inside it is
    // accepted.
    ScopedEnv home("HOME", dir.path().native());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    std::filesystem::create_directory(dir / "Notes");
    std::filesystem::create_directory_symlink("/etc", dir / "etc-link");

    // The "new" folder below etc-link does not exist, so the guard has to resolve the link in the
    // part that does. The configuration and log folders are missing too and are refused all the
    // same.
    const std::pair<std::string, const char*> cases[] = {
        {"/", "Drive root cannot be used as a vault"},
        {"/tmp/../", "Drive root cannot be used as a vault"},
        {"C:\\", "Drive root cannot be used as a vault"},
        {"/tmp/../etc/x", kSystem},
        {(dir / "etc-link" / "new").native(), kSystem},
        {"C:\\Windows\\notes", kSystem},
        {dir.path().native() + "/", "Home directory cannot be used as a vault"},
        {(dir / "Notes" / ".." / "Notes").native(), nullptr},
        {(dir / ".config" / "com.korvane.app").native(), kAppConfig},
        {(dir / ".local" / "state" / "com.korvane.app" / "logs").native(), kAppConfig},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path);
        const Status status = guard_vault_location(path);
        if (text == nullptr) {
            EXPECT_TRUE(status) << status.error().detail;
        } else {
            ASSERT_FALSE(status);
            // Compares the whole error, so the kind and the numeric field are pinned along with
            // the text.
            EXPECT_EQ(status.error(), (CoreError{ErrorKind::InvalidName, text, 0}));
        }
    }
}

}  // namespace
}  // namespace korvane
