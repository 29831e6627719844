// Indonesian texts of the notice shown while the vault folder is missing.

export const vaultMissingId = {
  vaultMissing: {
    message: "Folder catatanmu hilang: folder itu dipindahkan, diganti namanya, atau dihapus di luar aplikasi.",
    locate: "Cari folder…",
    locateTitle: "Di mana folder catatanmu sekarang?",
    close: "Tutup vault",
    failed: "Tidak dapat membuka folder itu",
  },
};
