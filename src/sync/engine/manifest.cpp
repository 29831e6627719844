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
    // A record's members, indentation and punctuation take about 200 bytes beside its own texts.
    // Room for all of it at once spares the text its copies, and a text that outgrew its room
    // would double it, 20 MB more at 50,000 notes; room never written to costs no memory.
    std::size_t size = 1024;
    for (const auto& [id, r] : manifest.resources) {
        size +=
            240 + 2 * id.size() + r.kind.size() + r.path.size() + r.hash.size() + r.rev.d.size();
        for (const auto& [device, c] : r.seen) size += 48 + device.size();
    }
    for (const std::string& f : manifest.folders) size += 16 + f.size();
    for (const std::string& u : manifest.unplaced) size += 16 + u.size();
    // Escapes (a quote or a control character in a path) take more than their bytes.
    return size + size / 8;
}

std::string serialize_manifest_pretty(const Manifest& manifest) {
    std::string text;
    text.reserve(pretty_size_estimate(manifest));
    json::Writer w(text, json::Writer::Style::indented);
    json::write(w, manifest);
    return text;
}

}  // namespace korvane::sync
