// The device that signs in: its name, fixed once per process from the machine's name or a
// stable random suffix kept in the application-data folder, and the descriptor sent with it.
#pragma once

#include <filesystem>
#include <string>

#include "cloud/records.hpp"

namespace korvane::cloud {

// The four hexadecimal characters of `device-suffix` in `app_dir`; a missing or malformed file
// is replaced by a new random suffix (a failure to write it is ignored).
std::string device_suffix(const std::filesystem::path& app_dir);
// Reads (or makes and writes) `device-suffix` in `app_dir` and fixes the device name; a name
// fixed earlier stays. Never fails.
void init_device_name(const std::filesystem::path& app_dir);
DeviceInfo device_descriptor();

}  // namespace korvane::cloud
