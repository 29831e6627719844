// Texts the interface shows in English whatever the language: the application's name, the
// platform labels of the reveal item, the fixed English texts of the file tree, and the names
// of sync services.

export const kEnglishOnly: readonly string[] = [
  "Korvane",
  "Reveal in Explorer",
  "Show in file manager",
  "{} items",
  "Open in Split View",
  "Add {} cards to Home",
  "Added {} cards to Home",
  "Add card to Home",
  "Added card to Home",
  "Top level",
  "Folder",
  "Google Drive is not configured in this build",
  // Names of sync services.
  "Google Drive",
  "Dropbox",
  "WebDAV",
  "Korvane Cloud",
];
