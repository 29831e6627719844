/*
 * Calls commands through `invoke_handler` as a page would and checks the name table, the JSON form
 * of replies and failures, and the thread on which each answer arrives. The helper `call` turns
 * the callback into a blocking call, and most tests are built on it. Handlers live in one table
 * for the whole process and outlast the test that registers them, so a test that needs certain
 * hooks registers the shell commands again first. Quit flags, tray flag and environment are shared
 * in the same way and are set or restored around the checks.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/setup.hpp"

namespace korvane {
namespace {

// Carries the reply and the id of the replying thread from the callback back to `call`.
struct Captured {
    std::promise<CommandReply> promise;
    std::thread::id thread;
};

// Calls the dispatcher and waits for the reply; nothing when the name is not a command.
std::optional<CommandReply> call(std::string name, std::string args = "{}",
                                 std::thread::id* answered_on = nullptr,
                                 CallerThread caller = CallerThread::must_not_block) {
    // Shared with the callback, because the reply may be delivered on another thread.
    auto captured = std::make_shared<Captured>();
    auto future = captured->promise.get_future();
    bool taken = invoke_handler(CommandCall{std::move(name), std::move(args), {}, {}},
                                [captured](CommandReply reply) {
                                    // Stored before the promise is fulfilled. `future.get()`
                                    // returns only after that, so the caller can read the plain
                                    // field without a lock.
                                    captured->thread = std::this_thread::get_id();
                                    captured->promise.set_value(std::move(reply));
                                },
                                caller);
    // Has to come before `get()`: a refused name gets no reply, and `captured` keeps the promise
    // alive, so the wait would not end.
    if (!taken) return std::nullopt;
    auto reply = future.get();
    if (answered_on) *answered_on = captured->thread;
    return reply;
}

TEST(CommandTable, NinetyOneNamesOfTheDocumentedLengths) {
    auto names = command_names();
    EXPECT_EQ(names.size(), 91u);
    // A set drops duplicates, so a name listed twice would show up as a size below 91.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), 91u);
    for (auto name : names) {
        // The shortest name is "app_exit" with 8 characters, the longest
        // "sync_google_drive_start_auth" with 28. No name has 21, 26 or 27, so adding a command of
        // such a length means changing this test.
        EXPECT_GE(name.size(), 8u) << name;
        EXPECT_LE(name.size(), 28u) << name;
        EXPECT_NE(name.size(), 21u) << name;
        EXPECT_NE(name.size(), 26u) << name;
        EXPECT_NE(name.size(), 27u) << name;
    }
}

// The whole table by subsystem, as the page calls it: a misspelt or missing name is a command
// nobody can reach.
TEST(CommandTable, TheNinetyOneNamesBySubsystem) {
    const std::set<std::string_view> expected = {
        // 2 Application shell
        "app_exit",
        "app_quit_cancel",
        "platform_info",
        "diagnostics_gather",
        "context_menu_ack",
        "context_menu_select",
        // 3 Application configuration
        "app_config_load",
        "app_config_save",
        "app_set_language",
        "quick_capture_register",
        // 4 Vault
        "default_vault_parent",
        "vault_backup",
        "vault_close",
        "vault_create",
        "vault_current",
        "vault_delete",
        "vault_move",
        "vault_open",
        "vault_probe",
        // 5 Notes, folders, entries and attachments
        "attachment_data_url",
        "attachment_import",
        "attachment_save",
        "daily_notes_reorganise",
        "entry_delete",
        "entry_delete_many",
        "entry_move",
        "entry_move_many",
        "entry_rename",
        "entry_restore",
        "entry_reveal",
        "folder_create",
        "folder_ensure",
        "note_create",
        "note_create_exact",
        "note_duplicate",
        "note_read",
        "note_write_atomic",
        "path_reveal",
        "paths_exist",
        "tree_scan",
        // 6 Index, search, mentions and note metadata
        "index_delta",
        "index_snapshot",
        "mentions_find",
        "search_vault_cmd",
        // 7 Tasks, history and trash
        "history_load",
        "history_push",
        "task_set_meta",
        "task_toggle",
        "tasks_scan_vault",
        "trash_delete_permanently",
        "trash_empty",
        "trash_list",
        "trash_restore",
        // 14 Sync targets, scheduling and sync commands
        "sync_bind_vault",
        "sync_cleanup",
        "sync_dropbox_finish_auth",
        "sync_dropbox_start_auth",
        "sync_forget_credential",
        "sync_google_drive_start_auth",
        "sync_has_credential",
        "sync_join_preview",
        "sync_nudge",
        "sync_run",
        "sync_set_credential",
        "sync_storage_usage",
        "sync_target_set",
        "sync_test_connection",
        "sync_test_connection_with",
        // 15 Cloud account, sessions and vault sharing
        "cloud_accept_invite",
        "cloud_approve_grant",
        "cloud_check_update",
        "cloud_delete_account",
        "cloud_export",
        "cloud_invite",
        "cloud_login",
        "cloud_logout",
        "cloud_logout_all",
        "cloud_members",
        "cloud_open_portal",
        "cloud_recovery_key_new",
        "cloud_register",
        "cloud_remove_member",
        "cloud_request_otp",
        "cloud_reset_password",
        "cloud_revoke_session",
        "cloud_save_recovery_key",
        "cloud_sessions",
        "cloud_setup_keys",
        "cloud_status",
        "cloud_verify_otp",
        "feedback_submit",
    };
    // Guards the list above: a line repeated there would vanish in the set and leave 90 names.
    ASSERT_EQ(expected.size(), 91u);
    auto names = command_names();
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
    for (auto name : expected) EXPECT_TRUE(is_command_name(name)) << name;
    // Collected by asking about each name in the table, so a command that wrongly became inline
    // fails the test just as a missing one does.
    std::set<std::string_view> inline_names;
    for (auto name : names)
        if (is_inline_command(name)) inline_names.insert(name);
    EXPECT_EQ(inline_names, (std::set<std::string_view>{"app_exit", "app_quit_cancel",
                                                        "platform_info", "default_vault_parent"}));
}

TEST(Dispatcher, MatchesWholeNamesExactly) {
    ASSERT_TRUE(register_command("note_read", [](const CommandCall& c) -> CommandResult {
        // Pastes the argument text in unchanged, so the reply shows that the handler receives
        // exactly what the caller sent.
        return R"({"echo":)" + c.args + "}";
    }));
    auto reply = call("note_read", R"({"rel":"a.md"})");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, R"({"echo":{"rel":"a.md"}})");
    // Near misses around a registered name: other case, outer spaces, one character less, one
    // more. The rest are an empty name, a bare prefix, a plugin call and a name of 34 characters,
    // longer than any command. None of them is taken, so `call` returns nothing.
    for (const char* name :
         {"Note_read", "NOTE_READ", "note_read ", " note_read", "note_rea", "note_readx", "", "app",
          "plugin:window|show", "a_name_that_is_far_too_long_for_it"})
        EXPECT_FALSE(call(name)) << name;
    EXPECT_EQ(command_not_found_text("note_rea"), "Command note_rea not found");
}

TEST(Dispatcher, FailuresBecomeTheirWireForm) {
    ASSERT_TRUE(register_command("note_create", [](const CommandCall&) -> CommandResult {
        // The handler names only the parameter and the reason. The dispatcher adds the command
        // name, and the result is a plain JSON string.
        return std::unexpected(CommandFailure{InvalidArgs{"parentRel", "missing field"}});
    }));
    ASSERT_TRUE(register_command("note_duplicate", [](const CommandCall&) -> CommandResult {
        // A core error takes the form that `error_to_json` gives it, unlike the plain string used
        // for bad arguments.
        return std::unexpected(CommandFailure{CoreError{ErrorKind::NotFound, "a.md", 0}});
    }));
    ASSERT_TRUE(register_command("note_create_exact", [](const CommandCall&) -> CommandResult {
        // An exception must not escape the dispatcher. It is caught and reported as an `Io` error
        // with the text of `what()`.
        throw std::runtime_error("boom");
    }));
    auto args = call("note_create");
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->ok);
    EXPECT_EQ(args->json, "\"invalid args `parentRel` for command `note_create`: missing field\"");
    auto core = call("note_duplicate");
    ASSERT_TRUE(core);
    EXPECT_FALSE(core->ok);
    EXPECT_EQ(core->json, error_to_json(CoreError{ErrorKind::NotFound, "a.md", 0}));
    auto thrown = call("note_create_exact");
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->json, error_to_json(CoreError{ErrorKind::Io, "boom", 0}));
}

TEST(Dispatcher, KnownButUnregisteredCommandsAnswerWithAShellError) {
    // The name is in the table but has no handler here. The call is therefore taken and answered
    // with a failure, whereas an unknown name is not taken at all.
    auto reply = call("cloud_export");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, "\"Command cloud_export is not available in this build\"");
    EXPECT_FALSE(register_command("not_a_command_name", {}));
}

// A caller that waits for the answer anyway (the bridge's request threads) runs every command
// itself; the window's thread never runs more than the inline ones.
TEST(Dispatcher, InlineCommandsAnswerOnTheCallingThreadOthersAreSpawned) {
    register_shell_commands(platform::generated_context(), {});
    std::thread::id where;
    ASSERT_TRUE(call("app_quit_cancel", "{}", &where));
    EXPECT_EQ(where, std::this_thread::get_id());
    // Kept by the handler, which stays registered after the test.
    auto ran = std::make_shared<std::atomic<std::thread::id>>();
    // Records the thread the handler runs on, while `where` receives the thread that replies.
    // Comparing the two shows that both happen on the same spawned thread.
    ASSERT_TRUE(register_command("tree_scan", [ran](const CommandCall&) -> CommandResult {
        ran->store(std::this_thread::get_id());
        return "null";
    }));
    ASSERT_TRUE(call("tree_scan", "{}", &where));
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_EQ(ran->load(), where);
    // The same command again, now for a caller that may block: the handler and its reply both stay
    // on the calling thread.
    const auto waited = call("tree_scan", "{}", &where, CallerThread::waits);
    ASSERT_TRUE(waited);
    EXPECT_TRUE(waited->ok);
    EXPECT_EQ(waited->json, "null");
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(ran->load(), std::this_thread::get_id());
}

TEST(ShellCommands, PlatformInfoAndQuitFlags) {
    ShellHooks hooks;
    // The four values appear in the reply as `os`, `isMobile`, `supportsTray` and
    // `supportsGlobalShortcut`, in that order. `trayActive` is not among them; it follows the
    // global flag.
    hooks.facts = {"linux", false, true, false};
    register_shell_commands(platform::generated_context(), hooks);
    TRAY_ACTIVE = false;
    auto before = call("platform_info");
    ASSERT_TRUE(before && before->ok);
    EXPECT_EQ(before->json,
              R"({"os":"linux","isMobile":false,"supportsTray":true,)"
              R"("supportsGlobalShortcut":false,"trayActive":false,"globalShortcutUsable":true})");
    // Changed without registering again, which shows that the flag is read on each call and not
    // copied at registration.
    TRAY_ACTIVE = true;
    EXPECT_NE(call("platform_info")->json.find(R"("trayActive":true)"), std::string::npos);
    TRAY_ACTIVE = false;

    // Both flags start cleared, so a set `QUIT_ACK` can only come from the command.
    QUIT_PENDING = false;
    QUIT_ACK = false;
    auto cancel = call("app_quit_cancel");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->ok);
    EXPECT_EQ(cancel->json, "null");
    EXPECT_TRUE(QUIT_ACK);
    EXPECT_FALSE(QUIT_PENDING);
}

TEST(ShellCommands, AppExitAsksTheHostToEnd) {
    // Starts at -1 so that 0 proves the hook was called, and called with a success status.
    int status = -1;
    ShellHooks hooks;
    hooks.exit = [&status](int s) { status = s; };
    register_shell_commands(platform::generated_context(), hooks);
    auto reply = call("app_exit");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json, "null");
    EXPECT_EQ(status, 0);
    // The registered hook refers to the local `status`. Registering again with empty hooks
    // replaces it before that variable goes out of scope.
    register_shell_commands(platform::generated_context(), {});
}

TEST(ShellCommands, NarrowWindowFlags) {
    using Args = std::vector<std::string>;
    // The first argument is the program name and is skipped, so "--phone" alone does not count
    // below. After it a flag may stand anywhere, but must match exactly, including case and with
    // no "=value".
    EXPECT_TRUE(wants_narrow_window(Args{"korvane", "--mobile"}));
    EXPECT_TRUE(wants_narrow_window(Args{"korvane", "x", "--phone", "--mobile"}));
    for (const Args& args : {Args{"korvane"}, Args{"--phone"}, Args{"korvane", "--Phone"},
                             Args{"korvane", "--mobile=1"}, Args{"korvane", "-mobile"}})
        EXPECT_FALSE(wants_narrow_window(args));
}

// HOME and XDG_CONFIG_HOME point into a temporary folder for this test only.
class VaultParent : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only variables that have a value are saved; one that was unset gets no entry and so
        // stays unset after the test.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved[name] = v;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root = std::filesystem::temp_directory_path() /
               ("korvane-parent-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "home" / ".config");
        // The folder has to exist, because the command passes over a documents folder that is
        // missing.
        std::filesystem::create_directories(root / "home" / "Docs");
        // `$HOME` is written literally into the file, so the command has to expand it while
        // reading.
        std::ofstream(root / "home" / ".config" / "user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
        setenv("HOME", (root / "home").c_str(), 1);
        // With this unset, the configuration is looked up under `$HOME/.config`, where the file
        // was just written.
        unsetenv("XDG_CONFIG_HOME");
        register_shell_commands(platform::generated_context(), {});
    }
    void TearDown() override {
        // Unset first, so that the temporary path does not remain if `HOME` had no value before.
        // Saved values are then put back before the folder is deleted.
        unsetenv("HOME");
        for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(root);
    }
    std::map<std::string, std::string> saved;
    std::filesystem::path root;
};

TEST_F(VaultParent, DocumentsThenHomeThenUnknown) {
    EXPECT_EQ(call("default_vault_parent")->json, json_quote((root / "home" / "Docs").string()));
    // The configuration still names this folder. Removing the folder alone moves the answer to the
    // home folder, so its existence is checked on each call.
    std::filesystem::remove(root / "home" / "Docs");
    EXPECT_EQ(call("default_vault_parent")->json, json_quote((root / "home").string()));
    // This folder was never created, so neither a documents folder nor a home folder is left to
    // offer, and the command fails.
    setenv("HOME", (root / "missing").c_str(), 1);
    auto none = call("default_vault_parent");
    EXPECT_FALSE(none->ok);
    EXPECT_EQ(none->json, R"({"code":"io_error","message":"unknown path"})");
}

TEST(CommandCall, HeadersByNameWithoutCase) {
    CommandCall c{
        "attachment_save", "{}", "bytes", {{"X-Filename", "a%20b.png"}, {"x-bin", "\x01"}}};
    // The value comes back as it was sent, with "%20" still encoded; decoding is left to the
    // caller.
    EXPECT_EQ(c.header("x-filename"), "a%20b.png");
    EXPECT_EQ(c.header("X-FILENAME"), "a%20b.png");
    // The header is present, but its value is a control character, so it is reported in the same
    // way as a missing one.
    EXPECT_EQ(c.header("x-bin"), std::nullopt);
    EXPECT_EQ(c.header("missing"), std::nullopt);
}

}  // namespace
}  // namespace korvane
