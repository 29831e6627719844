#include "cloud/device.hpp"

#include <cstdlib>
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

std::optional<std::string> env_text(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || !is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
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
    const std::string suffix = hex_encode(bytes);
    std::error_code ec;
    std::filesystem::create_directories(app_dir, ec);
    (void)write_file_atomic(path, suffix, "device-suffix");
    return suffix;
}

void init_device_name(const std::filesystem::path& app_dir) {
    const std::string suffix = device_suffix(app_dir);
    std::optional<std::string> chosen = env_text("COMPUTERNAME");
    if (!chosen) chosen = env_text("HOSTNAME");
    std::string name = chosen ? std::string(unicode::trim(*chosen)) : std::string();
    if (name.empty()) name = "Desktop " + suffix;
    std::lock_guard lock(g_name_mu);
    if (!g_name) g_name = std::move(name);
}

DeviceInfo device_descriptor() {
    {
        std::lock_guard lock(g_name_mu);
        if (g_name) return DeviceInfo{*g_name, std::string(kPlatform)};
    }
    std::optional<std::string> name = env_text("COMPUTERNAME");
    if (!name) name = env_text("HOSTNAME");
    return DeviceInfo{name ? *name : "Desktop 0000", std::string(kPlatform)};
}

}  // namespace korvane::cloud
