/*
 * Runs the diagnostics_gather command on a throwaway configuration folder and vault and checks the
 * JSON text it returns. The fixture points XDG_CONFIG_HOME at its own folder, so the sync target
 * comes from the config.json a test writes there, while the note and folder counts come from the
 * folder that env.vault_root returns. After the test the variable gets its old state back.
 */
#include "diagnostics/diagnostics_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvane {
namespace {

using ::testing::HasSubstr;

// A configuration folder and a vault in a temporary folder, for this test only.
class DiagnosticsCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied before setenv runs, because the pointer from getenv can become invalid once the
        // variable is replaced.
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved = v;
        root =
            std::filesystem::temp_directory_path() / ("korvane-diag-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "config" / "com.korvane.app");
        std::filesystem::create_directories(root / "vault" / "sub");
        std::ofstream(root / "vault" / "a.md") << "# a\n";
        std::ofstream(root / "vault" / "sub" / "b.md") << "# b\n";
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    void TearDown() override {
        // An unset variable differs from an empty one, so a missing old value is restored with
        // unsetenv.
        if (saved)
            ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(root);
    }
    CommandResult gather(std::string args) {
        return diagnostics_gather_command(
            env, CommandCall{"diagnostics_gather", std::move(args), {}, {}});
    }
    std::optional<std::string> saved;
    std::filesystem::path root;
    DiagnosticsEnv env{{"0.24.0", "linux", {}}, {}};
};

TEST_F(DiagnosticsCommand, ReportsTheConfiguredTargetAndTheOpenVault) {
    auto none = gather("{}");
    ASSERT_TRUE(none);
    EXPECT_THAT(*none, HasSubstr(R"("appVersion":"0.24.0","os":"linux")"));
    EXPECT_THAT(
        *none,
        HasSubstr(R"("uiLanguage":"en","syncTargetKind":"none","noteCount":0,"folderCount":0)"));

    std::ofstream(root / "config" / "com.korvane.app" / "config.json")
        << R"({"sync":{"target":{"kind":"webdav","url":"https://dav.example","username":"u"}}})";
    // Notes are counted through subfolders: a.md and sub/b.md give 2, and sub is the 1 folder, as
    // the root does not count.
    env.vault_root = [this] { return std::optional(root / "vault"); };
    auto report = gather(R"({"uiLanguage":"id","webviewVersion":" 2.50 "})");
    ASSERT_TRUE(report);
    EXPECT_THAT(
        *report,
        HasSubstr(
            R"("webviewVersion":" 2.50 ","uiLanguage":"id","syncTargetKind":"webdav","noteCount":2,"folderCount":1)"));
}

TEST_F(DiagnosticsCommand, RefusesArgumentsOfTheWrongType) {
    for (const char* args : {R"({"uiLanguage":3})", R"({"webviewVersion":true})"}) {
        auto report = gather(args);
        ASSERT_FALSE(report) << args;
        EXPECT_TRUE(std::holds_alternative<InvalidArgs>(report.error())) << args;
    }
}

}  // namespace
}  // namespace korvane
