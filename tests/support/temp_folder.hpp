// A fresh folder per test on the real file system, and scoped environment changes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace korvane::testing {

namespace fs = std::filesystem;

class TempFolder {
  public:
    explicit TempFolder(const fs::path& base = default_base()) {
        std::string pattern = (base / "korvane-test-XXXXXX").native();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

    static fs::path default_base() {
        const char* tmp = std::getenv("TMPDIR");
        return tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
    }

  private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes `text` to `rel` under `folder`, making the folders on the way.
inline void put(const TempFolder& folder, const std::string& rel, std::string_view text = "text") {
    const fs::path path = folder / rel;
    fs::create_directories(path.parent_path());
    write_file(path, text);
}

// The names of the entries directly in `folder`, sorted; none when it cannot be read.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// The permission bits of `path` (0 when it cannot be read), for files that must stay private.
inline unsigned mode_of(const fs::path& path) {
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    return ec ? 0u : static_cast<unsigned>(perms) & 0777u;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets (or with nullopt unsets) a variable and restores the old value when it ends.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace korvane::testing
