import type { EditorState } from "@tiptap/pm/state";

// Both caches outlive editor instances: switching back to a recently edited note keeps its undo
// history, and its caret and scroll position come back.

const kStates = 8;
const kPositions = 60;

const states = new Map<string, { raw: string; state: EditorState }>();

export function storeEditorState(rel: string, raw: string, state: EditorState): void {
  states.delete(rel);
  states.set(rel, { raw, state });
  while (states.size > kStates) states.delete(states.keys().next().value as string);
}

/** Takes the entry out; the state comes back only when it was made from exactly this text. */
export function takeEditorState(rel: string, raw: string): EditorState | null {
  const hit = states.get(rel);
  states.delete(rel);
  return hit && hit.raw === raw ? hit.state : null;
}

const under = (rel: string, path: string) => rel === path || rel.startsWith(path + "/");

export function renameEditorStates(from: string, to: string): void {
  for (const [rel, entry] of [...states]) {
    if (!under(rel, from)) continue;
    states.delete(rel);
    states.set(to + rel.slice(from.length), entry);
  }
}

export function dropEditorStates(path: string): void {
  for (const rel of [...states.keys()]) if (under(rel, path)) states.delete(rel);
}

export interface EditorPosition {
  scrollTop: number;
  from: number;
  to: number;
}

const positions = new Map<string, EditorPosition>();

export function rememberPosition(rel: string, pos: EditorPosition): void {
  positions.delete(rel);
  positions.set(rel, pos);
  while (positions.size > kPositions) positions.delete(positions.keys().next().value as string);
}

export function recallPosition(rel: string): EditorPosition | null {
  return positions.get(rel) ?? null;
}

/** Forgets every kept state and position (another vault was opened). */
export function clearEditorCaches(): void {
  states.clear();
  positions.clear();
}
