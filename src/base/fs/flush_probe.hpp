// A test seam on the atomic writer's flushes: power loss cannot be staged in a test, so the
// tests check instead that every flush a durable write needs happens, in order, before it
// reports success.
#pragma once

#include <filesystem>
#include <functional>

namespace korvane {

enum class FlushKind { File, Folder };

// Called with each flush the writer asks of the kernel, just before it asks; null (the default)
// records nothing. For tests only; not safe to change while writes are running.
void set_flush_probe_for_testing(
    std::function<void(FlushKind, const std::filesystem::path&)> probe);

}  // namespace korvane
