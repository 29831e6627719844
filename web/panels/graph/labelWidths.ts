// Label widths by title for one font, shared by every graph canvas: measuring text is dear, titles
// rarely change, and a graph opened again should not measure them all again. Dropped when a font
// finishes loading, since widths measured with a fallback font are wrong afterwards.

const byFont = new Map<string, Map<string, number>>();
let watching = false;

export function labelWidths(font: string): Map<string, number> {
  if (!watching && typeof document !== "undefined" && document.fonts) {
    watching = true;
    document.fonts.addEventListener("loadingdone", () => byFont.clear());
  }
  let widths = byFont.get(font);
  if (!widths) {
    widths = new Map();
    byFont.set(font, widths);
  }
  return widths;
}
