/*
 * Connects the core commands to the dispatcher at start-up and implements the diagnostics report.
 * Configuration handlers work on parsed JSON and are wrapped by over_parsed_args, while the
 * diagnostics and context menu commands are registered as they are. The report asks a replaceable
 * callback for the open vault on each call, so that callback may be set before or after
 * registration.
 */
#include "commands.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "config.hpp"
#include "diagnostics.hpp"
#include "dispatcher.hpp"
#include "json.hpp"
#include "lib.hpp"
#include "platform/app_context.hpp"
#include "platform/context_menu.hpp"
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "vault/open.hpp"

namespace korvane {
namespace {

// The dispatcher refuses a name outside its fixed table. The refusal is only logged, so the
// remaining commands still get registered.
void add_command(std::string_view name, CommandHandler handler) {
    if (auto added = register_command(name, std::move(handler)); !added)
        spdlog::error("commands: {}", describe_error(added.error()));
}

// Commands written over parsed arguments; the hosts always deliver a JSON object as text.
template <class Result>
CommandHandler over_parsed_args(std::function<Result(const json::Value&)> body) {
    return [body = std::move(body)](const CommandCall& call) -> CommandResult {
        auto args = json::parse(call.args);
        if (!args)
            return std::unexpected(
                CommandFailure{CoreError{ErrorKind::Validation, args.error().text(), 0}});
        // Only the parse has been checked at this point; whether the value is an object with the
        // right members is left to the body.
        auto result = body(*args);
        if (result) return std::move(*result);
        return std::unexpected(std::visit(
            [](auto&& failure) -> CommandFailure {
                using F = std::decay_t<decltype(failure)>;
                // A core error passes through unchanged. The other kind of failure becomes
                // InvalidArgs, and needs `key` and `reason` members for this branch to compile.
                if constexpr (std::is_same_v<F, CoreError>)
                    return failure;
                else
                    return InvalidArgs{failure.key, failure.reason};
            },
            std::move(result).error()));
    };
}

std::mutex g_vault_source_mutex;
std::function<std::optional<std::filesystem::path>()> g_vault_source;

std::optional<std::filesystem::path> open_vault_root() {
    // The callback is copied under the lock and called after its release, so it may take locks of
    // its own or even call set_vault_root_source without a deadlock. An unset callback counts as
    // no open vault.
    std::function<std::optional<std::filesystem::path>()> source;
    {
        std::lock_guard lock(g_vault_source_mutex);
        source = g_vault_source;
    }
    return source ? source() : std::nullopt;
}

// A string or null argument; absent counts as null.
std::expected<std::optional<std::string>, CommandFailure> optional_text(const json::Value& args,
                                                                        std::string_view key) {
    auto value = json::read_member<std::optional<std::string>>(args, key);
    if (!value) return std::unexpected(InvalidArgs{std::string(key), value.error().text()});
    return std::move(*value);
}

}  // namespace

void set_vault_root_source(std::function<std::optional<std::filesystem::path>()> source) {
    std::lock_guard lock(g_vault_source_mutex);
    g_vault_source = std::move(source);
}

std::string_view sync_target_kind(const AppConfig& config) {
    // The position in this list must match the order of the alternatives in `sync.target`: index 1
    // gives "webdav". Adding or reordering a target needs the same change here, as the index is
    // not checked against the list.
    static constexpr std::string_view kKinds[] = {"localFolder", "webdav", "googleDrive", "dropbox",
                                                  "korvaneCloud"};
    if (!config.sync.target) return "none";
    return kKinds[config.sync.target->index()];
}

// Only bad arguments fail the command.
CommandResult diagnostics_gather_command(const CommandCall& call) {
    auto args = json::parse(call.args);
    if (!args)
        return std::unexpected(
            CommandFailure{CoreError{ErrorKind::Validation, args.error().text(), 0}});
    auto ui_language = optional_text(*args, "uiLanguage");
    if (!ui_language) return std::unexpected(ui_language.error());
    auto webview_version = optional_text(*args, "webviewVersion");
    if (!webview_version) return std::unexpected(webview_version.error());

    DiagnosticsInputs inputs;
    inputs.app_version = std::string(platform::generated_context().identity.version);
    inputs.os = std::string(platform_facts().os);
    inputs.os_version = platform::os_version_text(inputs.os);
    inputs.ui_language = std::move(*ui_language);
    inputs.webview_version = std::move(*webview_version);
    inputs.host_webview_version = host_webview_version();
    // Stays at its defaults when the data folder or the configuration cannot be read, so the
    // report is still produced.
    AppConfig config;
    if (auto dir = platform::app_data_dir())
        if (auto loaded = load_config(*dir)) config = std::move(loaded->config);
    inputs.sync_target_kind = std::string(sync_target_kind(config));
    inputs.vault_root = open_vault_root();
    if (inputs.vault_root) {
        // When counting fails, the counts keep their initial values and the vault root stays in
        // the report.
        if (auto counts = vault::count_vault_entries(*inputs.vault_root)) {
            inputs.note_count = counts->note_count;
            inputs.folder_count = counts->folder_count;
        }
    }
    inputs.logs_dir = current_logs_dir();
    return diagnostics_report_json(diagnostics_gather(inputs));
}

void register_core_commands() {
    register_config_commands([](std::string_view name, ConfigCommandHandler handler) {
        add_command(name, over_parsed_args<ConfigCommandResult>(std::move(handler)));
    });
    add_command("diagnostics_gather", diagnostics_gather_command);
    platform::register_context_menu_commands(add_command);
}

}  // namespace korvane
