#include "sync/engine/local_manifest.hpp"

#include <limits>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "base/fs/path_filter.hpp"
#include "base/text/utf8.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "vault/state.hpp"

namespace korvane::sync {

namespace {

bool is_per_entry_failure(const CoreError& e) {
    switch (e.kind) {
        case ErrorKind::Modified:
        case ErrorKind::NotFound:
        case ErrorKind::Encoding:
        case ErrorKind::Io:
        case ErrorKind::InvalidName:
        case ErrorKind::OutsideVault:
            return true;
        default:
            return false;
    }
}

}  // namespace

Rev bumped(const Rev& rev, std::string_view device_id) {
    const std::uint64_t c = rev.c == std::numeric_limits<std::uint64_t>::max() ? rev.c : rev.c + 1;
    return Rev{c, std::string(device_id)};
}

std::set<std::string> walk_vault_folders(const fs::path& root) {
    std::set<std::string> folders;
    std::vector<fs::path> stack{root};
    std::set<fs::path> seen;
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        const fs::path canonical = fs::canonical(folder, ec);
        if (!ec && !seen.insert(canonical).second) continue;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::error_code e2;
            if (entry.is_symlink(e2) || e2 || !entry.is_directory(e2) || e2) continue;
            if (is_hidden_vault_path(root, entry.path())) continue;
            const std::string name = entry.path().filename().native();
            if (!notes::is_addressable_name(name)) continue;
            std::string rel = entry.path().lexically_relative(root).generic_string();
            if (rel.empty() || rel.starts_with("..")) continue;
            folders.insert(std::move(rel));
            stack.push_back(entry.path());
        }
    }
    return folders;
}

Result<std::string> write_note_id(const fs::path& root, std::string_view rel, std::string_view id,
                                  vault::VaultState* tracker) {
    const notes::NoteReadResult note = TRY(notes::read_note(root, rel));
    const std::string text = update_front_matter(note.raw, "id", id);
    if (text == note.raw) return note.hash;
    const std::string bytes = note.bom ? "\xEF\xBB\xBF" + text : text;
    TRY(notes::write_note_checked(root, rel, bytes, note.hash));
    if (tracker) vault::note_self_write(*tracker, root / rel);
    return notes::content_hash(text);
}

std::vector<std::string> missing_base_ids(const Manifest& base,
                                          const std::set<std::string>& claimed) {
    std::vector<std::string> out;
    for (const auto& [id, r] : base.resources)
        if (is_live(r) && !claimed.contains(id) && !base.unplaced.contains(id)) out.push_back(id);
    return out;
}

Result<LocalManifest> build_local_manifest(const fs::path& root, const LocalScan& scan,
                                           const Manifest& base, std::string_view device_id,
                                           std::int64_t now, vault::VaultState* tracker) {
    LocalManifest out;
    Manifest& w = out.manifest;
    w = base;
    std::set<std::string> claimed;

    // A per-note failure leaves that note out of this pass instead of ending it.
    auto stamp = [&](const std::string& rel,
                     const std::string& id) -> Result<std::optional<std::string>> {
        auto hash = write_note_id(root, rel, id, tracker);
        if (hash) return std::optional<std::string>{std::move(*hash)};
        if (!is_per_entry_failure(hash.error())) return std::unexpected(hash.error());
        out.skipped.push_back(rel);
        return std::optional<std::string>{};
    };
    auto add_new = [&](const ScannedNote& note) -> Status {
        std::string id = random_uuid_v4();
        auto hash = TRY(stamp(note.rel, id));
        if (!hash) return {};
        w.resources[id] =
            Resource{id, "note", note.rel, *hash, Rev{1, std::string(device_id)}, false, {}};
        claimed.insert(id);
        return {};
    };

    for (const auto& [rel, note] : scan.notes) {
        if (!note.id) {
            std::optional<std::string> match;
            for (const auto& [id, r] : w.resources) {
                if (is_live(r) && r.path == rel && !claimed.contains(id)) {
                    match = id;
                    break;
                }
            }
            if (match) {
                auto hash = TRY(stamp(rel, *match));
                if (!hash) continue;
                Resource& target = w.resources[*match];
                if (*hash != target.hash) target.rev = bumped(target.rev, device_id);
                target.hash = *hash;
                target.deleted = false;
                claimed.insert(*match);
            } else {
                TRY(add_new(note));
            }
            continue;
        }
        const std::string& id = *note.id;
        if (base.resources.contains(id) && !claimed.contains(id)) {
            Resource& r = w.resources[id];
            const bool changed = r.hash != note.hash || r.path != rel || r.deleted;
            r.path = rel;
            r.hash = note.hash;
            if (changed) r.rev = bumped(r.rev, device_id);
            r.deleted = false;
            claimed.insert(id);
        } else if (claimed.contains(id)) {
            TRY(add_new(note));
        } else {
            w.resources[id] =
                Resource{id, "note", rel, note.hash, Rev{1, std::string(device_id)}, false, {}};
            claimed.insert(id);
        }
    }

    for (const std::string& id : missing_base_ids(base, claimed)) {
        Resource& r = w.resources[id];
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(root / r.path, ec);
        if ((ec && ec != std::errc::no_such_file_or_directory) || fs::exists(status)) continue;
        bool shielded = false;
        for (const std::string& e : scan.walk_errors) {
            if (e.empty() || r.path == e ||
                (r.path.starts_with(e) && r.path.size() > e.size() && r.path[e.size()] == '/')) {
                shielded = true;
                break;
            }
        }
        // Notes the scan or the id stamping left out are on disk; never mark them deleted.
        for (const std::string& s : out.skipped) shielded = shielded || s == r.path;
        if (shielded) continue;
        r.deleted = true;
        if (!r.deleted_at) r.deleted_at = now;
        r.rev = bumped(r.rev, device_id);
    }
    w.folders = walk_vault_folders(root);
    return out;
}

}  // namespace korvane::sync
