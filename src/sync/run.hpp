// The one way a sync pass starts, for the `sync_run` command and the scheduler alike, and the
// state sync keeps of the open vault between passes.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "notes/entries.hpp"
#include "sync/engine/report.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"
#include "sync/target.hpp"

namespace korvane::vault {
struct VaultState;
}

namespace korvane::sync {

// What sync keeps of the open vault between passes; one per process, shared by the commands,
// the scheduler and the vault commands' "sync in progress" check.
struct SyncState {
    // Held from a successful compare-and-swap to the end of a pass, a clean-up or a binding.
    std::atomic<bool> running{false};
    // A nudge the scheduler has not taken yet.
    std::atomic<bool> wake{false};
    // Automatic sync stopped after a permanent error; while `pause_held`, a nudge keeps it so.
    std::atomic<bool> paused{false};
    std::atomic<bool> pause_held{false};
    // Ends the scheduler's wait early.
    WakeSignal notify;
};

// Holds `running` from a successful compare-and-swap until the scope ends.
class RunningGuard {
  public:
    explicit RunningGuard(std::atomic<bool>& flag);
    ~RunningGuard();
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    bool held() const { return flag_ != nullptr; }

  private:
    std::atomic<bool>* flag_ = nullptr;
};

// The open vault's identity as sync compares and binds it: the one cached when the vault was
// put in, since a pass must never read or create the identity file itself.
std::optional<std::string> vault_identity(vault::VaultState& state);

inline constexpr std::string_view kAlreadyRunning = "A sync pass is already in progress";

using ProviderBuilder = std::function<Result<std::unique_ptr<SyncProvider>>(const SyncTarget&)>;

// What sync is handed by the composition root; tests put recorders and their own clock here.
struct SyncEnv {
    vault::VaultState* state = nullptr;
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    // The folder of config.json and of the pre-sync backups.
    std::function<Result<std::filesystem::path>()> app_data_dir;
    // Delivers an event to the pages; failures are ignored by the callers.
    std::function<void(std::string_view name, std::string_view payload)> emit;
    notes::TrashService trash;
    // Opens a sign-in address in place of the desktop's browser when set (the end-to-end build's
    // tests play the browser); the address is checked as `os::open_in_browser` checks it.
    std::function<Status(const std::string& url)> open_browser;
    // Builds Korvane Cloud providers over the account session; the kind is unavailable without.
    CloudProviderFactory cloud;
    // Replaces `sync::build_provider` (with `cloud`) when set, as tests do.
    ProviderBuilder build_provider;
    Runtime* runtime = nullptr;
    Clock* clock = nullptr;  // the system clock when null
};

struct PassRequest {
    SyncTarget target;
    // The user confirmed a large deletion.
    bool allow_mass_delete = false;
    // The user's answer to a first sync with notes on both sides: "merge" or "replace".
    std::optional<std::string> join;
    // Compares the vault's identity file with the identity cached when the vault was opened.
    bool check_vault_identity = false;
    RetryEnv retry;
    // Called once the provider is built, just before the pass.
    std::function<void()> on_started;
    // Called after a successful pass with its provider, while `running` is still held.
    std::function<void(const SyncProvider&)> after_success;
};

// Where a pass that did not succeed stopped: the scheduler stays silent before `Device`, logs
// a device failure, and reports the rest.
enum class PassStage { Binding, Running, Device, Provider, Pass };
struct PassFailure {
    PassStage stage = PassStage::Pass;
    CoreError error;
};

// One pass over the open vault at `root` against `request.target`:
//  - refused (`VaultMismatch`) when the configuration is bound to another vault;
//  - refused (`Conflict`) while another pass, clean-up or binding holds `running`;
//  - on success the pause flags are lifted, `lastSyncedAt` is written, `boundVaultId` is set to
//    this vault when it was unset (never replaced: only `sync_bind_vault` rebinds), and
//    "config:sync-changed" is emitted.
std::expected<SyncReport, PassFailure> start_pass(const SyncEnv& env,
                                                  const std::filesystem::path& root,
                                                  const PassRequest& request);

// The provider for `target` as this environment builds it.
Result<std::unique_ptr<SyncProvider>> provider_for(const SyncEnv& env, const SyncTarget& target);

// The binding of the configuration in `dir` refuses the open vault.
Status check_bound_vault(const SyncEnv& env);

Clock& clock_of(const SyncEnv& env);

}  // namespace korvane::sync
