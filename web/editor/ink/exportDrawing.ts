import { offerDownload } from "../export/download";
import type { InkDocument } from "./inkDocument";
import { computedColorLookup, inkDrawingSvg } from "./inkGeometry";
import { inkHost } from "./inkHost";
import { inkText } from "./inkStrings";

// An exported drawing is a file the user saves where they like, by the same download path as an
// exported note; it is not added to the vault.
export function exportDrawing(document: InkDocument, surface: Element | null, prefix: "drawing" | "handwriting"): void {
  try {
    const name = `${prefix}-${Date.now()}.svg`;
    const svg = inkDrawingSvg(document, computedColorLookup(surface));
    offerDownload(name, new Blob([svg], { type: "image/svg+xml" }));
    inkHost().toast("success", inkText("exported"), name);
  } catch (error) {
    inkHost().toast("danger", inkText("exportFailed"), error instanceof Error ? error.message : String(error));
  }
}
