// The device that signs in: its name, fixed once per process from the machine's host name or a
// stable random suffix kept in the application-data folder, and the descriptor sent with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/records.hpp"

namespace korvane::cloud {

// The four hexadecimal characters of `device-suffix` in `app_dir`; a missing or malformed file
// is replaced by a new random suffix (a failure to write it is ignored).
std::string device_suffix(const std::filesystem::path& app_dir);
// Reads (or makes and writes) `device-suffix` in `app_dir` and fixes the device name; a name
// fixed earlier stays. Never fails.
void init_device_name(const std::filesystem::path& app_dir);
DeviceInfo device_descriptor();

// The machine's host name as `hostname` prints it (`gethostname`, else /etc/hostname); none when
// the machine has no name of its own.
std::optional<std::string> host_name();
// The device name made of a host name and the suffix: the trimmed host name, or "Desktop "
// followed by the suffix when there is none.
std::string device_name_from(const std::optional<std::string>& host, std::string_view suffix);

}  // namespace korvane::cloud
