import { errorText } from "../core/appError";
import { commands } from "../core/commands";
import { plural, translate } from "../i18n/translate";
import { relinkAfterMoves, takeIndexSnapshot, type Move } from "./relink";
import { useIndexStore } from "../stores/indexStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { closeIfDeleted, forgetDeleted, remapPath } from "./entries";
import { lastSegment } from "../model/noteText";
import { flushAll } from "./saving";
import { handleVaultFsChange, refreshTree } from "./vaultChange";

// Moving and deleting several entries at once (the file tree's multiple selection). The core's
// batch commands stop at the first entry they cannot handle and keep what they already did, so
// after a failure the store asks which entries are gone, follows those, and goes on with the
// entries after the failing one. Every entry is tried once; failures are reported together.

interface Failure {
  rel: string;
  error: unknown;
}

const trimSlashes = (rel: string) => rel.replace(/^\/+|\/+$/g, "");

/** Where the core puts an entry moved into `dest`: the same name inside that folder. */
export function movedRel(rel: string, dest: string): string {
  const folder = trimSlashes(dest);
  return folder ? `${folder}/${lastSegment(rel)}` : lastSegment(rel);
}

/**
 * Runs a batch command over `rels`; after a failure, `settled` answers how many entries at the
 * front of the batch the core handled before it stopped, and the rest after the failing entry
 * goes again.
 */
async function runBatch<T>(
  rels: readonly string[],
  run: (batch: string[]) => Promise<T[]>,
  settled: (batch: string[]) => Promise<T[]>,
): Promise<{ done: { rel: string; result: T }[]; failures: Failure[] }> {
  const done: { rel: string; result: T }[] = [];
  const failures: Failure[] = [];
  let pending = [...rels];
  while (pending.length > 0) {
    const batch = pending;
    try {
      const results = await run(batch);
      batch.forEach((rel, at) => done.push({ rel, result: results[at] }));
      break;
    } catch (error) {
      let handled: T[];
      try {
        handled = await settled(batch);
      } catch {
        // Without an answer nothing is known of this batch; report it whole rather than guess.
        batch.forEach((rel) => failures.push({ rel, error }));
        break;
      }
      handled.forEach((result, at) => done.push({ rel: batch[at], result }));
      failures.push({ rel: batch[handled.length], error });
      pending = batch.slice(handled.length + 1);
    }
  }
  return { done, failures };
}

/**
 * Which entries exist now. Asked once before a batch, so that an entry that was missing from the
 * start (the one the core failed on) is never taken for one it handled.
 */
async function existing(rels: readonly string[]): Promise<Set<string>> {
  try {
    const answers = await commands.pathsExist([...rels]);
    return new Set(rels.filter((_, at) => answers[at]));
  } catch {
    return new Set(rels);
  }
}

/** The leading entries that left their place for `target(rel)`; `target` null means deleted. */
async function leadingGone(
  batch: string[],
  before: Set<string>,
  target: ((rel: string) => string) | null,
): Promise<string[]> {
  const probes = target ? [...batch, ...batch.map(target)] : batch;
  const exists = await commands.pathsExist(probes);
  const gone: string[] = [];
  for (let at = 0; at < batch.length; at++) {
    const left = before.has(batch[at]) && !exists[at];
    const arrived = target ? exists[batch.length + at] : true;
    if (!left || !arrived) break;
    gone.push(target ? target(batch[at]) : batch[at]);
  }
  return gone;
}

function reportFailures(kind: "move" | "delete", failures: Failure[], total: number, handled: number): void {
  const first = failures[0];
  const reason = errorText(first.error, translate);
  let description = reason;
  if (total > 1) {
    description = translate(`entries.${kind}Partial`, { done: handled, total, name: lastSegment(first.rel), reason });
    if (failures.length > 1) description += ` ${plural("entries.moreLeft", failures.length - 1)}`;
  }
  const title = kind === "move" ? "toasts.notes.moveFailed" : "toasts.notes.deleteFailed";
  addToast({ title: translate(title), description, variant: "danger", durationMs: 8_000 });
}

/** Moves entries into `destFolderRel`; true when every one of them moved. */
export async function moveEntries(rels: readonly string[], destFolderRel: string): Promise<boolean> {
  if (rels.length === 0) return true;
  if (useNotesStore.getState().activeRel !== null && !(await flushAll())) {
    addToast({ title: translate("toasts.notes.saveBeforeMove"), variant: "danger" });
    return false;
  }
  const snapshot = await takeIndexSnapshot();
  const target = (rel: string) => movedRel(rel, destFolderRel);
  const before = await existing(rels);
  const { done, failures } = await runBatch(
    rels,
    async (batch) => (await commands.entryMoveMany(batch, destFolderRel)).map((entry) => entry.rel),
    (batch) => leadingGone(batch, before, target),
  );
  const moves: Move[] = done.map(({ rel, result }) => ({ rel, nextRel: result }));
  if (moves.length > 0) {
    const ui = useInterfaceStore.getState();
    for (const { rel, nextRel } of moves) {
      ui.remapExpandedFolders(rel, nextRel);
      remapPath(rel, nextRel);
    }
    await refreshTree();
    useIndexStore.getState().scheduleRefresh(200);
  }
  if (failures.length > 0) reportFailures("move", failures, rels.length, moves.length);
  if (moves.length > 0) {
    // One pass over all moves: relinking them one by one would look for notes of an earlier
    // move at the paths they had before it.
    try {
      await relinkAfterMoves(snapshot, moves, (paths) => handleVaultFsChange({ paths, fullRefresh: false }));
    } catch (error) {
      console.error("Updating links after a rename failed:", error);
    }
  }
  return failures.length === 0;
}

/** Moves entries to the trash; true when every one of them went. */
export async function deleteEntries(rels: readonly string[]): Promise<boolean> {
  if (rels.length === 0) return true;
  if (useNotesStore.getState().activeRel !== null && !(await flushAll())) {
    addToast({ title: translate("toasts.notes.deleteFailed"), variant: "danger" });
    return false;
  }
  const before = await existing(rels);
  const { done, failures } = await runBatch(
    rels,
    async (batch) => {
      await commands.entryDeleteMany(batch);
      return batch;
    },
    (batch) => leadingGone(batch, before, null),
  );
  const deleted = done.map(({ rel }) => rel);
  if (deleted.length > 0) {
    forgetDeleted(deleted);
    await closeIfDeleted(deleted);
    await refreshTree();
    useIndexStore.getState().scheduleRefresh(200);
    window.dispatchEvent(new Event("qm-refresh-trash"));
  }
  if (failures.length > 0) reportFailures("delete", failures, rels.length, deleted.length);
  return failures.length === 0;
}
