/*
 * Runs the credential functions against a real Secret Service instead of the in-memory store. The
 * fixture starts a private session bus, publishes its address in the environment, unlocks a
 * keyring daemon on it and only then installs the keyring backend. A separate test without the
 * fixture points the bus address at nothing and checks the resulting error.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "os/credentials.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane::os {
namespace {

// A session bus of the test's own with an unlocked gnome-keyring on it. glib connects to the
// session bus once per process, and every test runs in a process of its own.
class Keyring : public ::testing::Test {
  protected:
    void SetUp() override {
        if (system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon "
                   ">/dev/null") != 0)
            KORVANE_SKIP_OR_FAIL_IN_CI("dbus-daemon or gnome-keyring-daemon is not installed");
        // Both folders must be set before the daemons start, since they inherit the environment.
        // This keeps the keyring's files and sockets inside the temporary folder.
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
        // The address and the process id are both printed to descriptor 1, in that order, so the
        // two reads below must keep it. With --fork the daemon keeps running after pclose.
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char address[512] = {}, pid[64] = {};
        if (!out || !fgets(address, sizeof address, out) || !fgets(pid, sizeof pid, out)) {
            if (out) pclose(out);
            FAIL() << "dbus-daemon did not start";
        }
        pclose(out);
        std::string addr(address);
        // fgets keeps the line ending, which must not become part of the address.
        addr.erase(addr.find_last_not_of("\n") + 1);
        bus_pid_ = std::stoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
        // The daemon reads the password from standard input up to its end; printf adds no newline
        // that would become part of it.
        ASSERT_EQ(
            system("printf 'korvane-test' | gnome-keyring-daemon --unlock --components=secrets "
                   ">/dev/null 2>&1"),
            0);
        set_credential_backend_for_testing(keyring_backend());
    }
    void TearDown() override {
        set_credential_backend_for_testing(nullptr);
        // TearDown also runs after a skipped or failed SetUp, when the id may still be 0. Without
        // the check, kill would then signal the test's own process group.
        if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);  // the keyring daemon leaves with its bus
    }
    testing::TempFolder home_;
    int bus_pid_ = 0;
};

TEST_F(Keyring, ValuesRoundTripThroughTheSecretService) {
    std::string long_value(2500, 'x');
    auto first = credential_write(CredentialKind::Webdav, "https://h/dav", "app password");
    ASSERT_TRUE(first) << first.error().detail;
    ASSERT_TRUE(credential_write(CredentialKind::CloudUserSk, "", long_value));
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "https://h/dav").value(), "app password");
    EXPECT_EQ(credential_read(CredentialKind::CloudUserSk, "").value(), long_value);
    // 2500 units make parts of 1200, 1200 and 100, so the main entry names three.
    EXPECT_EQ(os_secret_read(CredentialKind::CloudUserSk, "").value(), "korvane-chunked:v1:3");

    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "https://h/dav", "changed"));
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "https://h/dav").value(), "changed");
    ASSERT_TRUE(credential_delete(CredentialKind::CloudUserSk, ""));
    // The identifier "#part1" addresses the first part's own entry, showing that the delete
    // removed more than the marker.
    EXPECT_EQ(os_secret_exists(CredentialKind::CloudUserSk, "#part1").value(), false);
    EXPECT_EQ(credential_read(CredentialKind::CloudUserSk, "").value(), std::nullopt);
}

TEST(KeyringMissing, TheErrorNamesTheMissingDaemonAndNothingIsWritten) {
    testing::TempFolder home;
    // A bus address where nothing listens.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "none").native()).c_str(), 1);
    set_credential_backend_for_testing(keyring_backend());
    auto written = credential_write(CredentialKind::Webdav, "u", "secret");
    // Cleared before the assertions, so that a failed one cannot leave this backend installed.
    set_credential_backend_for_testing(nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Sync);
    // One sentence the user can act on, without the library's D-Bus wording.
    EXPECT_EQ(written.error().detail,
              "Could not open the system keyring: no keyring is running, as this session has no "
              "D-Bus session bus; start Korvane from a desktop session, or run it under "
              "\"dbus-run-session\" with gnome-keyring-daemon started.");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace korvane::os
