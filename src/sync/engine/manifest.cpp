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

std::size_t pretty_size_estimate(const Manifest& manifest) {
    // A record takes about 340 bytes in the pretty form; room for all of them at once spares
    // the text its copies and first touches as it grows.
    return 1024 + 384 * manifest.resources.size() + 64 * manifest.folders.size() +
           64 * manifest.unplaced.size();
}

std::string serialize_manifest_pretty(const Manifest& manifest) {
    std::string text;
    text.reserve(pretty_size_estimate(manifest));
    json::Writer w(text, json::Writer::Style::indented);
    json::write(w, manifest);
    return text;
}

}  // namespace korvane::sync
