// English texts of the note actions that take a note out of the application.
export const exportTabEn = {
  copyFormatted: "Copy for Email / Slack",
  exportHtml: "Export as HTML File",
  printPdf: "Print / PDF Export",
  copiedFormatted: "Copied formatted text",
  copiedFormattedDesc: "Ready to paste into Email, Slack, Word, or Docs.",
  copyFormattedFailed: "Failed to copy formatted text",
  exportedHtml: "Exported '{name}.html'",
};
