import { isNotFound } from "../core/appError";
import { commands } from "../core/commands";
import { useIndexStore } from "../stores/indexStore";
import { cacheNote, frontmatterData, useNotesStore, type TreeNode } from "../stores/notesStore";
import { detectLineEnding, normalizeLineEndings } from "../../editor/envelope";
import { dispatchFsChange, type FsChange } from "./fsEvents";
import { countWords } from "../model/words";
import { setVaultMissing } from "../stores/vaultMissingStore";
import { writingStats } from "../stores/writingStats";

// Outside changes of the vault: a fresh tree, a refreshed index, and for the note in the editor
// a silent reload when it is clean, or the conflict bar when it holds unsaved edits.

const get = () => useNotesStore.getState();

export async function refreshTree(): Promise<void> {
  try {
    const tree = (await commands.treeScan()) as TreeNode;
    useNotesStore.setState({ tree });
    setVaultMissing(false);
  } catch (error) {
    // The scan finds nothing only when the vault folder itself is gone: its notes are gone
    // from the tree too, and the user is told.
    if (isNotFound(error)) {
      const tree = get().tree;
      if (tree) useNotesStore.setState({ tree: { ...tree, children: [] } });
      setVaultMissing(true);
    }
    console.error("Failed to refresh tree:", error);
  }
}

export async function handleVaultFsChange(change: FsChange): Promise<void> {
  const paths = Array.isArray(change?.paths) ? change.paths : [];
  const fullRefresh = change?.fullRefresh === true;
  dispatchFsChange({ paths, fullRefresh });
  await refreshTree();
  useIndexStore.getState().scheduleRefresh(500, fullRefresh ? undefined : paths);

  const rel = get().activeRel;
  if (rel === null) return;
  const lower = rel.toLowerCase();
  if (!fullRefresh && !paths.some((p) => p.toLowerCase() === lower)) return;
  try {
    const read = await commands.noteRead(rel);
    const s = get();
    if (s.activeRel !== rel || read.hash === s.activeHash) return;
    const text = normalizeLineEndings(read.raw);
    if (s.isDirty) {
      if (text === s.activeRaw) useNotesStore.setState({ activeHash: read.hash });
      else useNotesStore.setState({ diskConflict: { type: "modified" } });
      return;
    }
    writingStats.setBaseline(rel, countWords(text));
    useNotesStore.setState({
      activeRaw: text,
      activeData: frontmatterData(text, s.activeData),
      activeHash: read.hash,
      activeBom: read.bom,
      activeEol: detectLineEnding(read.raw),
      diskConflict: null,
      contentRevision: s.contentRevision + 1,
    });
    cacheNote(rel, text);
  } catch (error) {
    if (isNotFound(error) && get().activeRel === rel) useNotesStore.setState({ diskConflict: { type: "deleted" } });
  }
}
