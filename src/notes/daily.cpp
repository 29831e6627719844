/*
 * Recognises date-named notes and files each one under year and month folders below the folder it
 * lies in. The run lists the plain files first and sorts them, then handles one name at a time:
 * build both paths, resolve them inside the vault, skip an occupied target, create the folders,
 * move, report. Listing before moving keeps the directory scan apart from the changes the moves
 * make. An error ends the run at that note.
 */
#include "notes/daily.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "base/text/unicode.hpp"
#include "notes/paths.hpp"

namespace korvane::notes {
namespace {

// True for empty text as well, so callers must check the length themselves.
bool digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that passed digits(); with at most four digits the value cannot overflow.
int number(std::string_view text) {
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

// The names of the plain files directly in `folder` (no folders, no links).
Result<std::vector<std::string>> plain_file_names(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return fail(io_error(errno));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Asks about the entry itself rather than a link's target. An entry that vanished since
        // readdir is passed over, not reported as an error.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        if (!is_addressable_name(name)) {
            log_unaddressable_once(folder / std::string(name));
            continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

bool is_daily_note_name(std::string_view name) {
    // The fixed length comes first because the checks below index positions up to 12 directly.
    if (name.size() != 13) return false;
    const std::string_view ext = name.substr(10);
    if (ext[0] != '.' || (ext[1] != 'm' && ext[1] != 'M') || (ext[2] != 'd' && ext[2] != 'D'))
        return false;
    if (name[4] != '-' || name[7] != '-') return false;
    const std::string_view y = name.substr(0, 4), m = name.substr(5, 2), d = name.substr(8, 2);
    if (!digits(y) || !digits(m) || !digits(d)) return false;
    const int year = number(y), month = number(m), day = number(d);
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000-02-29 passes, 1900-02-29 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= length;
}

Result<ReorganiseResult> reorganise_daily_notes(const fs::path& root, std::string_view folder,
                                                const EntryHooks& hooks) {
    std::string text(unicode::trim(folder));
    // Outer slashes go because the text also becomes the prefix of the reported paths: "/journal/"
    // turns into "journal".
    const std::size_t first = text.find_first_not_of("/\\");
    text = first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of("/\\") - first + 1);
    const fs::path dir = text.empty() ? root : TRY(resolve_vault_entry(root, text));

    ReorganiseResult result;
    struct stat st {};
    // A missing folder, or a link in its place, gives an empty result instead of an error.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result;

    std::vector<std::string> names = TRY(plain_file_names(dir));
    std::ranges::sort(names);
    const std::string prefix = text.empty() ? std::string() : text + "/";
    for (const auto& name : names) {
        if (!is_daily_note_name(name)) continue;
        // "journal/2025-03-07.MD" becomes "journal/2025/03/07.md", so the extension always ends up
        // in lower case.
        DailyMove move{prefix + name, fmt::format("{}{}/{}/{}.md", prefix, name.substr(0, 4),
                                                  name.substr(5, 2), name.substr(8, 2))};
        const fs::path source = TRY(resolve_vault_path(root, move.from));
        const fs::path target = TRY(resolve_vault_path(root, move.to));
        // Checked before any folder is created, so a skipped note leaves no empty folders behind.
        // Two spellings of one date, ".MD" and ".md", share a target; the second is skipped.
        if (::lstat(target.c_str(), &st) == 0) {
            result.skipped.push_back(std::move(move.from));
            continue;
        }
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(io_error(ec));
        // Recorded ahead of the move, since the watcher may see the old name vanish at once.
        if (hooks.self_write) hooks.self_write(source);
        TRY(move_by_hard_link(source, target));
        if (hooks.self_write) hooks.self_write(target);
        if (hooks.move_history) hooks.move_history(move.from, move.to);
        result.moved.push_back(std::move(move));
    }
    return result;
}

}  // namespace korvane::notes
