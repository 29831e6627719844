/*
 * Checks how the application's data, log, documents and home folders are worked out from
 * environment variables and the desktop's user-dirs file. The variables are set for a scope at a
 * time, so a later or inner setting overrides an earlier one. Parsing that file is tested on plain
 * text, and the final lookup on a real temporary home.
 */
#include "os/folders.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace korvane::os {
namespace {

using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

TEST(Folders, AppDataAndLogsFollowXdgWithHomeDefaults) {
    ScopedEnv home("HOME", "/home/ana");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv state("XDG_STATE_HOME", "/state");
        EXPECT_EQ(app_data_dir().value(), fs::path("/cfg/com.korvane.app"));
        EXPECT_EQ(logs_dir(), fs::path("/state/com.korvane.app/logs"));
        EXPECT_EQ(app_data_dir("com.korvane.app.e2e").value(),
                  fs::path("/cfg/com.korvane.app.e2e"));
    }
    {
        // Relative values are ignored as the base-directory rules say.
        ScopedEnv config("XDG_CONFIG_HOME", "cfg");
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(app_data_dir().value(), fs::path("/home/ana/.config/com.korvane.app"));
        EXPECT_EQ(logs_dir(), fs::path("/home/ana/.local/state/com.korvane.app/logs"));
    }
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    // Without any base folder the two differ: the data folder reports an error, while the log
    // folder is simply absent.
    EXPECT_EQ(app_data_dir().error().kind, ErrorKind::Io);
    EXPECT_FALSE(logs_dir());
}

TEST(Folders, UserDirsDocuments) {
    const fs::path home = "/home/ana";
    // Other keys and comments are skipped, $HOME is replaced by the given home and an escaped
    // quote loses its backslash. A path that is still relative gives no result, quoted or not.
    const std::pair<const char*, std::optional<fs::path>> cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
         fs::path("/home/ana/Docs")},
        {"XDG_DOCUMENTS_DIR=\"/data/My\\\"Docs\"\n", fs::path("/data/My\"Docs")},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", fs::path("/home/ana")},
        {"XDG_DOCUMENTS_DIR=relative\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_user_dirs_documents(text, home), expected);
    }
}

TEST(Folders, DocumentsThenProfileOnlyWhenTheyExist) {
    TempFolder dir;
    ScopedEnv home("HOME", dir.path().native());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(dir / ".config");
    // With XDG_CONFIG_HOME unset, this file is looked for under .config in the home folder.
    write_file(dir / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");

    EXPECT_FALSE(documents_dir());  // named but not there
    fs::create_directory(dir / "Documents");
    EXPECT_EQ(documents_dir(), dir / "Documents");
    EXPECT_EQ(profile_dir(), dir.path());

    // Overrides the first HOME with a folder that was never created, which must count as no
    // profile folder.
    ScopedEnv gone("HOME", (dir / "missing").native());
    EXPECT_FALSE(profile_dir());
}

}  // namespace
}  // namespace korvane::os
