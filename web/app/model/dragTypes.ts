// The data types a drag carries between the tree, the tabs, the docks, Home and the split zone.

export const sectionDragType = "application/x-korvane-section";
export const noteDragType = "application/x-korvane-note";
export const tabDragType = "application/x-korvane-tab";

/** The rel a drop onto the split zone names: a tab, a note from the tree, or text naming a ".md" path. */
export function droppedNote(data: Pick<DataTransfer, "getData">): string | null {
  const rel = data.getData(tabDragType) || data.getData(noteDragType) || data.getData("text/plain").trim();
  return rel && /\.md$/i.test(rel) ? rel : null;
}
