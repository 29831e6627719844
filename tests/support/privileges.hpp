// Tests of refused file operations, which must run as root too (CI runs as root): the immutable
// flag, which binds root, and a thread that gives up root's way past folder permissions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace korvane::testing {

// True under CI (CI=true), where a test that cannot run is a failure, not a skip.
bool in_ci();

// Sets or clears the immutable flag; false where the file system or the process cannot.
bool set_immutable(const std::filesystem::path& path, bool on);

// Runs `body` on a thread of its own whose effective capabilities lack the ones that let root
// read, write or search a file whatever its mode. False (without running it) when that cannot be
// arranged. Capabilities are per thread, so the rest of the process keeps them.
bool run_without_permission_override(const std::function<void()>& body);

}  // namespace korvane::testing

// Skips a test that this machine cannot run, or fails it under CI.
#define KORVANE_SKIP_OR_FAIL_IN_CI(reason)                                        \
    do {                                                                          \
        if (::korvane::testing::in_ci()) FAIL() << "cannot run here: " << reason; \
        GTEST_SKIP() << reason;                                                   \
    } while (false)
