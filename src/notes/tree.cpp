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

std::string mtime_text(const struct stat& st) {
    const Timestamp t{std::chrono::seconds(st.st_mtim.tv_sec) +
                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
    return format_rfc3339(t);
}

struct Scan {
    std::uint64_t counter = 0;
};

// Lists the folder open as `dir_fd` (taken over) into `parent`.
Status scan_dir(int dir_fd, const fs::path& folder, const std::string& folder_rel, TreeNode& parent,
                int depth, Scan& scan) {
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

        TreeNode node;
        node.kind = is_dir ? "folder" : "note";
        node.name = std::string(name);
        node.rel = folder_rel.empty() ? node.name : folder_rel + "/" + node.name;
        node.updated_at = mtime_text(st);
        if (is_dir) {
            if (depth + 1 <= kTreeMaxDepth) {
                const int child_fd = ::openat(::dirfd(dir), entry->d_name,
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child_fd < 0) {
                    status = fail(io_error(errno));
                    break;
                }
                status = scan_dir(child_fd, folder / node.name, node.rel, node, depth + 1, scan);
                if (!status) break;
                sort_tree_nodes(node.children);
            }
        } else {
            node.size = static_cast<std::uint64_t>(st.st_size);
        }
        parent.children.push_back(std::move(node));
    }
    ::closedir(dir);
    return status;
}

}  // namespace

void sort_tree_nodes(std::vector<TreeNode>& nodes) {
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
        keys.push_back({node.kind == "folder", std::move(name)});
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
        TreeNode held = std::move(nodes[start]);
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

std::string tree_json(const TreeNode& tree) {
    // Sized once from the tree, so that a large reply is not copied while it grows.
    std::size_t room = 0;
    const auto measure = [&room](const auto& self, const TreeNode& node) -> void {
        room += 96 + node.kind.size() + 2 * (node.name.size() + node.rel.size()) +
                node.updated_at.size();
        for (const TreeNode& child : node.children) self(self, child);
    };
    measure(measure, tree);
    std::string out;
    out.reserve(room);
    json::write(out, tree);
    return out;
}

Result<TreeNode> scan_tree(const fs::path& root, Clock& clock) {
    TRY(guard_vault_location(root));
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(ErrorKind::NotFound, "Vault directory does not exist");

    TreeNode node;
    node.kind = "folder";
    const std::string last =
        root.filename().empty() ? root.parent_path().filename().native() : root.filename().native();
    node.name = !last.empty() && is_valid_utf8(last) ? last : "Vault";
    node.updated_at = format_rfc3339(clock.now());

    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(io_error(errno));
    Scan scan;
    TRY(scan_dir(fd, root, "", node, 0, scan));
    sort_tree_nodes(node.children);
    return node;
}

}  // namespace korvane::notes
