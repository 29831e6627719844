#include "sync/engine/manifest.hpp"

namespace korvane::sync {

Result<Manifest> deserialize_manifest(std::string_view text) {
    auto read = json::read_text<Manifest>(text);
    if (!read) return fail(ErrorKind::Sync, read.error().text());
    return std::move(*read);
}

Result<Manifest> deserialize_manifest_value(const json::Value& value) {
    auto read = json::read_value<Manifest>(value);
    if (!read) return fail(ErrorKind::Sync, read.error().text());
    return std::move(*read);
}

std::string serialize_manifest_pretty(const Manifest& manifest) {
    return json::to_indented(manifest);
}

}  // namespace korvane::sync
