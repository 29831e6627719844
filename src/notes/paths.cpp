/*
 * Turns relative text from callers into paths inside the vault, and paths back into such text.
 * Resolution has two stages: the text is split into checked components without touching the disk,
 * then links are resolved and the result is compared with the canonical root. One variant follows
 * a link in the last place, for reaching contents; the entry variant leaves it alone, for acting
 * on the link itself. VaultPathResolver gives the same answers for many paths by remembering
 * folders it has resolved.
 */
#include "notes/paths.hpp"

#include <fmt/format.h>
#include <limits.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane::notes {
namespace {

// Covers the C0 range, DEL and the C1 range.
bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::unexpected<CoreError> outside(std::string text) {
    return fail(ErrorKind::OutsideVault, std::move(text));
}

// Folding touches ASCII letters only; other bytes must match exactly.
bool starts_with_folded(std::string_view text, std::string_view prefix, bool fold) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = fold ? ascii_lower(text[i]) : text[i];
        const char b = fold ? ascii_lower(prefix[i]) : prefix[i];
        if (a != b) return false;
    }
    return true;
}

// Trailing slashes go so that the text can be compared as a prefix. A root of "/" becomes empty,
// which turns off the prefix step in lexical_components.
std::string root_text(const fs::path& root) {
    std::string text = forward_slashes(strip_verbatim_prefix(root));
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// Follows links, so a dangling link counts as missing.
bool stat_ok(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Steps that look only at the text: the ordinary components of `rel`, in order.
Result<std::vector<std::string>> lexical_components(const fs::path& root, std::string_view rel) {
    // System calls stop at a null byte, so the path checked and the path opened would differ.
    if (rel.find('\0') != std::string_view::npos) return outside("Null bytes not permitted");
    for (const char32_t c : utf8_to_u32_lossy(rel))
        if (is_control(c)) return fail(ErrorKind::InvalidName, "Path contains control characters");

    const std::string base = root_text(root);
    std::string work = forward_slashes(unicode::trim(rel));

    // An absolute path under the root is taken relative to it.
    const bool fold = vault_case_insensitive.load(std::memory_order_relaxed);
    // Remembers that a leading slash is left over from cutting off the root, which is allowed,
    // unlike one the caller wrote.
    bool under_root = false;
    if (!base.empty()) {
        if (work.size() == base.size() && starts_with_folded(work, base, fold)) {
            work.clear();
            // The next character must be a slash: with the root "/data/vault", "/data/vault/a.md"
            // becomes "/a.md", while "/data/vault2/a.md" is not taken as lying inside.
            under_root = true;
        } else if (work.size() > base.size() && starts_with_folded(work, base, fold) &&
                   work[base.size()] == '/') {
            work.erase(0, base.size());
            under_root = true;
        }
    }

    const std::size_t first = work.find_first_not_of('/');
    if (first == std::string::npos) return std::vector<std::string>{};
    // Joining an absolute path would discard the root, so one that does not lie under the
    // root is refused rather than read as relative.
    if (first > 0 && !under_root) return outside("Absolute path not permitted");
    work.erase(0, first);

    // Any letter followed by a colon is refused, including "c:notes" without a slash.
    if (work.size() >= 2 &&
        ((work[0] >= 'A' && work[0] <= 'Z') || (work[0] >= 'a' && work[0] <= 'z')) &&
        work[1] == ':')
        return outside("Drive prefix not permitted");

    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= work.size()) {
        std::size_t end = work.find('/', pos);
        if (end == std::string::npos) end = work.size();
        std::string_view part(work.data() + pos, end - pos);
        pos = end + 1;
        // Empty and "." pieces are dropped, so "a//./b" gives "a" and "b". ".." is refused even
        // where it would stay inside the vault.
        if (part.empty() || part == ".") continue;
        if (part == "..") return outside("Parent directory '..' segments not permitted");
        TRY(validate_path_component(part));
        parts.emplace_back(part);
    }
    return parts;
}

// The physical form of `joined`: canonical when it exists, else its nearest existing
// ancestor's canonical form followed by the rest.
Result<fs::path> physical_form(const fs::path& joined) {
    if (stat_ok(joined)) {
        auto canonical = real_path(joined);
        if (!canonical) return outside("Path could not be verified");
        return *canonical;
    }
    // With only "/v/a" existing, "/v/a/b/c.md" collects "b/c.md" while climbing and returns the
    // canonical form of "/v/a" followed by it. Links in the existing part are thus resolved even
    // for a file still to be created.
    fs::path rest = joined.filename();
    fs::path ancestor = joined.parent_path();
    while (!ancestor.empty()) {
        if (stat_ok(ancestor))
            if (auto canonical = real_path(ancestor)) return *canonical / rest;
        // The file system root is its own parent; without this stop the loop would not end.
        if (ancestor == ancestor.parent_path()) break;
        rest = ancestor.filename() / rest;
        ancestor = ancestor.parent_path();
    }
    return joined;
}

// Expects a root that is already canonical, and a candidate whose links are resolved as far as the
// caller wants them to be.
Result<fs::path> checked_within_canonical(const fs::path& canonical_root, fs::path candidate) {
    if (!path_within_root(candidate, canonical_root,
                          vault_case_insensitive.load(std::memory_order_relaxed)))
        return outside("Path resolves outside the vault");
    return candidate;
}

Result<fs::path> checked_within(const fs::path& root, fs::path candidate) {
    return checked_within_canonical(canonicalize_plain(root), std::move(candidate));
}

// Dropping empty and "." parts makes "/v/notes/" and "/v/notes" equal.
std::vector<std::string> component_texts(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
        const std::string& text = part.native();
        if (text.empty() || text == ".") continue;
        out.push_back(text);
    }
    return out;
}

}  // namespace

Result<fs::path> resolve_vault_path(const fs::path& root, std::string_view rel) {
    const auto parts = TRY(lexical_components(root, rel));
    // Text that names the root returns it as given, not in canonical form.
    if (parts.empty()) return root;
    fs::path joined = root;
    for (const auto& part : parts) joined /= part;
    return checked_within(root, TRY(physical_form(joined)));
}

// The root is made canonical once here instead of on each lookup. canonical_root_ is built from
// root_, so root_ must stay declared before it.
VaultPathResolver::VaultPathResolver(fs::path root)
    : root_(std::move(root)), canonical_root_(canonicalize_plain(root_)) {}

Result<fs::path> VaultPathResolver::resolve(std::string_view rel) {
    return place(TRY(lexical_components(root_, rel)), true);
}

// Leaves a link in the last place unresolved, as resolve_vault_entry does.
Result<fs::path> VaultPathResolver::resolve_entry(std::string_view rel) {
    return place(TRY(lexical_components(root_, rel)), false);
}

Result<fs::path> VaultPathResolver::place(const std::vector<std::string>& parts, bool follow_last) {
    if (parts.empty()) return root_;
    fs::path folder = root_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder /= parts[i];
    // Only a link in the last place resolves differently from its folder's canonical form
    // followed by the name; every other entry, and a missing one, takes the folder's.
    if (follow_last) {
        const fs::path joined = folder / parts.back();
        struct stat st {};
        if (::lstat(joined.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return checked_within_canonical(canonical_root_, TRY(physical_form(joined)));
    }
    // Siblings share this lookup: a hundred notes in one folder resolve that folder once.
    const Result<fs::path>& form = folder_form(folder);
    if (!form) return std::unexpected(form.error());
    return checked_within_canonical(canonical_root_, *form / parts.back());
}

// Errors are kept as well as paths, for the resolver's lifetime. A folder created or relinked
// after its first lookup is not noticed, so use a new resolver once the tree has changed.
const Result<fs::path>& VaultPathResolver::folder_form(const fs::path& folder) {
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, physical_form(folder)).first;
    return known->second;
}

Result<fs::path> resolve_vault_entry(const fs::path& root, std::string_view rel) {
    const auto parts = TRY(lexical_components(root, rel));
    if (parts.empty()) return root;
    fs::path parent = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    // Only the parent is resolved, so renaming or deleting a link affects the link, not its
    // target. The parent's own links are still followed and checked against the root.
    fs::path candidate = TRY(physical_form(parent)) / parts.back();
    return checked_within(root, std::move(candidate));
}

Status check_name_fits(const fs::path& folder, std::string_view name) {
    // The nearest existing folder answers for the file system the name will live on.
    fs::path probe = folder;
    long limit = -1;
    // pathconf gives -1 for a folder that does not exist yet, so the walk climbs until one
    // answers. After 64 steps or at the top it falls back to kMaxNameBytes.
    for (int i = 0; i < 64 && limit < 0 && !probe.empty(); ++i) {
        limit = ::pathconf(probe.c_str(), _PC_NAME_MAX);
        if (probe == probe.parent_path()) break;
        probe = probe.parent_path();
    }
    const std::size_t max = limit > 0 ? static_cast<std::size_t>(limit) : kMaxNameBytes;
    // The limit counts bytes, not characters: "é" in UTF-8 may take two or more.
    if (name.size() <= max) return {};
    return fail(ErrorKind::InvalidName,
                fmt::format("Name is too long for the file system: {} bytes, at most {}",
                            name.size(), max));
}

// Looks at the text alone; other spellings of the root, such as "./", need is_vault_root on the
// resolved path.
bool names_vault_root(std::string_view rel) {
    const std::string_view trimmed = unicode::trim(rel);
    return trimmed.empty() || trimmed == "." || trimmed == "/" || trimmed == "\\";
}

CoreError vault_root_refusal() {
    return CoreError{ErrorKind::InvalidName, "Cannot modify the vault root", 0};
}

bool same_components(const fs::path& a, const fs::path& b) {
    return component_texts(a) == component_texts(b);
}

// Both sides are made canonical, so a link leading to the root also counts as the root.
bool is_vault_root(const fs::path& root, const fs::path& path) {
    return same_components(canonicalize_plain(root), canonicalize_plain(path));
}

Result<std::string> vault_rel_of(const fs::path& root, const fs::path& path) {
    const auto r = component_texts(canonicalize_plain(root));
    const auto p = component_texts(canonicalize_plain(path));
    if (r == p) return std::string();
    // Whole components are compared, so "/data/vault2" is not taken to lie under "/data/vault".
    // For "/data/vault/a/b" the result is "a/b".
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin()))
        return outside("Parent directory resolved outside vault");
    std::string out;
    for (std::size_t i = r.size(); i < p.size(); ++i) {
        if (!out.empty()) out += '/';
        out += utf8_lossy(p[i]);
    }
    std::string rel = forward_slashes(out);
    const std::size_t first = rel.find_first_not_of('/');
    return first == std::string::npos ? std::string() : rel.substr(first);
}

// lexical_components reads a backslash as a separator, so a file named "a\\b" would be looked up
// as "b" inside "a".
bool is_addressable_name(std::string_view name) {
    return name.find('\\') == std::string_view::npos && is_valid_utf8(name);
}

// Safe to call from several threads: the lock guards the set, and the message is written after it
// is released. Once 4096 paths are stored, further ones are not logged at all.
void log_unaddressable_once(const fs::path& path) {
    static std::mutex mutex;
    static std::unordered_set<std::string> logged;
    const std::string shown = path_display(path);
    {
        std::lock_guard lock(mutex);
        // Bounded so that a vault full of such names cannot grow the set without end.
        if (logged.size() >= 4096 || !logged.insert(shown).second) return;
    }
    spdlog::warn("notes: skipped '{}': its name cannot be written as a vault path", shown);
}

}  // namespace korvane::notes
