// The notes the kill loops write: each names itself and its version and ends in a marker, so a
// file that is not one whole version of one note is told apart from every whole one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvane::testing {

inline std::string note_text(int id, unsigned version, std::size_t padding) {
    return "id=" + std::to_string(id) + "\nv=" + std::to_string(version) + "\n" +
           std::string(padding, 'x') + "\nend\n";
}

// The note `text` holds, or -1 for text that is not one whole version of a note.
inline int whole_note_id(const std::string& text) {
    if (!text.starts_with("id=") || !text.ends_with("\nend\n")) return -1;
    const auto nl = text.find('\n');
    const auto v = text.find("\nv=");
    const auto body = text.find('\n', v + 1);
    if (v != nl || body == std::string::npos) return -1;
    for (std::size_t i = body + 1; i + 5 < text.size(); ++i)
        if (text[i] != 'x') return -1;
    return std::atoi(text.c_str() + 3);
}

inline bool is_hidden(const std::filesystem::path& rel) {
    for (const auto& part : rel)
        if (part.native().starts_with('.')) return true;
    return false;
}

}  // namespace korvane::testing
