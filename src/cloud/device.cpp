/*
 * Gives the cloud client a name for this machine: the host name when there is a usable one,
 * otherwise "Desktop" and a random suffix kept on disk. `init_device_name` settles it once in
 * `g_name`, which `g_name_mu` guards, and `device_descriptor` copies it from there. A descriptor
 * asked for earlier is worked out on the spot with the suffix "0000" and is not stored, so a later
 * init still decides the name.
 */
#include "cloud/device.hpp"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <optional>

#include "base/fs/fsutil.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"

namespace korvane::cloud {
namespace {

constexpr std::string_view kPlatform = "linux";

std::mutex g_name_mu;
std::optional<std::string> g_name;

// The kernel's and systemd's placeholders say that no name was given to the machine.
bool is_unnamed(std::string_view name) {
    return name.empty() || name == "(none)" || name == "localhost";
}

bool is_suffix(std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

}  // namespace

std::string device_suffix(const std::filesystem::path& app_dir) {
    const auto path = app_dir / "device-suffix";
    if (auto text = read_whole_file(path)) {
        const std::string_view trimmed = unicode::trim(*text);
        if (is_suffix(trimmed)) return std::string(trimmed);
    }
    std::array<unsigned char, 2> bytes{};
    random_bytes(bytes);
    // Two random bytes give exactly the four digits `is_suffix` accepts on the next read: 0x0a and
    // 0xf3 become "0af3".
    const std::string suffix = hex_lower(bytes);
    // A folder that cannot be made does not stop the sign-in name: the suffix is returned even if
    // it was not saved, and the next call then draws another.
    std::error_code ec;
    std::filesystem::create_directories(app_dir, ec);
    (void)write_file_atomic(path, suffix, "device-suffix");
    return suffix;
}

std::optional<std::string> host_name() {
    // The buffer starts zeroed and its last byte is withheld from `gethostname`, so it is
    // terminated even if a name is cut short.
    char buffer[HOST_NAME_MAX + 1] = {};
    std::string name;
    if (gethostname(buffer, sizeof buffer - 1) == 0) name = std::string(unicode::trim(buffer));
    if (is_unnamed(name))
        if (auto file = read_whole_file("/etc/hostname")) name = std::string(unicode::trim(*file));
    if (is_unnamed(name) || !is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::string device_name_from(const std::optional<std::string>& host, std::string_view suffix) {
    const std::string_view trimmed = host ? unicode::trim(*host) : std::string_view();
    if (trimmed.empty() || !is_valid_utf8(trimmed)) return "Desktop " + std::string(suffix);
    return std::string(trimmed);
}

void init_device_name(const std::filesystem::path& app_dir) {
    std::string name = device_name_from(host_name(), device_suffix(app_dir));
    // The file and host lookups above run without the lock; of two racing callers, the first to
    // get here decides the name.
    std::lock_guard lock(g_name_mu);
    if (!g_name) g_name = std::move(name);
}

DeviceInfo device_descriptor() {
    {
        std::lock_guard lock(g_name_mu);
        if (g_name) return DeviceInfo{*g_name, std::string(kPlatform)};
    }
    return DeviceInfo{device_name_from(host_name(), "0000"), std::string(kPlatform)};
}

}  // namespace korvane::cloud
