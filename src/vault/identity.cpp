/*
 * Keeps a vault's identity, a UUID stored as JSON inside the vault's `.korvane` folder. Reading
 * sorts the file into missing, unreadable, invalid or valid, and `ensure_vault_id` acts on that: a
 * valid id is returned, an unreadable file is an error, and the other two lead to a new id. An
 * invalid file is first moved aside under another name. `read_vault_id` uses the same reading but
 * writes nothing.
 */
#include "vault/identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "base/uuid.hpp"
#include "vault/info.hpp"

namespace korvane::vault {

namespace {

// Unreadable is kept apart from Invalid because the file may still hold a good id; only Missing
// and Invalid allow a new one.
enum class ReadOutcome { Missing, Unreadable, Invalid, Valid };

struct IdRead {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string id;
    CoreError error;  // for Unreadable
};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Groups of 8, 4, 4, 4 and 12 hex digits, which puts the hyphens at 8, 13, 18 and 23.
bool is_hyphenated(std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
    }
    return true;
}

enum class RawRead { Ok, Missing, Failed };

// One attempt to read the whole file; `error` holds errno on failure.
RawRead read_once(const fs::path& path, std::string& out, int& error) {
    // With O_NOFOLLOW a `vault.json` that is itself a symbolic link fails to open instead of being
    // read through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return (error == ENOENT || error == ENOTDIR) ? RawRead::Missing : RawRead::Failed;
    }
    // Drops what an earlier failed attempt had read, as the caller passes the same string each
    // time.
    out.clear();
    std::array<char, 8192> buf{};
    for (;;) {
        // Opening a directory read-only succeeds; it is this read that fails with EISDIR, which
        // `read_id_file` relies on.
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return RawRead::Failed;
        }
        if (n == 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return RawRead::Ok;
}

// Other members of the object are ignored, and the id is returned exactly as written, without
// changing its case or form.
std::optional<std::string> id_from_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto value = json::parse(text);
    if (!value || value->kind() != json::Kind::Object) return std::nullopt;
    const json::Value* id = value->find("id");
    if (id == nullptr) return std::nullopt;
    const std::string* s = id->get<std::string>();
    if (s == nullptr || !is_uuid_text(*s)) return std::nullopt;
    return *s;
}

IdRead read_id_file(const fs::path& root) {
    // A `.korvane` that leads out of the vault is never read or written through.
    if (auto meta = vault_own_folder(root, ".korvane"); !meta)
        return {ReadOutcome::Unreadable, {}, meta.error()};
    const fs::path path = vault_id_path(root);
    std::string text;
    int error = 0;
    // Waits of 30, 60 and 120 ms between four attempts, for a file another program holds.
    for (int attempt = 0;; ++attempt) {
        const RawRead r = read_once(path, text, error);
        if (r == RawRead::Missing) return {ReadOutcome::Missing, {}, {}};
        if (r == RawRead::Ok) break;
        // Something that is not a file will never read; it is no passing fault.
        if (error == EISDIR) return {ReadOutcome::Invalid, {}, {}};
        if (attempt == 3) return {ReadOutcome::Unreadable, {}, io_error(error)};
        // Attempts 0, 1 and 2 shift 15 by 1, 2 and 3 bits, giving 30, 60 and 120; the fourth
        // failure has already returned above.
        std::this_thread::sleep_for(std::chrono::milliseconds(15 << (attempt + 1)));
    }
    if (auto id = id_from_text(text)) return {ReadOutcome::Valid, std::move(*id), {}};
    return {ReadOutcome::Invalid, {}, {}};
}

std::string identity_file_text(const std::string& id) {
    std::string out;
    json::Writer w(out, json::Writer::Style::indented);
    w.begin_object();
    w.key("createdAt");
    w.string(format_rfc3339(system_clock().now()));
    w.key("id");
    w.string(id);
    w.end_object();
    return out;
}

}  // namespace

fs::path vault_id_path(const fs::path& root) {
    return root / ".korvane" / "vault.json";
}

// The length picks the form: 32 bare hex digits, 36 with hyphens, 38 with braces around those, and
// 45 with the nine characters of "urn:uuid:" in front. Hex digits may be of either case, but the
// prefix must be lower case. Version and variant digits are not checked.
bool is_uuid_text(std::string_view t) {
    if (t.size() == 32) {
        for (char c : t)
            if (!is_hex(c)) return false;
        return true;
    }
    if (t.size() == 38)
        return t.front() == '{' && t.back() == '}' && is_hyphenated(t.substr(1, 36));
    if (t.size() == 45) return t.substr(0, 9) == "urn:uuid:" && is_hyphenated(t.substr(9));
    return is_hyphenated(t);
}

// Missing, unreadable and invalid all come back as nothing; a caller that must tell them apart
// needs `ensure_vault_id`.
std::optional<std::string> read_vault_id(const fs::path& root) {
    IdRead r = read_id_file(root);
    if (r.outcome != ReadOutcome::Valid) return std::nullopt;
    return std::move(r.id);
}

Result<std::string> ensure_vault_id(const fs::path& root) {
    IdRead r = read_id_file(root);
    if (r.outcome == ReadOutcome::Valid) return std::move(r.id);
    // Stops here instead of making a new id, which would replace an identity that may be intact
    // behind a passing fault.
    if (r.outcome == ReadOutcome::Unreadable) {
        return fail(ErrorKind::Io, "Failed to read vault identity " +
                                       path_display(vault_id_path(root)) + ": " + r.error.detail);
    }
    const fs::path meta = root / ".korvane";
    const fs::path file = meta / "vault.json";
    if (r.outcome == ReadOutcome::Invalid) {
        // The random part gives each file set aside its own name, so earlier ones are kept. A
        // failed move is only logged, and the new identity is still written.
        const fs::path aside = meta / ("vault.corrupt." + random_uuid_v4() + ".json");
        if (auto moved = move_by_hard_link(file, aside); !moved)
            std::fprintf(stderr, "[vault] Failed to rename corrupt vault.json: %s\n",
                         describe_error(moved.error()).c_str());
    }

    std::string id = random_uuid_v4();
    std::error_code ec;
    // From here on the id is returned whether or not it could be stored. If it was not, the file
    // is still absent or invalid and the next call makes a different id.
    if (!ensure_vault_own_folder(root, ".korvane")) return id;
    const fs::path temp = meta / (".vault." + random_uuid_v4() + ".tmp");
    if (auto written = write_file_replacing(temp, file, identity_file_text(id)); !written) {
        std::fprintf(stderr, "[vault] Failed to write vault.json atomically: %s\n",
                     describe_error(written.error()).c_str());
        // Clears away what a failed write may have left; `ec` keeps a failing removal from
        // throwing, and its value is not looked at.
        fs::remove(temp, ec);
    }
    return id;
}

}  // namespace korvane::vault
