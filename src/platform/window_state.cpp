#include "platform/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/fs/fsutil.hpp"
#include "base/json/json.hpp"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

std::optional<int> int_member(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value) return std::nullopt;
    if (auto u = value->get<std::uint64_t>(); u && *u <= std::numeric_limits<int>::max())
        return static_cast<int>(*u);
    if (auto i = value->get<std::int64_t>(); i && *i >= std::numeric_limits<int>::min())
        return static_cast<int>(*i);
    return std::nullopt;
}

std::optional<json::Value> read_document(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str(), json::KeyOrder::document);
    if (!value || !value->get<json::Object>()) return std::nullopt;
    return std::move(*value);
}

}  // namespace

std::optional<WindowState> read_window_state(const fs::path& file, std::string_view label) {
    auto document = read_document(file);
    if (!document) return std::nullopt;
    const auto* entry = document->find(label);
    if (!entry || !entry->get<json::Object>()) return std::nullopt;
    WindowState state;
    auto width = int_member(*entry, "width"), height = int_member(*entry, "height");
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    state.width = *width;
    state.height = *height;
    auto x = int_member(*entry, "x"), y = int_member(*entry, "y");
    state.has_position = x && y;
    state.x = x.value_or(0);
    state.y = y.value_or(0);
    if (const auto* maximized = entry->find("maximized"); maximized && maximized->get<bool>())
        state.maximized = *maximized->get<bool>();
    return state;
}

Status write_window_state(const fs::path& file, std::string_view label, const WindowState& state) {
    json::Object root;
    if (auto document = read_document(file))
        for (auto& member : *document->get<json::Object>())
            if (member.first != label) root.push_back(std::move(member));
    json::Object entry;
    entry.emplace_back("width", json::Value(state.width));
    entry.emplace_back("height", json::Value(state.height));
    if (state.has_position) {
        entry.emplace_back("x", json::Value(state.x));
        entry.emplace_back("y", json::Value(state.y));
    }
    entry.emplace_back("maximized", json::Value(state.maximized));
    root.emplace_back(std::string(label), json::Value(std::move(entry)));

    std::string text;
    json::Writer writer(text, json::Writer::Style::indented);
    writer.value(json::Value(std::move(root)));

    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return write_file_atomic(file, text, "window-state");
}

WindowSize fit_window_size(WindowSize wanted, WindowSize minimum, WindowSize area) {
    const auto fit = [](int size, int least, int room) {
        if (room <= 0 || size <= room) return size;
        return std::max(room, least);
    };
    return {fit(wanted.width, minimum.width, area.width),
            fit(wanted.height, minimum.height, area.height)};
}

}  // namespace korvane::platform
