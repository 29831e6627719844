// Hands every subsystem's commands to the dispatcher; both hosts call it once at start-up.
#pragma once

namespace korvane {

void register_core_commands();

}  // namespace korvane
