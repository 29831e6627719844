/*
 * Calls the vault commands by name with JSON text, the way they are dispatched, and checks the
 * JSON replies and the two kinds of error. Bad arguments come back as InvalidArgs, while a failure
 * in the command itself comes back as CoreError.
 */
#include "vault/commands.hpp"

#include <gmock/gmock.h>

#include "support/commands.hpp"
#include "vault/vault_fixture.hpp"

namespace korvane::vault {
namespace {

class VaultCommandsTest : public testing::TempFolder {
  protected:
    // The command table is built anew for each call, but host and state belong to the fixture, so
    // an opened vault would carry over to the next call.
    CommandResult call(std::string_view name, std::string_view args) {
        return korvane::testing::run(vault_commands(host, *state), name, VaultServices{},
                                     std::string(args));
    }
    std::shared_ptr<testing::Recorder> rec = std::make_shared<testing::Recorder>();
    std::shared_ptr<VaultHost> host = testing::recording_host(rec);
    std::unique_ptr<VaultState> state = new_vault_state();
};

TEST_F(VaultCommandsTest, ArgumentsAndReplies) {
    write(base / "v/a.md");
    EXPECT_EQ(call("vault_probe", R"({"root":")" + (base / "v").native() + "\"}"),
              R"({"exists":true,"noteCount":1,"folderCount":0})");
    EXPECT_EQ(call("vault_current", "{}"), "null");

    auto missing = call("vault_create", R"({"parent":"/tmp"})");
    ASSERT_FALSE(missing);
    const auto& bad = std::get<InvalidArgs>(missing.error());
    EXPECT_EQ(bad.key, "name");
    EXPECT_EQ(bad.reason, "command vault_create missing required key name");
    auto wrong = call("vault_open", R"({"root":5})");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(std::get<InvalidArgs>(wrong.error()).reason,
              "invalid type: integer `5`, expected a string");

    // The arguments are valid here, so the error has to come from the command and not from
    // decoding.
    auto no_vault = call("vault_backup", R"({"destDir":""})");
    ASSERT_FALSE(no_vault);
    EXPECT_EQ(std::get<CoreError>(no_vault.error()).kind, ErrorKind::NoVault);
}

}  // namespace
}  // namespace korvane::vault
