export { NoteCardWidget, removeNoteCard } from "./NoteCardWidget";
export { NoteTileList, hasCover, type TileLayout } from "./NoteTiles";
export { usePreview } from "./usePreview";
export { usePaging, pageSize } from "./usePaging";
