import { create } from "zustand";
import { findBarActions } from "../../editor/find/findStore";
import { isMobileShell } from "./platformInfo";
import type { FindOptions } from "../../editor/find/pattern";

export type { FindOptions };

// What the screen shows right now and forgets on reload: which dialogs, views and toasts are up,
// a confirmation awaiting an answer, zen mode, find, the file panel and the save mark.

export type ToastVariant = "default" | "success" | "warning" | "danger";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: string;
  title: string;
  description?: string;
  variant?: ToastVariant;
  durationMs?: number;
  action?: ToastAction;
}

export interface ConfirmRequest {
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  requireText?: string;
  extraAction?: { label: string; onClick: () => void | Promise<void> };
  onConfirm: () => void | Promise<void>;
  onCancel?: () => void;
}

/** An image shown large: a URL the web view can load, its alt text and the source as written. */
export interface LightboxImage {
  url: string;
  alt: string;
  caption: string;
}

export type SaveState = "idle" | "saving" | "saved" | "error";

const viewFlags = [
  "outlineOpen",
  "taskHubOpen",
  "trashOpen",
  "calendarPopoverOpen",
  "quickCaptureOpen",
  "todayOpen",
  "historyOpen",
  "graphOpen",
  "healthOpen",
  "insightsOpen",
  "shortcutsOpen",
  "feedbackOpen",
] as const;
export type ViewFlag = (typeof viewFlags)[number];

interface State extends Record<ViewFlag, boolean> {
  expandedFolders: Set<string>;
  searchQuery: string;
  searchResults: unknown[];
  activeTag: string | null;
  searchFocusTrigger: number;
  filesFilterOpen: boolean;
  commandPaletteOpen: boolean;
  quickSwitcherOpen: boolean;
  settingsTab: string | null;
  /** Counts `showSettingsSection` calls, so asking again for the open section shows it. */
  settingsRequest: number;
  prefsTabActive: boolean;
  confirm: ConfirmRequest | null;
  toasts: Toast[];
  zenMode: boolean;
  feedbackInitialKind: string;
  drawWithFinger: boolean;
  moveToRel: string | null;
  lightbox: LightboxImage | null;
  mobileTab: string;
  notesFolder: string;
  mobileSheet: string | null;
  mobileSettingsPage: string | null;
  mobileHomeDraft: string;
  mobileSearchDraft: string;
  saveState: SaveState;
  saveError: string | null;
  rawMode: boolean;
  pendingJump: unknown;
  pendingHeading: unknown;
  findOpen: boolean;
  findReplaceOpen: boolean;
  findTick: number;
  findQuery: string;
  findOptions: FindOptions;
}

interface Actions {
  addToast(toast: Omit<Toast, "id">): string;
  removeToast(id: string): void;
  setConfirm(request: ConfirmRequest | null): void;
  setSaveState(state: SaveState, error?: string | null): void;
  setCommandPaletteOpen(open: boolean): void;
  setQuickSwitcherOpen(open: boolean): void;
  setZenMode(on: boolean): void;
  toggleZenMode(): void;
  setSettingsTab(tab: string | null): void;
  /** Opens the Preferences at `tab`, even over a section picked on the rail meanwhile. */
  showSettingsSection(tab: string): void;
  openMobileSettings(page?: string): void;
  setPrefsTabActive(active: boolean): void;
  setView(flag: ViewFlag, open: boolean): void;
  toggleView(flag: ViewFlag): void;
  setOutlineOpen(open: boolean): void;
  setTaskHubOpen(open: boolean): void;
  setTrashOpen(open: boolean): void;
  setCalendarPopoverOpen(open: boolean): void;
  setQuickCaptureOpen(open: boolean): void;
  setTodayOpen(open: boolean): void;
  setHistoryOpen(open: boolean): void;
  setGraphOpen(open: boolean): void;
  setHealthOpen(open: boolean): void;
  setInsightsOpen(open: boolean): void;
  setShortcutsOpen(open: boolean): void;
  toggleOutline(): void;
  toggleTaskHub(): void;
  toggleTrash(): void;
  toggleToday(): void;
  toggleGraph(): void;
  toggleShortcuts(): void;
  setFeedbackOpen(open: boolean, kind?: string): void;
  openFind(options?: { replace?: boolean; query?: string }): void;
  closeFind(): void;
  setFindQuery(query: string): void;
  setFindOptions(options: Partial<FindOptions>): void;
  setFindReplaceOpen(open: boolean): void;
  triggerFocusSearch(): void;
  toggleFolder(rel: string): void;
  expandFolder(rel: string): void;
  setExpandedFolders(rels: Iterable<string>): void;
  remapExpandedFolders(from: string, to: string): void;
  removeExpandedFolderPrefix(rel: string): void;
  toggleRawMode(): void;
  setRawMode(on: boolean): void;
  setMoveToRel(rel: string | null): void;
  setPendingJump(jump: unknown): void;
  setPendingHeading(heading: unknown): void;
  setSearchQuery(query: string): void;
  setSearchResults(results: unknown[]): void;
  setActiveTag(tag: string | null): void;
  setFilesFilterOpen(open: boolean): void;
  setDrawWithFinger(on: boolean): void;
  openLightbox(image: LightboxImage): void;
  closeLightbox(): void;
  setMobileTab(tab: string): void;
  setNotesFolder(rel: string): void;
  setMobileSheet(sheet: string | null): void;
  setMobileSettingsPage(page: string | null): void;
  setMobileHomeDraft(text: string): void;
  setMobileSearchDraft(text: string): void;
  reset(): void;
}

export const defaultToastMs = 4_000;

// The layout store shows the left panel for the file search; it registers how, since it depends
// on this store itself.
let revealLeftPanel: () => void = () => undefined;
export function registerLeftPanelReveal(reveal: () => void): void {
  revealLeftPanel = reveal;
}

function initialState(): State {
  const views = Object.fromEntries(viewFlags.map((flag) => [flag, false])) as Record<ViewFlag, boolean>;
  return {
    ...views,
    expandedFolders: new Set(),
    searchQuery: "",
    searchResults: [],
    activeTag: null,
    searchFocusTrigger: 0,
    filesFilterOpen: false,
    commandPaletteOpen: false,
    quickSwitcherOpen: false,
    settingsTab: null,
    settingsRequest: 0,
    prefsTabActive: false,
    confirm: null,
    toasts: [],
    zenMode: false,
    feedbackInitialKind: "bug",
    drawWithFinger: false,
    moveToRel: null,
    lightbox: null,
    mobileTab: "home",
    notesFolder: "",
    mobileSheet: null,
    mobileSettingsPage: null,
    mobileHomeDraft: "",
    mobileSearchDraft: "",
    saveState: "idle",
    saveError: null,
    rawMode: false,
    pendingJump: null,
    pendingHeading: null,
    findOpen: false,
    findReplaceOpen: false,
    findTick: 0,
    findQuery: "",
    findOptions: { caseSensitive: false, wholeWord: false, regex: false },
  };
}

function toastId(): string {
  let id = "";
  while (id.length < 7) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

const under = (rel: string, prefix: string) => rel === prefix || rel.startsWith(`${prefix}/`);

export const useInterfaceStore = create<State & Actions>()((set, get) => ({
  ...initialState(),

  addToast(toast) {
    const id = toastId();
    // At most three on screen: the two newest stay beside the new one.
    set((s) => ({ toasts: [...s.toasts.slice(-2), { ...toast, id }] }));
    setTimeout(() => get().removeToast(id), toast.durationMs ?? defaultToastMs);
    return id;
  },
  removeToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
  setConfirm: (confirm) => set({ confirm }),
  setSaveState: (saveState, saveError = null) => set({ saveState, saveError }),

  setCommandPaletteOpen: (open) => (!open || !isMobileShell()) && set({ commandPaletteOpen: open }),
  setQuickSwitcherOpen: (open) => (!open || !isMobileShell()) && set({ quickSwitcherOpen: open }),
  setZenMode: (on) => (!on || !isMobileShell()) && set({ zenMode: on }),
  toggleZenMode: () => get().setZenMode(!get().zenMode),
  setSettingsTab: (tab) =>
    set(tab === null ? { settingsTab: null, prefsTabActive: false, mobileSettingsPage: null } : { settingsTab: tab, prefsTabActive: true }),
  showSettingsSection: (tab) => set((s) => ({ settingsTab: tab, settingsRequest: s.settingsRequest + 1, prefsTabActive: true })),
  openMobileSettings: (page) => set({ settingsTab: page ?? "appearance", mobileSettingsPage: page ?? null }),
  setPrefsTabActive: (prefsTabActive) => set({ prefsTabActive }),
  setView: (flag, open) => set({ [flag]: open } as Partial<State>),
  toggleView: (flag) => set((s) => ({ [flag]: !s[flag] }) as Partial<State>),
  setOutlineOpen: (outlineOpen) => set({ outlineOpen }),
  setTaskHubOpen: (taskHubOpen) => set({ taskHubOpen }),
  setTrashOpen: (trashOpen) => set({ trashOpen }),
  setCalendarPopoverOpen: (calendarPopoverOpen) => set({ calendarPopoverOpen }),
  setQuickCaptureOpen: (quickCaptureOpen) => set({ quickCaptureOpen }),
  setTodayOpen: (todayOpen) => set({ todayOpen }),
  setHistoryOpen: (historyOpen) => set({ historyOpen }),
  setGraphOpen: (graphOpen) => set({ graphOpen }),
  setHealthOpen: (healthOpen) => set({ healthOpen }),
  setInsightsOpen: (insightsOpen) => set({ insightsOpen }),
  setShortcutsOpen: (shortcutsOpen) => set({ shortcutsOpen }),
  toggleOutline: () => get().toggleView("outlineOpen"),
  toggleTaskHub: () => get().toggleView("taskHubOpen"),
  toggleTrash: () => get().toggleView("trashOpen"),
  toggleToday: () => get().toggleView("todayOpen"),
  toggleGraph: () => get().toggleView("graphOpen"),
  toggleShortcuts: () => get().toggleView("shortcutsOpen"),
  setFeedbackOpen: (open, kind) =>
    set(kind === undefined ? { feedbackOpen: open } : { feedbackOpen: open, feedbackInitialKind: kind }),

  ...findBarActions(set),
  triggerFocusSearch: () => {
    revealLeftPanel();
    set((s) => ({ searchFocusTrigger: s.searchFocusTrigger + 1, filesFilterOpen: true }));
  },

  toggleFolder: (rel) =>
    set((s) => {
      const next = new Set(s.expandedFolders);
      if (!next.delete(rel)) next.add(rel);
      return { expandedFolders: next };
    }),
  expandFolder: (rel) => set((s) => ({ expandedFolders: new Set(s.expandedFolders).add(rel) })),
  setExpandedFolders: (rels) => set({ expandedFolders: new Set(rels) }),
  remapExpandedFolders: (from, to) =>
    set((s) => ({
      expandedFolders: new Set([...s.expandedFolders].map((r) => (under(r, from) ? to + r.slice(from.length) : r))),
    })),
  removeExpandedFolderPrefix: (rel) =>
    set((s) => ({ expandedFolders: new Set([...s.expandedFolders].filter((r) => !under(r, rel))) })),

  toggleRawMode: () => set((s) => ({ rawMode: !s.rawMode })),
  setRawMode: (rawMode) => set({ rawMode }),
  setMoveToRel: (moveToRel) => set({ moveToRel }),
  setPendingJump: (pendingJump) => set({ pendingJump }),
  setPendingHeading: (pendingHeading) => set({ pendingHeading }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setSearchResults: (searchResults) => set({ searchResults }),
  setActiveTag: (activeTag) => set({ activeTag }),
  setFilesFilterOpen: (filesFilterOpen) => set({ filesFilterOpen }),
  setDrawWithFinger: (drawWithFinger) => set({ drawWithFinger }),
  openLightbox: (lightbox) => set({ lightbox }),
  closeLightbox: () => set({ lightbox: null }),
  setMobileTab: (mobileTab) => set({ mobileTab }),
  setNotesFolder: (notesFolder) => set({ notesFolder }),
  setMobileSheet: (mobileSheet) => set({ mobileSheet }),
  setMobileSettingsPage: (mobileSettingsPage) => set({ mobileSettingsPage }),
  setMobileHomeDraft: (mobileHomeDraft) => set({ mobileHomeDraft }),
  setMobileSearchDraft: (mobileSearchDraft) => set({ mobileSearchDraft }),
  reset: () => set(initialState()),
}));

/** Shorthand for the many callers that only show a notification. */
export const addToast = (toast: Omit<Toast, "id">) => useInterfaceStore.getState().addToast(toast);
