/*
 * Tells which vault-relative paths are existing regular files, and passes a path to the caller's
 * Revealer once it has been checked. A rel goes through resolve_vault_path first, while an
 * absolute path has its links resolved and must then lie within one of the allowed folders.
 * Existence is tested with stat, which follows links.
 */
#include "notes/reveal.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "notes/paths.hpp"

namespace korvane::notes {
namespace {

bool stat_ok(const fs::path& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<std::vector<bool>> check_paths_exist(const fs::path& root,
                                            const std::vector<std::string>& rels) {
    // Checked before any disk access: 2000 paths pass, 2001 fail the whole request.
    if (rels.size() > kPathsExistLimit)
        return fail(ErrorKind::Validation, "Too many paths to check (limit 2000)");
    std::vector<bool> answers;
    answers.reserve(rels.size());
    for (const auto& rel : rels) {
        const auto path = resolve_vault_path(root, rel);
        struct stat st {};
        // A refused rel short-circuits before st is read. Exactly one answer is pushed per rel,
        // folders giving false, so answers[i] belongs to rels[i].
        answers.push_back(path && stat_ok(*path, st) && S_ISREG(st.st_mode));
    }
    return answers;
}

Status reveal_entry(const fs::path& root, std::string_view rel, const Revealer& reveal) {
    const fs::path path = TRY(resolve_vault_path(root, rel));
    struct stat st {};
    if (!stat_ok(path, st))
        return fail(ErrorKind::NotFound, fmt::format("Entry not found: {}", rel));
    return reveal(path);
}

Status reveal_path(std::string_view abs_path, const std::vector<fs::path>& allowed,
                   const Revealer& reveal) {
    const fs::path given{std::string(abs_path)};
    struct stat st {};
    if (!stat_ok(given, st))
        return fail(ErrorKind::NotFound, fmt::format("Path does not exist: {}", abs_path));
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(given.c_str(), nullptr), &::free);
    if (!real) return fail(io_error(errno));
    // The resolved path is both compared and revealed, so a link inside an allowed folder that
    // points elsewhere is judged by where it leads.
    const fs::path target{strip_verbatim_prefix(fs::path(real.get()))};

    const bool fold = vault_case_insensitive.load(std::memory_order_relaxed);
    for (const auto& folder : allowed) {
        std::unique_ptr<char, decltype(&::free)> canonical(::realpath(folder.c_str(), nullptr),
                                                           &::free);
        // An allowed folder that cannot be resolved, such as one not created yet, is passed over
        // without failing the call.
        if (!canonical) continue;
        if (path_within_root(target, fs::path(strip_verbatim_prefix(fs::path(canonical.get()))),
                             fold))
            return reveal(target);
    }
    return fail(ErrorKind::OutsideVault, "Target path is outside allowed directories");
}

}  // namespace korvane::notes
