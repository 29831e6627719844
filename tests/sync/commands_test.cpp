/*
 * Calls the sync commands by name with JSON arguments and checks what each one answers and what it
 * leaves behind. Every test builds its own Install objects, so nothing carries over between tests;
 * two vaults meet only through a shared temporary folder. A call hands back JSON text on success,
 * a CoreError when the command refuses, or InvalidArgs when the arguments cannot be decoded. Tests
 * then read the sync section of the config, the emitted events, the vault's files and the flags
 * under `sync`, which they also set by hand to imitate a running pass or a paused scheduler.
 */
#include "sync/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "config/config.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "sync/engine/report.hpp"
#include "sync/install.hpp"
#include "trash/trash.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::core_error;
using korvane::testing::put;
using korvane::testing::read_file;
using korvane::testing::TempFolder;

// The path goes through json::to_string, which supplies the quotes and escapes a backslash or
// quote in it, so the literal has no quotes of its own. "/tmp/x" gives
// {"kind":"localFolder","path":"/tmp/x"}.
std::string folder_target(const fs::path& folder) {
    return R"({"kind":"localFolder","path":)" + json::to_string(folder.string()) + "}";
}
// `extra` is pasted between the target and the closing brace, so it must bring its own leading
// comma: `,"join":"replace"` yields {"target":{...},"join":"replace"}. A plain string such as "  "
// converts to a path, which is how tests pass a blank folder.
std::string run_args(const fs::path& folder, std::string_view extra = "") {
    return R"({"target":)" + folder_target(folder) + std::string(extra) + "}";
}

TEST(SyncRunCommand, TwoVaultsMeetThroughALocalFolder) {
    TempFolder location;
    Install a;
    Install b;
    put(a.vault, "Ideas/plan.md", "# Plan\n");

    auto first = a.call("sync_run", run_args(location.path()));
    ASSERT_TRUE(first) << error_message(core_error(first));
    EXPECT_EQ(json::read_text<korvane::SyncReport>(*first)->uploaded, 1u);
    // Read once after the pass, so the checks below and the event's payload are all held against
    // the same stored section. The event carries that whole section, not just the fields that
    // changed.
    const SyncConfig after = a.sync_section();
    ASSERT_TRUE(after.last_synced_at);
    EXPECT_TRUE(after.last_synced_at->ends_with("+00:00"));
    EXPECT_EQ(after.bound_vault_id, a.state->vault_id);
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].first, "config:sync-changed");
    EXPECT_EQ(a.events[0].second, json::to_string(after));

    ASSERT_TRUE(b.call("sync_run", run_args(location.path())));
    // Compared with a's copy and by its ending rather than with the literal put into a, so text
    // standing ahead of "# Plan" after the pass does not fail the test.
    const std::string received = read_file(b.vault / "Ideas/plan.md");
    EXPECT_EQ(received, read_file(a.vault / "Ideas/plan.md"));
    EXPECT_TRUE(received.ends_with("# Plan\n"));

    put(b.vault, "Ideas/plan.md", received + "more\n");
    // b has to run first: its pass puts the edit in the location, and only then can a's pass fetch
    // it. In the reverse order a would still hold the old text.
    ASSERT_TRUE(b.call("sync_run", run_args(location.path())));
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    EXPECT_EQ(read_file(a.vault / "Ideas/plan.md"), received + "more\n");
    EXPECT_FALSE(a.sync->running.load());
}

TEST(SyncRunCommand, RefusesWithoutChangingAnything) {
    TempFolder location;
    Install a;
    put(a.vault, "n.md", "n");

    // The fourth field is bound_vault_id. A binding to another vault refuses the pass, so the
    // section is reset below; otherwise this mismatch could hide the refusals that follow.
    a.save_sync_section(SyncConfig{std::nullopt, 5, std::nullopt, "other-vault"});
    auto mismatch = a.call("sync_run", run_args(location.path()));
    EXPECT_EQ(core_error(mismatch),
              (CoreError{ErrorKind::VaultMismatch, "Sync is set up for a different vault", 0}));

    a.save_sync_section(SyncConfig{});
    // Setting the flag by hand stands in for a pass in progress. The refused call must leave it
    // set, because clearing a flag it did not take would let the next call start beside the
    // running pass.
    a.sync->running.store(true);
    EXPECT_EQ(core_error(a.call("sync_run", run_args(location.path()))),
              (CoreError{ErrorKind::Conflict, "A sync pass is already in progress", 0}));
    EXPECT_TRUE(a.sync->running.load()) << "the running pass keeps its flag";
    a.sync->running.store(false);

    // Join choices are case-sensitive, and an unknown one is refused rather than ignored.
    EXPECT_EQ(core_error(a.call("sync_run", run_args(location.path(), R"(,"join":"Merge")"))),
              (CoreError{ErrorKind::Validation, "Unknown join choice: Merge", 0}));
    // A manifest inside the vault marks it as already synced, so "replace" is refused even though
    // the word itself is valid.
    put(a.vault, ".korvane/manifest.json", "{}");
    EXPECT_EQ(
        core_error(a.call("sync_run", run_args(location.path(), R"(,"join":"replace")"))),
        (CoreError{ErrorKind::Validation, "This vault is already synced with that location", 0}));
    // The replace is refused before its backup is written. Equality with a default section covers
    // the three refusals that came after the section was reset.
    EXPECT_FALSE(fs::exists(a.home / "backups"));
    EXPECT_EQ(a.sync_section(), SyncConfig{});
    EXPECT_TRUE(a.events.empty());
    EXPECT_FALSE(a.sync->running.load());
}

TEST(SyncRunCommand, SuccessLiftsAPauseAndAVaultWithoutIdentityKeepsTheBinding) {
    TempFolder location;
    // `false` gives an installation without a vault identity. With no id to compare, the foreign
    // binding does not stop the pass as it does in the test above, and the pass has no id to
    // overwrite it with.
    Install a(false);
    put(a.vault, "n.md", "n");
    a.save_sync_section(SyncConfig{std::nullopt, 5, std::nullopt, "other-vault"});
    a.sync->paused.store(true);
    a.sync->pause_held.store(true);
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    EXPECT_FALSE(a.sync->paused.load());
    EXPECT_FALSE(a.sync->pause_held.load());
    EXPECT_EQ(a.sync_section().bound_vault_id, "other-vault");
    EXPECT_TRUE(a.sync_section().last_synced_at);
}

TEST(SyncRunCommand, ReplaceWritesABackupBeforeTakingTheLocationsNotes) {
    TempFolder location;
    Install a;
    Install b;
    put(a.vault, "remote.md", "from a");
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    put(b.vault, "local.md", "from b");

    // Both sides hold notes and b has not synced here before, so without a join choice the command
    // asks instead of merging or overwriting.
    auto asked = b.call("sync_run", run_args(location.path()));
    EXPECT_EQ(core_error(asked).kind, ErrorKind::JoinChoiceRequired);
    ASSERT_TRUE(b.call("sync_run", run_args(location.path(), R"(,"join":"replace")")));
    // Exactly one entry also shows that the call which only asked made no backup.
    ASSERT_EQ(korvane::testing::names_in(b.home / "backups").size(), 1u);
    EXPECT_TRUE(read_file(b.vault / "remote.md").ends_with("from a"));
    EXPECT_FALSE(fs::exists(b.vault / "local.md"));
}

TEST(SyncTargetSetCommand, ClearsTheLastSyncOnlyWhenTheTargetChanges) {
    Install a;
    const std::string stored =
        R"({"kind":"webdav","url":"https://dav.example.com","username":"ann"})";
    const std::string renamed =
        R"({"kind":"webdav","url":"https://dav.example.com","username":"bob"})";
    // Stamps the section again before each case. Once a case has cleared the time, the next one
    // would otherwise have nothing to keep or lose.
    auto with_stamp = [&] {
        SyncConfig section = a.sync_section();
        section.last_synced_at = "2026-01-01T00:00:00+00:00";
        a.save_sync_section(section);
    };
    ASSERT_TRUE(a.call("sync_target_set", R"({"target":)" + stored + "}"));
    EXPECT_EQ(a.sync_section().target,
              (SyncTarget{WebdavTarget{"https://dav.example.com", "ann"}}));
    struct Case {
        std::string target;
        bool keeps;
    };
    // The order matters, since each case is compared with the target the previous one left: the
    // same target keeps the time, a changed username alone clears it, going from a target to null
    // clears it, and null over null keeps it.
    for (const Case& c :
         {Case{stored, true}, Case{renamed, false}, Case{"null", false}, Case{"null", true}}) {
        with_stamp();
        ASSERT_TRUE(a.call("sync_target_set", R"({"target":)" + c.target + "}"));
        EXPECT_EQ(a.sync_section().last_synced_at.has_value(), c.keeps) << c.target;
    }
    EXPECT_EQ(a.events.back().first, "config:sync-changed");
    EXPECT_EQ(a.events.back().second, json::to_string(a.sync_section()));
}

TEST(SyncTargetSetCommand, RefusesUserInformationInTheAddressAndLiftsAPause) {
    Install a;
    a.sync->paused.store(true);
    a.sync->pause_held.store(true);
    // The address starts with a space, so the check has to find "ann:pw@" despite leading blanks.
    auto refused = a.call(
        "sync_target_set",
        R"({"target":{"kind":"webdav","url":" https://ann:pw@dav.example.com","username":"ann"}})");
    EXPECT_EQ(
        core_error(refused),
        (CoreError{ErrorKind::Validation,
                   "Put the username and password in their own fields, not in the address.", 0}));
    EXPECT_TRUE(a.sync->paused.load());
    EXPECT_TRUE(a.events.empty());
    // Addresses no provider could use are refused when set, not only when a pass starts.
    const std::pair<const char*, const char*> unusable[] = {
        {"ftp://dav.example.com/x", "The server address must start with http:// or https://"},
        {"file:///etc/", "The server address must start with http:// or https://"},
        {"htp:/bad url", "The server address must start with http:// or https://"},
        {"https://dav.example.com/my notes",
         "The server address has a space in it. Write a space in a folder name as %20."},
        {"http://10.0.0.2/dav",
         "Unencrypted HTTP is refused because it sends passwords in "
         "cleartext. Use HTTPS or a local loopback server "
         "(localhost/127.0.0.1), or append ?allow_insecure_http=true to "
         "opt in."},
    };
    for (const auto& [url, refusal] : unusable) {
        auto bad = a.call("sync_target_set", std::string(R"({"target":{"kind":"webdav","url":")") +
                                                 url + R"(","username":"ann"}})");
        EXPECT_EQ(core_error(bad), (CoreError{ErrorKind::Validation, refusal, 0})) << url;
    }
    EXPECT_FALSE(a.sync_section().target.has_value());
    EXPECT_TRUE(a.events.empty());
    // These fail while the arguments are decoded, before the command sees a target, so they come
    // back as InvalidArgs and not as a CoreError. The kind is matched with its case, and a number
    // is not turned into a string.
    const std::pair<const char*, const char*> malformed[] = {
        {R"({"kind":"WebDAV","url":"x","username":"y"})", "unknown variant `WebDAV`"},
        {R"({"kind":"webdav","url":"x"})", "missing field `username`"},
        {R"({"kind":"googleDrive","email":7})", "invalid type: integer `7`, expected a string"},
        {"5", "expected internally tagged enum SyncTarget"},
    };
    for (const auto& [target, reason] : malformed) {
        auto bad = a.call("sync_target_set", std::string(R"({"target":)") + target + "}");
        // Stops the test here on another error type, because std::get on the next line throws when
        // the error holds a different alternative.
        ASSERT_TRUE(korvane::testing::is_invalid_args(bad)) << target;
        EXPECT_THAT(std::get<InvalidArgs>(bad.error()).reason, ::testing::HasSubstr(reason));
    }

    // Setting a folder target up is what makes its folder; a pass never does.
    korvane::testing::TempFolder parent;
    const std::filesystem::path folder = parent / "Sync here";
    ASSERT_TRUE(a.call("sync_target_set",
                       R"({"target":{"kind":"localFolder","path":")" + folder.string() + "\"}}"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(a.sync->paused.load());
    EXPECT_FALSE(a.sync->pause_held.load());
    // A new target both raises the wake flag and leaves a signal to take, besides lifting the
    // pause.
    EXPECT_TRUE(a.sync->wake.load());
    EXPECT_TRUE(a.sync->notify.try_take());
}

TEST(SyncBindVaultCommand, BindsTheOpenVaultUnlessAPassRuns) {
    Install a;
    a.save_sync_section(SyncConfig{std::nullopt, 5, std::nullopt, "other"});
    a.sync->running.store(true);
    EXPECT_EQ(core_error(a.call("sync_bind_vault")),
              (CoreError{ErrorKind::Conflict, "A sync pass is already in progress", 0}));
    EXPECT_EQ(a.sync_section().bound_vault_id, "other");
    a.sync->running.store(false);
    // The second round binds the vault that is already bound: it succeeds again, and neither round
    // emits an event.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(a.call("sync_bind_vault"));
        EXPECT_EQ(a.sync_section().bound_vault_id, a.state->vault_id);
    }
    EXPECT_FALSE(a.sync->running.load());
    EXPECT_TRUE(a.events.empty());

    Install none(false);
    EXPECT_EQ(core_error(none.call("sync_bind_vault")).kind, ErrorKind::NoVault);
}

TEST(SyncCredentialCommands, AnswerPerKindWithoutTheStore) {
    Install a;
    // Left without its outer closing brace on purpose; each call below adds either "}" alone or a
    // secret and then the brace.
    const std::string folder = R"({"target":{"kind":"localFolder","path":"/x"})";
    EXPECT_EQ(core_error(a.call("sync_set_credential", folder + R"(,"secret":"s"})")),
              (CoreError{ErrorKind::Sync, "A local folder needs no password.", 0}));
    // A folder needs no password, so it counts as having its credential, and forgetting one
    // succeeds with nothing to remove.
    EXPECT_EQ(*a.call("sync_has_credential", folder + "}"), "true");
    EXPECT_EQ(*a.call("sync_forget_credential", folder + "}"), "null");
    EXPECT_EQ(
        core_error(a.call(
            "sync_set_credential",
            R"({"target":{"kind":"korvaneCloud","accountEmail":"a","vaultId":"v"},"secret":"s"})")),
        (CoreError{ErrorKind::Validation, "Korvane Cloud credentials cannot be set directly", 0}));
    EXPECT_EQ(
        core_error(a.call("sync_test_connection_with",
                          R"({"target":{"kind":"googleDrive","email":"a@x.io"},"secret":""})")),
        (CoreError{ErrorKind::Validation, "Only a WebDAV account takes a typed password", 0}));
}

TEST(SyncDropboxSignInCommands, SayWhatToSetWhenNoAppKeyIsConfigured) {
    Install a;
    // The text names the full path of dropbox.json in this installation's home, so it has to be
    // built at run time.
    const CoreError expected{ErrorKind::NotConfigured,
                             "Dropbox is not configured in this build; to use a Dropbox app of "
                             "your own, put its app key as \"appKey\" in " +
                                 (a.home.path() / "dropbox.json").string() + ".",
                             0};
    EXPECT_EQ(core_error(a.call("sync_dropbox_start_auth")), expected);
    EXPECT_EQ(core_error(a.call("sync_dropbox_finish_auth", R"({"code":"pasted"})")), expected);
    // Without a code the arguments fail to decode, and that comes ahead of the app key check.
    EXPECT_TRUE(korvane::testing::is_invalid_args(a.call("sync_dropbox_finish_auth", "{}")));
}

TEST(SyncTestConnectionCommand, ReachesALocalFolder) {
    TempFolder location;
    Install a;
    EXPECT_EQ(*a.call("sync_test_connection", run_args(location.path())), "true");
    EXPECT_EQ(core_error(a.call("sync_test_connection", run_args("  "))),
              (CoreError{ErrorKind::Sync, "Choose a folder to sync into.", 0}));
}

TEST(SyncRunCommand, AStaleSaveFromTheFrontEndKeepsWhatThePassWrote) {
    TempFolder location;
    Install a;
    put(a.vault, "n.md", "n");
    ASSERT_TRUE(a.call("sync_target_set", R"({"target":)" + folder_target(location.path()) + "}"));
    // Taken after the target is set but before the pass, so this copy lacks what the pass is about
    // to write.
    AppConfig stale = load_config(a.home.path())->config;
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    const SyncConfig written = a.sync_section();

    stale.sync.interval_minutes = 15;
    stale.sync.target.reset();
    // The save takes the interval from the stale copy but keeps the target, last sync time and
    // binding already stored. Writing the copy whole would drop the target and undo the pass's
    // record.
    auto saved = app_config_save(a.home.path(), stale, {});
    ASSERT_TRUE(saved);
    const SyncConfig after = a.sync_section();
    EXPECT_EQ(after.interval_minutes, 15u);
    EXPECT_EQ(after.target, written.target);
    EXPECT_EQ(after.last_synced_at, written.last_synced_at);
    EXPECT_EQ(after.bound_vault_id, written.bound_vault_id);
}

TEST(SyncCleanupCommands, RespectARunningPassAndReleaseTheFlag) {
    TempFolder location;
    Install a;
    a.sync->running.store(true);
    EXPECT_EQ(core_error(a.call("sync_cleanup", run_args(location.path()))),
              (CoreError{ErrorKind::Conflict, "A sync pass is already in progress", 0}));
    a.sync->running.store(false);
    // A blank folder fails the cleanup itself, and the flag must be free afterwards or every later
    // pass would be refused as a conflict.
    EXPECT_EQ(core_error(a.call("sync_cleanup", run_args("  "))).kind, ErrorKind::Sync);
    EXPECT_FALSE(a.sync->running.load());
    EXPECT_EQ(*a.call("sync_cleanup", run_args(location.path())),
              R"({"deleted":0,"bytes":0,"keptRecent":0})");
    EXPECT_EQ(*a.call("sync_storage_usage", run_args(location.path())), "null");
}

TEST(SyncJoinPreviewCommand, CountsBothSidesWithoutChangingThem) {
    TempFolder location;
    Install a;
    Install b;
    // A location nobody has synced to counts as zero notes rather than an error. The local name is
    // the last component of the vault's path.
    EXPECT_EQ(*b.call("sync_join_preview", run_args(location.path())),
              R"({"localNotes":0,"remoteNotes":0,"localName":)" +
                  json::to_string(b.vault.path().filename().string()) + R"(,"remoteFolders":0})");
    for (const char* rel : {"top.md", "A/one.md", "A/two.md", "A/B/C/deep.md", "gone.md"})
        put(a.vault, rel, "x");
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    fs::remove(a.vault / "gone.md");
    // The second pass carries the deletion of gone.md to the location, so 5 notes less 1 leaves
    // the 4 expected below.
    ASSERT_TRUE(a.call("sync_run", run_args(location.path())));
    put(b.vault, "mine.md", "y");
    auto preview = json::parse(*b.call("sync_join_preview", run_args(location.path())));
    EXPECT_EQ(*preview->find("localNotes")->get<std::uint64_t>(), 1u);
    EXPECT_EQ(*preview->find("remoteNotes")->get<std::uint64_t>(), 4u);
    // The two are A and A/B/C, which hold notes directly. A/B holds only a folder, and counting it
    // would give 3; top.md lies at the root and adds none.
    EXPECT_EQ(*preview->find("remoteFolders")->get<std::uint64_t>(), 2u);
    EXPECT_FALSE(fs::exists(b.vault / "top.md"));
}

}  // namespace
}  // namespace korvane::sync
