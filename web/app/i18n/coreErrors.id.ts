import type { coreErrorsEn } from "./coreErrors.en";

// The core's failure sentences in Indonesian, under the keys of the English list.

type Same<T> = { [K in keyof T]: T[K] extends string ? string : Same<T[K]> };

export const coreErrorsId: Same<typeof coreErrorsEn> = {
  where: {
    syncFolder: "folder sinkronisasi",
    webdav: "server WebDAV",
    googleDrive: "Google Drive",
    dropbox: "Dropbox",
    cloud: "Korvane Cloud",
    syncLocation: "lokasi sinkronisasi",
  },
  sentences: {
    manifestLocked: "Daftar catatan di lokasi sinkronisasi masih dikunci oleh {holder}; coba lagi nanti.",
    manifestLockedNoHolder: "Daftar catatan di lokasi sinkronisasi masih dikunci; coba lagi nanti.",
    tooManyNotes: "Sinkronisasi akan membuat brankas berisi {total} catatan; paling banyak {max} catatan dapat disinkronkan.",
    vaultTooManyNotes: "Brankas berisi terlalu banyak catatan untuk disinkronkan.",
    folderNotFound: "Folder itu tidak ditemukan di server. Periksa alamat dan nama foldernya.",
    massDelete: "{count} dari {total} catatan akan dihapus.",
    remoteMassDelete: "{count} dari {total} catatan.",
    noStoredPassword: "Belum ada kata sandi tersimpan untuk {url}. Tambahkan kata sandi aplikasi di Pengaturan → Sinkronisasi.",
    addressCredentials: "Alamat WebDAV tidak boleh berisi nama pengguna atau kata sandi. Gunakan kolom nama pengguna dan kata sandi.",
    addressInsecure:
      "HTTP tanpa enkripsi ditolak karena mengirim kata sandi tanpa penyandian. Gunakan HTTPS atau server lokal (localhost/127.0.0.1), atau tambahkan ?allow_insecure_http=true untuk tetap memakainya.",
    addressScheme: "Alamat server harus diawali http:// atau https://.",
    addressUserInfo: "Tulis nama pengguna dan kata sandi di kolomnya sendiri, bukan di alamat.",
    addressEmpty: "Masukkan alamat server folder WebDAV.",
    addressSpace: "Alamat server berisi spasi. Tulis spasi pada nama folder sebagai %20.",
    addressCharacter: "Alamat server berisi karakter yang tidak boleh ada dalam alamat (seperti < > \" { } | atau \\).",
    addressNoHost: "Alamat server tidak berisi nama server. Tulis sebagai https://server/folder.",
    addressBadHost: "Nama server pada alamat tidak valid.",
    addressPort: "Port pada alamat server harus berupa angka dari 1 sampai 65535.",
    onlyWebdavPassword: "Hanya akun WebDAV yang memakai kata sandi yang diketik.",
    alreadyRunning: "Sinkronisasi sedang berjalan.",
    damagedManifest:
      "Daftar catatan di lokasi sinkronisasi rusak (terpotong atau tidak terbaca). Daftar itu dibangun ulang dari catatan di perangkat ini dan berkas di lokasi; tidak ada catatan yang hilang.",
    noteTooLarge:
      "{path} tidak disinkronkan: ukurannya lebih dari 8 MiB (8.388.608 bita), batas terbesar catatan yang dapat disinkronkan. Perkecil atau pecah catatan itu agar dapat disinkronkan.",
    folderMissing:
      "Folder sinkronisasi {path} tidak ada. Jika folder itu ada di diska lepas, sambungkan diskanya; jika folder itu dipindahkan atau dihapus, pilih foldernya lagi.",
    lockLeftByStoppedDevice:
      "Menunggu kunci daftar catatan yang ditinggalkan perangkat yang berhenti; sinkronisasi berlanjut setelah masa kunci itu habis.",
    standingLock:
      "Sesuatu yang lain di server WebDAV (program lain, atau perangkat yang berhenti di tengah sinkronisasi) telah memegang kunci Korvane di sana lebih lama daripada sinkronisasi mana pun, jadi sinkronisasi berlanjut tanpa kunci itu. Jika dua perangkat menyinkronkan pada saat yang sama, kedua versi catatan disimpan.",
    noVault: "Tidak ada brankas yang sedang terbuka.",
    certificate:
      "Sertifikat keamanan server tidak diterima. Sertifikat server tidak dipercaya oleh komputer ini. Gunakan server dengan sertifikat HTTPS yang dipercaya publik.",
    badUrl: "Alamat server tidak valid. Periksa di Pengaturan → Sinkronisasi.",
    hostNotFound: "Nama server pada alamat tidak dapat ditemukan. Periksa alamatnya.",
    timeout: "Tidak ada jawaban dari {where} tepat waktu. Periksa koneksi; sinkronisasi akan dicoba lagi.",
    connect: "Korvane tidak dapat terhubung ke {where}. Periksa alamat dan koneksi internet.",
    answerTooLarge: "Jawaban dari {where} terlalu besar atau tidak dapat dibaca.",
    brokeOff: "Koneksi ke {where} terputus saat transfer. Sinkronisasi akan dicoba lagi.",
    signInRefused: "Nama pengguna atau kata sandi aplikasi tidak diterima oleh {where}. Periksa di Pengaturan → Sinkronisasi.",
    forbidden: "Akun ini tidak boleh memakai folder itu di {where}.",
    notWebdav: "Alamat itu tidak mengarah ke folder WebDAV. Periksa alamatnya.",
    parentMissing: "Folder di atas folder sinkronisasi tidak ada di {where}.",
    locked: "Sebuah folder di {where} dikunci oleh perangkat atau program lain. Sinkronisasi akan segera dicoba lagi.",
    tooManyRequests: "Terlalu banyak permintaan dikirim ke {where}. Sinkronisasi akan segera dicoba lagi.",
    webdavFull: "Ruang di server WebDAV sudah habis. Kosongkan ruang di sana, lalu sinkronkan lagi.",
    serverError: "Terjadi kesalahan di {where}. Sinkronisasi akan segera dicoba lagi.",
    refused: "Permintaan ditolak oleh {where}.",
    wroteAtOnce: "Perangkat lain menulis ke {where} pada saat yang sama. Sinkronkan lagi untuk mengambil perubahannya.",
    notAFolder: "Lokasi sinkronisasi adalah berkas, bukan folder. Pilih folder di Pengaturan → Sinkronisasi.",
    syncFolderFull: "Drive folder sinkronisasi sudah penuh. Kosongkan ruang di sana, lalu sinkronkan lagi.",
    syncFolderReadOnly: "Folder sinkronisasi hanya-baca, jadi tidak ada yang dapat ditulis di sana. Pilih folder yang boleh ditulisi akun ini.",
    vaultFull: "Drive brankas sudah penuh. Kosongkan ruang di sana, lalu sinkronkan lagi.",
    vaultReadOnly: "Folder brankas hanya-baca, jadi catatan yang disinkronkan tidak dapat ditulis di sana.",
    driveFull: "Drive sudah penuh. Kosongkan ruang, lalu sinkronkan lagi.",
    fileInTheWay: "Ada berkas di tempat lokasi sinkronisasi memerlukan folder.",
    mayNotWrite: "Korvane tidak boleh menulis ke {where} atau ke brankas.",
    listDamaged: "Daftar catatan yang disinkronkan di {where} rusak dan tidak dapat dibaca.",
    answerUnreadable: "Jawaban dari {where} tidak dapat dibaca. Sinkronisasi akan dicoba lagi.",
    failed: "Sinkronisasi dengan {where} gagal. Sinkronisasi akan dicoba lagi.",
  },
};
