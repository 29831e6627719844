// Hands a file to the web view as a download: the desktop host asks where to save it, a
// browser saves it its own way.

// Released late: the web view may still be reading the object while the user picks a place.
const kReleaseMs = 60_000;

export function offerDownload(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), kReleaseMs);
}
