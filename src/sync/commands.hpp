// The sync commands the front end calls: a pass now, the stored target and binding, the
// scheduler's nudge, the targets' credentials and connection tests.
#pragma once

#include <memory>
#include <vector>

#include "commands/command.hpp"
#include "sync/run.hpp"

namespace korvane::sync {

std::vector<Command> sync_commands(std::shared_ptr<const SyncEnv> env);

}  // namespace korvane::sync
