#include "notes/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "base/fs/names.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "notes/paths.hpp"
#include "vault/location_guard.hpp"

namespace korvane::notes {
namespace {

Timestamp mtime_of(const struct stat& st) {
    return Timestamp{std::chrono::seconds(st.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
}

// What the scan keeps of an entry: a third of a TreeNode's size, since a rel and a time text
// for each of twenty thousand entries would be written to fresh memory only to be copied into
// the reply. Both come from the walk's own position when the tree is written.
struct Listed {
    std::string name;
    Timestamp updated;
    std::uint64_t size = 0;
    bool folder = false;
    std::vector<Listed> children;
};

bool is_folder(const Listed& node) {
    return node.folder;
}
bool is_folder(const TreeNode& node) {
    return node.kind == "folder";
}

// Stable: folders first, then by full lower-case name as UTF-8 bytes.
template <class Node>
void sort_nodes(std::vector<Node>& nodes) {
    if (nodes.size() < 2) return;
    struct Key {
        bool folder;
        std::string name;
    };
    std::vector<Key> keys;
    keys.reserve(nodes.size());
    for (const auto& node : nodes) {
        std::string name;
        if (unicode::is_ascii(node.name)) {
            name = node.name;
            for (char& c : name) c = ascii_lower(c);
        } else {
            name = unicode::lower_full(node.name);
        }
        keys.push_back({is_folder(node), std::move(name)});
    }
    std::vector<std::size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        if (keys[a].folder != keys[b].folder) return keys[a].folder;
        return keys[a].name < keys[b].name;
    });
    // The nodes are moved into place along the permutation's cycles rather than into a second
    // vector: a large tree would otherwise be written to fresh memory once more.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Node held = std::move(nodes[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            nodes[at] = std::move(nodes[from]);
            order[at] = at;
            at = from;
        }
        nodes[at] = std::move(held);
        order[at] = at;
    }
}

struct Scan {
    std::uint64_t counter = 0;
};

// Lists the folder open as `dir_fd` (taken over) into `parent`.
Status scan_dir(int dir_fd, const fs::path& folder, Listed& parent, int depth, Scan& scan) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(dir_fd);
        return fail(io_error(err));
    }
    Status status;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++scan.counter > kTreeMaxEntries) break;
        if (name.starts_with('.') || (depth == 0 && ascii_iequals(name, "attachments"))) continue;
        if (entry->d_type == DT_LNK) continue;
        const bool maybe_note = is_note_file_name(name);
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && !maybe_note) continue;

        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool is_dir = S_ISDIR(st.st_mode);
        if (!is_dir && !(S_ISREG(st.st_mode) && maybe_note)) continue;
        if (!is_addressable_name(name)) {
            log_unaddressable_once(folder / std::string(name));
            continue;
        }

        Listed node;
        node.folder = is_dir;
        node.name = std::string(name);
        node.updated = mtime_of(st);
        if (is_dir) {
            if (depth + 1 <= kTreeMaxDepth) {
                const int child_fd = ::openat(::dirfd(dir), entry->d_name,
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child_fd < 0) {
                    status = fail(io_error(errno));
                    break;
                }
                status = scan_dir(child_fd, folder / node.name, node, depth + 1, scan);
                if (!status) break;
                sort_nodes(node.children);
            }
        } else {
            node.size = static_cast<std::uint64_t>(st.st_size);
        }
        parent.children.push_back(std::move(node));
    }
    ::closedir(dir);
    return status;
}

// The root as a listed folder: its name, the time of the scan and what lies below it.
Result<Listed> scan_root(const fs::path& root, Clock& clock) {
    TRY(guard_vault_location(root));
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(ErrorKind::NotFound, "Vault directory does not exist");

    Listed node;
    node.folder = true;
    const std::string last =
        root.filename().empty() ? root.parent_path().filename().native() : root.filename().native();
    node.name = !last.empty() && is_valid_utf8(last) ? last : "Vault";
    node.updated = clock.now();

    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(io_error(errno));
    Scan scan;
    TRY(scan_dir(fd, root, node, 0, scan));
    sort_nodes(node.children);
    return node;
}

// `rel` is the node's own rel; it is extended for the children and given back as it came.
TreeNode to_tree_node(Listed& listed, std::string& rel) {
    TreeNode node;
    node.kind = listed.folder ? "folder" : "note";
    node.name = std::move(listed.name);
    node.rel = rel;
    node.updated_at = format_rfc3339(listed.updated);
    node.size = listed.size;
    node.children.reserve(listed.children.size());
    for (Listed& child : listed.children) {
        const std::size_t kept = rel.size();
        if (!rel.empty()) rel += '/';
        rel += child.name;
        node.children.push_back(to_tree_node(child, rel));
        rel.resize(kept);
    }
    return node;
}

// The same JSON as the TreeNode record writes: kind, name, rel, children, updatedAt, size.
void write_listed(json::Writer& w, const Listed& node, std::string& rel) {
    w.begin_object();
    w.key("kind");
    w.string(node.folder ? "folder" : "note");
    w.key("name");
    w.string(node.name);
    w.key("rel");
    w.string(rel);
    w.key("children");
    w.begin_array();
    for (const Listed& child : node.children) {
        const std::size_t kept = rel.size();
        if (!rel.empty()) rel += '/';
        rel += child.name;
        write_listed(w, child, rel);
        rel.resize(kept);
    }
    w.end_array();
    w.key("updatedAt");
    w.string(format_rfc3339(node.updated));
    w.key("size");
    w.u64(node.size);
    w.end_object();
}

// A little more than the JSON of `node` takes (names and rels may need escapes).
std::size_t json_room(const Listed& node, std::size_t rel_size) {
    std::size_t room = 128 + 2 * (node.name.size() + rel_size);
    for (const Listed& child : node.children)
        room += json_room(child, rel_size + (rel_size == 0 ? 0 : 1) + child.name.size());
    return room;
}

}  // namespace

void sort_tree_nodes(std::vector<TreeNode>& nodes) {
    sort_nodes(nodes);
}

Result<TreeNode> scan_tree(const fs::path& root, Clock& clock) {
    Listed listed = TRY(scan_root(root, clock));
    std::string rel;
    return to_tree_node(listed, rel);
}

Result<std::string> scan_tree_json(const fs::path& root, Clock& clock) {
    const Listed listed = TRY(scan_root(root, clock));
    // Sized once, so that a large reply is not copied while it grows.
    std::string out;
    out.reserve(json_room(listed, 0));
    json::Writer w(out);
    std::string rel;
    write_listed(w, listed, rel);
    return out;
}

}  // namespace korvane::notes
