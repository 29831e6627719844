#include "vault/asset_scope.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"

namespace korvane::vault {
namespace {

namespace fs = std::filesystem;

struct Scope {
    std::mutex mutex;
    std::vector<fs::path> roots;  // lexically normal, absolute
};

Scope& scope() {
    static Scope instance;
    return instance;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    auto out = percent_decode_strict(text);
    if (!out || out->find('\0') != std::string::npos) return std::nullopt;
    return out;
}

Status add_asset_scope(const fs::path& folder) {
    if (!folder.is_absolute())
        return fail(ErrorKind::OutsideVault, "asset scope folder must be absolute");
    std::lock_guard lock(scope().mutex);
    scope().roots.push_back(folder.lexically_normal());
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (!ec) scope().roots.push_back(canonical);
    return {};
}

Result<fs::path> resolve_asset_request(std::string_view encoded_path) {
    encoded_path = encoded_path.substr(0, encoded_path.find_first_of("?#"));
    auto decoded = percent_decode(encoded_path);
    if (!decoded) return fail(ErrorKind::OutsideVault, "malformed asset path");
    fs::path path(*decoded);
    if (!path.is_absolute()) return fail(ErrorKind::OutsideVault, "asset path is not absolute");
    for (const auto& part : path)
        if (part == "..") return fail(ErrorKind::OutsideVault, "parent segments not permitted");

    const fs::path lexical = path.lexically_normal();
    std::lock_guard lock(scope().mutex);
    auto in_scope = [](const fs::path& p) {
        for (const auto& root : scope().roots)
            if (path_within(p, root)) return true;
        return false;
    };
    // The request is checked before the file system is asked anything, so nothing is learnt of
    // files outside the scope; then the file it finally names must lie in the scope too, so a
    // link inside a vault that points elsewhere is refused.
    if (!in_scope(lexical)) return fail(ErrorKind::OutsideVault, "outside the asset scope");
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(ErrorKind::NotFound, "no such file");
    if (!in_scope(canonical)) return fail(ErrorKind::OutsideVault, "outside the asset scope");
    if (!fs::is_regular_file(canonical, ec)) return fail(ErrorKind::NotFound, "not a file");
    return canonical;
}

void clear_asset_scope_for_tests() {
    std::lock_guard lock(scope().mutex);
    scope().roots.clear();
}

}  // namespace korvane::vault
