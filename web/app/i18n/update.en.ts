// English texts of the update notice.

export const updateEn = {
  update: {
    banner: "New version {version} ({date}) is available",
    download: "Download",
    dismiss: "Dismiss",
  },
};

export const openLinkToastsEn = { openLinkFailed: "Could not open link" };
