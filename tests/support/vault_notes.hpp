// What a vault holds as the sync tests compare it: each note's text after its front matter,
// and every file of a folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace korvane::sync::testing {

// The text after the front matter (which carries the note's id), without leading blank lines.
inline std::string body_of(std::string_view text) {
    const std::size_t end = text.starts_with("---\n") ? text.find("\n---\n") : std::string::npos;
    std::string body(end == std::string::npos ? text : text.substr(end + 5));
    while (body.starts_with('\n')) body.erase(0, 1);
    return body;
}

// Every note of a vault (hidden places left out) with its text after the front matter.
inline std::map<std::string, std::string> notes_of(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename().native().starts_with(".")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".md")
            out[it->path().lexically_relative(root).generic_string()] =
                body_of(korvane::testing::read_file(it->path()));
    }
    return out;
}

// Every path and file content under `root`, for the check that nothing there changed.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().lexically_relative(root).generic_string()] =
            e.is_regular_file() ? korvane::testing::read_file(e.path()) : std::string("<dir>");
    return out;
}

// Replaces the text after the front matter, keeping the note's id.
inline void set_body(const std::filesystem::path& path, std::string_view body) {
    const std::string text = korvane::testing::read_file(path);
    const std::size_t end = text.starts_with("---\n") ? text.find("\n---\n") : std::string::npos;
    korvane::testing::write_file(
        path,
        (end == std::string::npos ? std::string{} : text.substr(0, end + 5)) + std::string(body));
}

}  // namespace korvane::sync::testing
