/*
 * Keeps the fixed list of command names and the handlers registered for them, and carries each
 * call from a host to its handler and back as a JSON reply. invoke_handler looks the handler up,
 * runs it on the calling thread or through spawn, and passes the outcome through run_guarded and
 * to_reply to the reply callback. The handlers and the spawner live in one registry behind one
 * mutex, which is released before a handler, a spawner or a reply callback runs. Handlers have to
 * be registered before their calls arrive, or the call is answered as not available.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <thread>

#include "base/json/json.hpp"
#include "base/text/ascii.hpp"

namespace korvane {
namespace {

// A command must be listed here before register_command accepts it. The array size is written out:
// a surplus name does not compile, while a size set too large leaves empty entries that
// command_names would hand out.
constexpr std::array<std::string_view, 91> kCommandNames = {
    // Application shell
    "app_exit", "app_quit_cancel", "platform_info", "diagnostics_gather", "context_menu_ack",
    "context_menu_select",
    // Application configuration
    "app_config_load", "app_config_save", "app_set_language", "quick_capture_register",
    // Vault
    "default_vault_parent", "vault_backup", "vault_close", "vault_create", "vault_current",
    "vault_delete", "vault_move", "vault_open", "vault_probe",
    // Notes, folders, entries and attachments
    "attachment_data_url", "attachment_import", "attachment_save", "daily_notes_reorganise",
    "entry_delete", "entry_delete_many", "entry_move", "entry_move_many", "entry_rename",
    "entry_restore", "entry_reveal", "folder_create", "folder_ensure", "note_create",
    "note_create_exact", "note_duplicate", "note_read", "note_write_atomic", "path_reveal",
    "paths_exist", "tree_scan",
    // Index, search, mentions and note metadata
    "index_delta", "index_snapshot", "mentions_find", "search_vault_cmd",
    // Tasks, history and trash
    "history_load", "history_push", "task_set_meta", "task_toggle", "tasks_scan_vault",
    "trash_delete_permanently", "trash_empty", "trash_list", "trash_restore",
    // Sync targets, scheduling and sync commands
    "sync_bind_vault", "sync_cleanup", "sync_dropbox_finish_auth", "sync_dropbox_start_auth",
    "sync_forget_credential", "sync_google_drive_start_auth", "sync_has_credential",
    "sync_join_preview", "sync_nudge", "sync_run", "sync_set_credential", "sync_storage_usage",
    "sync_target_set", "sync_test_connection", "sync_test_connection_with",
    // Cloud account, sessions and vault sharing
    "cloud_accept_invite", "cloud_approve_grant", "cloud_check_update", "cloud_delete_account",
    "cloud_export", "cloud_invite", "cloud_login", "cloud_logout", "cloud_logout_all",
    "cloud_members", "cloud_open_portal", "cloud_recovery_key_new", "cloud_register",
    "cloud_remove_member", "cloud_request_otp", "cloud_reset_password", "cloud_revoke_session",
    "cloud_save_recovery_key", "cloud_sessions", "cloud_setup_keys", "cloud_status",
    "cloud_verify_otp", "feedback_submit"};

// These run on the calling thread even when the caller does not wait, so they should stay short.
constexpr std::array<std::string_view, 4> kInlineCommands = {
    "app_exit", "app_quit_cancel", "platform_info", "default_vault_parent"};

struct Registry {
    // Guards both members below. It is not recursive, so code holding it must not call back into
    // registration or spawn.
    std::mutex mutex;
    std::map<std::string, CommandHandler, std::less<>> handlers;
    Spawner spawner;
};

Registry& registry() {
    // Created on first use, which the language makes thread-safe, so registration does not depend
    // on the initialisation order of other globals.
    static Registry instance;
    return instance;
}

void spawn(std::function<void()> task) {
    // Copied so that the lock is gone before the spawner runs; a spawner that runs its task at
    // once could otherwise deadlock on the registry.
    Spawner spawner;
    {
        std::lock_guard lock(registry().mutex);
        spawner = registry().spawner;
    }
    if (spawner) {
        spawner(std::move(task));
    } else {
        // Without a spawner each task gets its own thread, and nothing waits for it to finish.
        std::thread(std::move(task)).detach();
    }
}

// A task root never lets an exception escape: it becomes `Io` with the failure's text.
CommandResult run_guarded(const CommandHandler& handler, const CommandCall& call) {
    try {
        return handler(call);
    } catch (const std::exception& e) {
        return std::unexpected(CommandFailure{CoreError{ErrorKind::Io, e.what(), 0}});
    } catch (...) {
        // Covers thrown values that do not derive from std::exception and so carry no text to
        // report.
        return std::unexpected(
            CommandFailure{CoreError{ErrorKind::Io, "the command task ended abnormally", 0}});
    }
}

bool is_visible_ascii_or_tab(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 32 && u <= 126);
    });
}

}  // namespace

// The first header with a matching name decides: if its value has other bytes than visible ASCII
// or tabs, the answer is none, even if a later header of that name would do. The returned view
// points into this call's headers and must not outlive them.
std::optional<std::string_view> CommandCall::header(std::string_view wanted) const {
    for (const auto& [name, value] : headers) {
        if (ascii_iequals(name, wanted)) {
            if (!is_visible_ascii_or_tab(value)) return std::nullopt;
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

void set_command_spawner(Spawner spawner) {
    std::lock_guard lock(registry().mutex);
    registry().spawner = std::move(spawner);
}

std::span<const std::string_view> command_names() {
    return kCommandNames;
}

bool is_command_name(std::string_view name) {
    // Names are 8 to 28 bytes; anything else is not looked up at all.
    if (name.size() < 8 || name.size() > 28) return false;
    // The length bounds above follow the table: "app_exit" has 8 bytes and
    // "sync_google_drive_start_auth" has 28. A shorter or longer new name needs them widened, or
    // it is never found.
    return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

bool is_inline_command(std::string_view name) {
    return std::find(kInlineCommands.begin(), kInlineCommands.end(), name) != kInlineCommands.end();
}

Status register_command(std::string_view name, CommandHandler handler) {
    if (!is_command_name(name))
        return fail(ErrorKind::Validation, "not a command name: " + std::string(name));
    std::lock_guard lock(registry().mutex);
    // Registering a name again replaces its handler; calls that have already copied the old one
    // finish with it.
    registry().handlers.insert_or_assign(std::string(name), std::move(handler));
    return {};
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(reason);
}

std::string json_quote(std::string_view text) {
    std::string out;
    json::write_json_string(out, text);
    return out;
}

// A successful result is forwarded unchanged, so handlers must return text that is already JSON.
// Argument errors become one quoted JSON string, and core errors take the form error_to_json gives
// them.
CommandReply to_reply(std::string_view cmd, CommandResult result) {
    if (result) return {true, std::move(*result)};
    if (const auto* args = std::get_if<InvalidArgs>(&result.error()))
        return {false, json_quote(invalid_args_text(args->key, cmd, args->reason))};
    return {false, error_to_json(std::get<CoreError>(result.error()))};
}

bool invoke_handler(CommandCall call, ReplyFn reply, CallerThread caller) {
    // False means that the name is unknown and `reply` was not called, leaving the answer to the
    // host; the other paths return true.
    if (!is_command_name(call.name)) return false;
    CommandHandler handler;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().handlers.find(call.name);
        // An empty handler is treated below like one that was never registered.
        if (it != registry().handlers.end()) handler = it->second;
    }
    if (!handler) {
        // A command of a subsystem that is not part of this build yet.
        reply({false, json_quote("Command " + call.name + " is not available in this build")});
        return true;
    }
    if (caller == CallerThread::waits || is_inline_command(call.name)) {
        auto result = run_guarded(handler, call);
        reply(to_reply(call.name, std::move(result)));
        return true;
    }
    // The task owns the handler, the call and the reply callback, since this function may return
    // before it runs. True therefore means that the call was accepted, not that it has been
    // answered.
    spawn([handler = std::move(handler), call = std::move(call), reply = std::move(reply)] {
        auto result = run_guarded(handler, call);
        reply(to_reply(call.name, std::move(result)));
    });
    return true;
}

}  // namespace korvane
