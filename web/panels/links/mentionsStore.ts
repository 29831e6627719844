import { create } from "zustand";
import { announcePathChange } from "../../app/actions/fsEvents";
import { flushAll } from "../../app/actions/saving";
import { errorText, isModified, toAppError } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import type { z } from "zod";
import type { MentionHit as MentionHitRecord } from "../../app/core/records";
import { translate } from "../../app/i18n/translate";
import { linkTextFor } from "../../app/model/resolver";
import { useIndexStore } from "../../app/stores/indexStore";
import { addToast } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { mentionTerms, rewriteMention, stemOf } from "./mentionRules";

// The unlinked mentions of the open note: loaded from the core, cached per note and index
// version, and turned into links one note at a time.

export type MentionHit = z.infer<typeof MentionHitRecord>;

const kCacheSize = 20;
const kMentionLimit = 100;
const kRefreshIndexMs = 150;
const kReloadAfterLinkMs = 600;
const kUndoToastMs = 7_000;

interface State {
  forRel: string | null;
  hits: MentionHit[];
  loading: boolean;
}

interface Actions {
  load(rel: string, options?: { force?: boolean }): Promise<void>;
  link(hit: MentionHit): Promise<boolean>;
}

const cache = new Map<string, { version: number; hits: MentionHit[] }>();
let requests = 0;

function remember(rel: string, entry: { version: number; hits: MentionHit[] }): void {
  cache.delete(rel);
  cache.set(rel, entry);
  while (cache.size > kCacheSize) cache.delete(cache.keys().next().value as string);
}

/** The title the index knows for a note, else its file name. */
export function noteTitleOf(rel: string): string {
  return useIndexStore.getState().notesMap.get(rel)?.title || stemOf(rel);
}

export function termsFor(rel: string): string[] {
  return mentionTerms(useIndexStore.getState().notesMap.get(rel)?.title, rel);
}

const trans = (key: string) => translate(key);
const userErrorText = (error: unknown) => errorText(toAppError(error), trans);

function afterWrite(rel: string, forRel: string): void {
  announcePathChange(rel);
  cache.delete(forRel);
  useIndexStore.getState().scheduleRefresh(kRefreshIndexMs, [rel]);
}

export const useMentionsStore = create<State & Actions>()((set, get) => ({
  forRel: null,
  hits: [],
  loading: false,

  async load(rel, options = {}) {
    const version = useIndexStore.getState().version;
    const cached = cache.get(rel);
    if (!options.force && cached && cached.version === version) {
      remember(rel, cached);
      set({ forRel: rel, hits: cached.hits, loading: false });
      return;
    }
    const request = ++requests;
    const terms = termsFor(rel);
    if (terms.length === 0) {
      set({ forRel: rel, hits: [], loading: false });
      return;
    }
    set({ forRel: rel, hits: [], loading: true });
    try {
      const hits = await commands.mentionsFind(rel, terms, kMentionLimit);
      if (request !== requests) return;
      remember(rel, { version, hits });
      set({ hits, loading: false });
    } catch (error) {
      console.error("Mention scan failed:", error);
      if (request === requests) set({ hits: [], loading: false });
    }
  },

  async link(hit) {
    const target = get().forRel ?? useNotesStore.getState().activeRel;
    if (!target) return false;
    const terms = termsFor(target);
    const linkText = linkTextFor(target, useIndexStore.getState().resolver, hit.rel);
    const retry = () => {
      cache.delete(target);
      void get().load(target, { force: true });
    };

    const tabs = useTabsStore.getState();
    if (hit.rel === useNotesStore.getState().activeRel || (tabs.splitActive && tabs.secondaryTab === hit.rel)) await flushAll();

    let read: { raw: string; hash: string; bom: boolean };
    let written: { hash: string };
    let rewritten: string | null;
    try {
      read = await commands.noteRead(hit.rel);
      rewritten = rewriteMention(read.raw, terms, linkText);
      if (rewritten === null) {
        addToast({ title: translate("linksPanel.rewriteFailed"), description: translate("linksPanel.rewriteFailedBody"), variant: "warning" });
        retry();
        return false;
      }
      written = await commands.noteWriteAtomic(hit.rel, (read.bom ? "\uFEFF" : "") + rewritten, read.hash);
    } catch (error) {
      if (isModified(toAppError(error))) addToast({ title: translate("linksPanel.changedWhileLinking"), variant: "danger" });
      else addToast({ title: translate("linksPanel.linkFailed"), description: userErrorText(error), variant: "danger" });
      retry();
      return false;
    }

    afterWrite(hit.rel, target);
    set((s) => ({ hits: s.forRel === target ? s.hits.filter((h) => h.rel !== hit.rel) : s.hits }));
    setTimeout(() => void get().load(target, { force: true }), kReloadAfterLinkMs);

    const undo = async () => {
      try {
        await commands.noteWriteAtomic(hit.rel, (read.bom ? "\uFEFF" : "") + read.raw, written.hash);
      } catch (error) {
        if (isModified(toAppError(error))) addToast({ title: translate("linksPanel.undoChanged"), variant: "warning" });
        else addToast({ title: translate("linksPanel.undoFailed"), description: userErrorText(error), variant: "warning" });
        retry();
        return;
      }
      afterWrite(hit.rel, target);
      void get().load(target, { force: true });
    };
    addToast({
      title: translate("linksPanel.linked", { title: noteTitleOf(target), inTitle: hit.title }),
      variant: "success",
      durationMs: kUndoToastMs,
      action: { label: translate("common.undo"), onClick: () => void undo() },
    });
    return true;
  },
}));

/** Forgets every cached scan (a vault change, a test). */
export function clearMentionCache(): void {
  cache.clear();
  requests++;
}
