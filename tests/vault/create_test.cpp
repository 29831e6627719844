/*
 * Covers making a new vault: the text of the welcome note, the folder and identity written to
 * disk, and the refusal of bad names and places. vault_create asks the host for the interface
 * language, writes the note, opens the vault and has the host remember it. One test uses the
 * recording host for this and another the real configuration file, so both routes are checked.
 * Opening starts a watcher that the fixture has to stop.
 */
#include "vault/create.hpp"

#include <gmock/gmock.h>

#include "config/config.hpp"
#include "base/runtime.hpp"
#include "base/timefmt.hpp"
#include "vault/identity.hpp"
#include "vault/open.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempFolder;

class CreateTest : public TempFolder {
  protected:
    // The watcher goes first, so that it is not still running while the base class tears its
    // folder down.
    void TearDown() override {
        stop_vault_watcher(state->watcher);
        TempFolder::TearDown();
    }
    std::shared_ptr<testing::Recorder> rec = std::make_shared<testing::Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
    std::unique_ptr<VaultState> state = new_vault_state();
};

TEST_F(CreateTest, WelcomeNoteInTheConfiguredLanguage) {
    const std::string today = format_date(utc_civil(system_clock().now()));
    const std::string header = "---\ntags: [getting-started]\ncreated: " + today + "\n---\n\n";
    struct Case {
        std::optional<std::string> language;
        std::string heading;
        std::size_t bytes;
    };
    // The setting "system" and a missing setting both give the English text here.
    for (const Case& c : std::vector<Case>{{"id", "# Selamat datang\n", 983},
                                           {"en", "# Welcome\n", 824},
                                           {"system", "# Welcome\n", 824},
                                           {std::nullopt, "# Welcome\n", 824}}) {
        const std::string text = welcome_note_text(c.language);
        EXPECT_THAT(text, StartsWith(header + c.heading));
        // The size is counted in bytes with the ten-character date in place, so "id" gives 983 - 6
        // + 10 = 987 and the English text 828.
        EXPECT_EQ(text.size(), c.bytes - 6 + 10);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
        EXPECT_THAT(text, HasSubstr("[[Welcome]]"));
        // Exactly one newline closes the note, after a full stop.
        EXPECT_TRUE(text.ends_with(".\n") && !text.ends_with("\n\n"));
    }
}

TEST_F(CreateTest, CreatesOpensAndDescribesTheVault) {
    host->ui_language = [] { return std::optional<std::string>("id"); };
    // Neither "new" nor "parent" exists yet, so vault_create has to make the missing folders as
    // well.
    const fs::path parent = base / "new/parent";
    auto info = vault_create(*host, *state, parent.native(), "Notes");
    ASSERT_TRUE(info);
    // The folder count is 0 although attachments exists, so that folder is not counted.
    EXPECT_EQ(*info, (VaultInfo{(parent / "Notes").native(), "Notes", 1, 0}));
    EXPECT_EQ(read(parent / "Notes/Welcome.md"), welcome_note_text("id"));
    EXPECT_TRUE(fs::is_directory(parent / "Notes/attachments"));
    EXPECT_EQ(current_vault_root(*state), parent / "Notes");
    EXPECT_EQ(current_vault_id(*state), read_vault_id(parent / "Notes"));
    EXPECT_EQ(vault_probe((parent / "Notes").native()), (VaultProbe{true, 1, 0}));
    EXPECT_EQ(rec->remembered.back(), *info);
}

TEST_F(CreateTest, TheConfigurationGivesTheLanguageAndRemembersTheVault) {
    VaultHost configured;
    use_app_config(configured);
    const fs::path dir = home / ".config/com.korvane.app";
    AppConfig config;
    config.ui.language = "id";
    // The configuration has to be saved before the vault is created, because the language is taken
    // from it at that point.
    ASSERT_TRUE(save_config(dir, config));
    auto info = vault_create(configured, *state, base.native(), "Catatan");
    ASSERT_TRUE(info);
    EXPECT_EQ(read(base / "Catatan/Welcome.md"), welcome_note_text("id"));
    EXPECT_EQ(load_config(dir)->config.vault, *info);
    ASSERT_TRUE(vault_close(configured, *state));
    // Closing removes the remembered vault from the configuration as well as from the state.
    EXPECT_EQ(load_config(dir)->config.vault, std::nullopt);
}

TEST_F(CreateTest, Refusals) {
    // This is a plain file, yet it blocks the name just as a folder would, with the same message.
    write(base / "Taken");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Taken", "A vault folder named 'Taken' already exists"},
        {".notes", "Name cannot start with a period"},
        {"CON", "'CON' is a reserved Windows filename"},
        {" Notes", "Name cannot start or end with whitespace"},
        {"a/b", "Name contains illegal character '/'"},
    };
    for (const auto& [name, message] : cases) {
        auto r = create_vault_dir(base, name, std::nullopt);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().detail, message);
    }
    EXPECT_EQ(create_vault_dir("/usr", "Notes", std::nullopt).error().detail,
              "System directory cannot be used as a vault");
    EXPECT_EQ(current_vault_root(*state), std::nullopt);
}

}  // namespace
}  // namespace korvane::vault
