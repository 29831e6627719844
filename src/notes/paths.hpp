// Turning the vault-relative paths the front end sends into absolute paths inside the open
// vault, and the small path rules the note, folder and entry commands share.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fs/within_root.hpp"
#include "config/vault_info.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

using ::korvane::vault_case_insensitive;

// The absolute path inside `root` that `rel` names, links followed; the entry need not exist
// (its nearest existing ancestor is canonicalised). Refusals are `OutsideVault` or
// `InvalidName` with fixed texts; nothing on disk is touched.
Result<fs::path> resolve_vault_path(const fs::path& root, std::string_view rel);

// `resolve_vault_path` for many rels of one vault: the root is canonicalised once and each
// folder once, so a batch of notes in a few folders costs one `lstat` a note instead of a walk
// through every component of its path. One resolver serves one thread.
class VaultPathResolver {
  public:
    explicit VaultPathResolver(fs::path root);
    Result<fs::path> resolve(std::string_view rel);
    // As `resolve_vault_entry`: a link in the last place is the result itself.
    Result<fs::path> resolve_entry(std::string_view rel);
    const fs::path& canonical_root() const { return canonical_root_; }

  private:
    Result<fs::path> place(const std::vector<std::string>& parts, bool follow_last);
    // The folder's physical form, worked out once.
    const Result<fs::path>& folder_form(const fs::path& folder);

    fs::path root_;
    fs::path canonical_root_;
    std::map<fs::path, Result<fs::path>> folders_;
};

// As `resolve_vault_path`, but a link named by the last component is the result itself, so
// that deleting, renaming or moving it acts on the link and never on what it points to.
Result<fs::path> resolve_vault_entry(const fs::path& root, std::string_view rel);

// `InvalidName` when `name` passes the name rules but is longer than the file system under
// `folder` allows (255 bytes on most), so such a note fails when it is made, not at every save.
Status check_name_fits(const fs::path& folder, std::string_view name);

// True for a `rel` that names the root: blank, or exactly one of ".", "/" and "\".
bool names_vault_root(std::string_view rel);
// `InvalidName` "Cannot modify the vault root".
CoreError vault_root_refusal();

// Both canonicalised and compared component by component, exact case.
bool is_vault_root(const fs::path& root, const fs::path& path);

// The vault-relative text of an absolute path inside the root ("" for the root itself).
Result<std::string> vault_rel_of(const fs::path& root, const fs::path& path);

// Whether a name found on disk can be named by a rel: valid UTF-8 without '\' (which a rel
// reads as a separator). Scans skip other names and log each such path once.
bool is_addressable_name(std::string_view name);
void log_unaddressable_once(const fs::path& path);

// Components equal one by one (exact bytes); "a/b/" and "a/b" are equal. An equality, not a
// within-root test: that one is `path_within_root`.
bool same_components(const fs::path& a, const fs::path& b);

}  // namespace korvane::notes
