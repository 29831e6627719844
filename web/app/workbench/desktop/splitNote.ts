import { errorText, isModified, isNotFound, toAppError } from "../../core/appError";
import { commands } from "../../core/commands";
import { translate } from "../../i18n/translate";
import { detectLineEnding, normalizeLineEndings, restoreEnvelope, type LineEnding } from "../../../editor/envelope";
import { parentFolder } from "../../model/noteText";
import { useIndexStore } from "../../stores/indexStore";
import { addToast } from "../../stores/interfaceStore";
import { rememberDiskText, useVersionHistoryStore } from "../../stores/versionHistoryStore";

// The note of the split pane: what its text is based on on disk, its own save chain, and the
// notice it shows when the disk no longer holds that version. It writes nothing over an outside
// change unless the user says so.

export type SplitNotice = null | "modified" | "deleted";

export interface SplitView {
  /** The LF text the editor shows; it changes only when a disk version is loaded. */
  loaded: string | null;
  /** Counts the disk versions loaded; the pane starts a fresh editor for each. */
  loads: number;
  notice: SplitNotice;
  error: string | null;
}

export interface SplitNote {
  readonly rel: string;
  view(): SplitView;
  /** Reads the note: loads it, or with pending edits only compares (a different disk text is a conflict). */
  load(): Promise<void>;
  /** The editor's serialised text; marks edits pending. */
  edited(text: string): void;
  /** An edit happened that the editor has not serialised yet. */
  touched(): void;
  hasPending(): boolean;
  save(options?: { force?: boolean }): Promise<boolean>;
  /** Up to three saves; true as soon as nothing is pending, false as soon as one fails. */
  flush(): Promise<boolean>;
  /** The vault changed at these paths (or everywhere). */
  onFsChange(paths: readonly string[], fullRefresh: boolean): Promise<void>;
  /** Drops the pane's edits and loads what the disk holds. */
  loadDisk(): Promise<void>;
  /** Writes the pane's text over whatever is on disk, recreating its folder when it is gone. */
  keepMine(): Promise<boolean>;
  dispose(): void;
}

export function createSplitNote(rel: string, onChange: (view: SplitView) => void): SplitNote {
  let view: SplitView = { loaded: null, loads: 0, notice: null, error: null };
  let hash: string | null = null;
  let bom = false;
  let eol: LineEnding = "\n";
  let text: string | null = null;
  let pending = false;
  let edits = 0;
  let chain: Promise<unknown> = Promise.resolve();
  let gone = false;

  const update = (patch: Partial<SplitView>) => {
    view = { ...view, ...patch };
    if (!gone) onChange(view);
  };
  const onChain = <T>(step: () => Promise<T>): Promise<T> => {
    const run = chain.then(step, step);
    chain = run.catch(() => undefined);
    return run;
  };

  const take = (read: { raw: string; hash: string; bom: boolean }) => {
    hash = read.hash;
    bom = read.bom;
    eol = detectLineEnding(read.raw);
    text = normalizeLineEndings(read.raw);
    rememberDiskText(rel, text);
    pending = false;
    update({ loaded: text, loads: view.loads + 1, notice: null, error: null });
  };

  /** Reads the disk; `compareOnly` while edits are pending. */
  const readDisk = async (skipSameHash: boolean) => {
    try {
      const read = await commands.noteRead(rel);
      if (gone) return;
      if (skipSameHash && read.hash === hash) return;
      if (pending) {
        if (normalizeLineEndings(read.raw) !== view.loaded) update({ notice: "modified" });
        return;
      }
      take(read);
    } catch (failure) {
      if (gone) return;
      if (isNotFound(failure)) update({ notice: "deleted" });
      else update({ error: translate("split.loadFailed", { error: errorText(failure, translate) }) });
    }
  };

  const write = async (force: boolean): Promise<boolean> => {
    if (!pending && !force) return true;
    if (view.notice === "deleted" && !force) return false;
    if (text === null) return true;
    const body = text;
    const revision = edits;
    try {
      const reply = await commands.noteWriteAtomic(rel, restoreEnvelope(body, bom, eol), force ? null : hash);
      hash = reply.hash;
      if (edits === revision) pending = false;
      update({ notice: null });
      void useVersionHistoryStore.getState().pushHistory(rel, body, { seal: false });
      useIndexStore.getState().scheduleRefresh(2_500, [rel]);
      return true;
    } catch (raw) {
      const failure = toAppError(raw);
      if (isModified(failure)) update({ notice: "modified" });
      else if (isNotFound(failure)) update({ notice: "deleted" });
      else
        addToast({
          title: translate("split.saveFailed"),
          description: `${rel}: ${errorText(failure, translate)}`,
          variant: "danger",
        });
      return false;
    }
  };

  return {
    rel,
    view: () => view,
    load: () => readDisk(false),
    edited(next) {
      text = normalizeLineEndings(next);
      pending = true;
      edits++;
    },
    touched() {
      pending = true;
      edits++;
    },
    hasPending: () => pending,
    save: (options = {}) => onChain(() => write(options.force ?? false)),
    async flush() {
      for (let i = 0; i < 3; i++) {
        if (!pending) return true;
        if (!(await onChain(() => write(false)))) return false;
      }
      return !pending;
    },
    async onFsChange(paths, fullRefresh) {
      if (!fullRefresh && !paths.some((p) => p.toLowerCase() === rel.toLowerCase())) return;
      await readDisk(true);
    },
    async loadDisk() {
      pending = false;
      await readDisk(false);
    },
    keepMine: () =>
      onChain(async () => {
        if (view.notice === "deleted") {
          const folder = parentFolder(rel);
          if (folder) await commands.folderEnsure(folder).catch((failure: unknown) => console.error("folder_ensure failed:", failure));
        }
        pending = true;
        return write(true);
      }),
    dispose() {
      gone = true;
    },
  };
}
