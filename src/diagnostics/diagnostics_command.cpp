/*
 * Answers the diagnostics command by filling a DiagnosticsInputs from the call's arguments, the
 * host's facts, the config and the open vault, then returning diagnostics_gather's result as JSON.
 * Arguments that can't be read end the call with an error, whereas a config or vault count that
 * can't be read leaves the defaults, so a report is still made.
 */
#include "diagnostics/diagnostics_command.hpp"

#include "base/json/json.hpp"
#include "commands/command.hpp"
#include "diagnostics/diagnostics.hpp"
#include "os/folders.hpp"
#include "os/opener.hpp"
#include "vault/open.hpp"

namespace korvane {
namespace {

// Both fields may be absent; diagnostics_gather chooses the fallbacks.
struct DiagnosticsArgs {
    std::optional<std::string> ui_language;
    std::optional<std::string> webview_version;
};
KORVANE_JSON_RECORD(DiagnosticsArgs,
                    json::record<DiagnosticsArgs>(
                        "DiagnosticsArgs", json::field("uiLanguage", &DiagnosticsArgs::ui_language),
                        json::field("webviewVersion", &DiagnosticsArgs::webview_version)));

}  // namespace

std::string_view sync_target_kind(const AppConfig& config) {
    if (!config.sync.target) return "none";
    // Resolves to the overload for a target, so this function adds just the "none" case.
    return sync_target_kind(*config.sync.target);
}

CommandResult diagnostics_gather_command(const DiagnosticsEnv& env, const CommandCall& call) {
    auto args = read_call_args<DiagnosticsArgs>(call);
    if (!args) return std::unexpected(std::move(args).error());

    DiagnosticsInputs inputs;
    inputs.app_version = env.facts.app_version;
    inputs.os = env.facts.os;
    inputs.os_version = os::os_version_text(inputs.os);
    inputs.ui_language = std::move(args->ui_language);
    inputs.webview_version = std::move(args->webview_version);
    if (env.facts.webview_version) inputs.host_webview_version = env.facts.webview_version();
    // Stays at its defaults when there is no data folder or the load fails.
    AppConfig config;
    if (auto dir = os::app_data_dir())
        if (auto loaded = load_config(*dir)) config = std::move(loaded->config);
    inputs.sync_target_kind = std::string(sync_target_kind(config));
    if (env.vault_root) inputs.vault_root = env.vault_root();
    if (inputs.vault_root) {
        if (auto counts = vault::count_vault_entries(*inputs.vault_root)) {
            inputs.note_count = counts->note_count;
            inputs.folder_count = counts->folder_count;
        }
    }
    // The folder the crash log uses, so the early one serves until set_log_dir has run.
    inputs.logs_dir = current_logs_dir();
    return diagnostics_report_json(diagnostics_gather(inputs));
}

}  // namespace korvane
