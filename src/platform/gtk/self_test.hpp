// The self test (--self-test): the page makes one command round trip, offers a file that the
// host must save, and asks to print; the program exits 0 when all three reached the host.
#pragma once

#include <filesystem>

#include "platform/gtk/window.hpp"

namespace korvane::platform::gtk {

// Starts the test once the page has loaded, and fails it when no reply comes in time.
void arm_self_test(Host& host);

// The download hook's end of the test: `saved` is the file written (empty on failure).
void finish_self_test_download(Host* host, const std::filesystem::path& saved);

}  // namespace korvane::platform::gtk
