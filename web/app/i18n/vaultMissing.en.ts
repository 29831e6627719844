// English texts of the notice shown while the vault folder is missing.

export const vaultMissingEn = {
  vaultMissing: {
    message: "The folder of your notes is missing: it was moved, renamed or deleted outside the app.",
    locate: "Locate folder…",
    locateTitle: "Where is the folder of your notes now?",
    close: "Close vault",
    failed: "Could not open that folder",
  },
};
