// Indonesian texts of the note actions that take a note out of the application.
export const exportTabId = {
  copyFormatted: "Salin untuk Email / Slack",
  exportHtml: "Ekspor sebagai Berkas HTML",
  printPdf: "Cetak / Ekspor PDF",
  copiedFormatted: "Teks berformat tersalin",
  copiedFormattedDesc: "Siap ditempelkan ke Email, Slack, Word, atau Google Docs.",
  copyFormattedFailed: "Gagal menyalin teks berformat",
  exportedHtml: "Berhasil mengekspor '{name}.html'",
};
