// Indonesian texts of the update notice.

export const updateId = {
  update: {
    banner: "Versi baru {version} ({date}) telah tersedia",
    download: "Unduh",
    dismiss: "Tutup",
  },
};

export const openLinkToastsId = { openLinkFailed: "Tidak dapat membuka tautan" };
