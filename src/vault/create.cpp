/*
 * Creates a vault on disk and makes it the current one. The name and the target folder are checked
 * before anything is written; then come the folder, its `attachments` and a welcome note in the
 * language of the interface. The state is handed on only after all of that has succeeded, so a
 * creation that fails leaves it untouched.
 */
#include "vault/create.hpp"

#include <sys/stat.h>

#include "base/fs/fsutil.hpp"
#include "base/fs/names.hpp"
#include "base/runtime.hpp"
#include "base/timefmt.hpp"
#include "vault/open.hpp"

namespace korvane::vault {

namespace {

// The opening `---` follows the delimiter directly because front matter has to begin on the first
// line of a note. `{date}` is filled in by `welcome_note_text`.
constexpr std::string_view kWelcomeEnglish = R"welcome(---
tags: [getting-started]
created: {date}
---

# Welcome

This is your notes app. Whatever you write is saved as a file in a folder you own, so it always stays yours.

To begin, press **New note** on Home, or type a thought into Capture and press Enter.

## Try it

- [ ] Write your first note
- [ ] Jot something down in Capture on Home
- [ ] Tick this box

## Tips

- Press `Ctrl+K` to search, or to jump to any note by name.
- Press `Ctrl+Shift+H` to see your day over whatever you are reading.
- Link one note to another by putting its name in double brackets, like [[Welcome]]. The note you linked to lists it under Links.
- Type `/` on an empty line to add a heading, list, table or image.
- Your notes are safe: earlier versions are kept in a note's history, and deleted notes wait in Recently deleted for 30 days.
)welcome";

constexpr std::string_view kWelcomeIndonesian = R"welcome(---
tags: [getting-started]
created: {date}
---

# Selamat datang

Ini adalah aplikasi catatanmu. Apa pun yang kamu tulis disimpan sebagai berkas di folder milikmu sendiri, jadi akan selalu tetap menjadi milikmu.

Untuk memulai, tekan **Catatan baru** di Beranda, atau ketik ide ke dalam Tangkapan cepat lalu tekan Enter.

## Coba ini

- [ ] Tulis catatan pertamamu
- [ ] Tulis sesuatu di Tangkapan cepat pada Beranda
- [ ] Centang kotak ini

## Tips

- Tekan `Ctrl+K` untuk mencari, atau beralih ke catatan mana pun berdasarkan nama.
- Tekan `Ctrl+Shift+H` untuk membuka Hari ini di atas catatan yang sedang kamu baca.
- Tautkan satu catatan ke catatan lain dengan tanda kurung siku ganda, seperti [[Welcome]]. Catatan yang ditautkan akan mencantumkannya di bagian Tautan.
- Ketik `/` pada baris kosong untuk menambahkan judul, daftar, tabel, atau gambar.
- Catatanmu aman: versi sebelumnya tersimpan di riwayat catatan, dan catatan yang dihapus tersimpan di Sampah selama 30 hari.
)welcome";

}  // namespace

// Only the exact text "id" selects Indonesian; "id-ID", "ID" or no language at all gives English.
std::string welcome_note_text(const std::optional<std::string>& language) {
    std::string text{language && *language == "id" ? kWelcomeIndonesian : kWelcomeEnglish};
    const std::string date = format_date(utc_civil(system_clock().now()));
    // The search resumes behind the date just inserted, so replaced text is not scanned again. The
    // 6 is the length of `{date}`.
    for (std::size_t at = text.find("{date}"); at != std::string::npos;
         at = text.find("{date}", at + date.size()))
        text.replace(at, 6, date);
    return text;
}

Result<VaultInfo> create_vault_dir(const fs::path& parent, std::string_view name,
                                   const std::optional<std::string>& language) {
    // Checked before the join below, because joining an absolute path with `/` would drop `parent`
    // altogether.
    TRY(validate_name(name));
    const fs::path folder = parent / fs::path(name);
    TRY(check_vault_root(folder));
    std::error_code ec;
    if (!exists_nofollow(parent)) {
        fs::create_directories(parent, ec);
        if (ec) return fail(io_error(ec));
    }
    // A folder that is already there is refused even when it is empty, rather than being filled
    // with the new vault's files.
    if (exists_nofollow(folder))
        return fail(ErrorKind::Conflict,
                    "A vault folder named '" + std::string(name) + "' already exists");
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error(ec));
    fs::create_directory(folder / "attachments", ec);
    if (ec) return fail(io_error(ec));
    // The note comes last, once the folder that holds it exists.
    TRY(write_file_atomic(folder / "Welcome.md", welcome_note_text(language)));
    return VaultInfo{root_text(folder), std::string(name), 1, 0};
}

Result<VaultInfo> vault_create(const VaultHost& host, VaultState& state, std::string_view parent,
                               std::string_view name) {
    VaultInfo info = TRY(create_vault_dir(fs::path(parent), name, host_ui_language(host)));
    // An error here is returned to the caller, but the folder just created stays on disk.
    TRY(allow_vault_assets(host, state, info));
    return info;
}

}  // namespace korvane::vault
