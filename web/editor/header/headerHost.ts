// What the note header needs from the notes, index and configuration stores. The application
// installs it; until then the header shows what it can read from the note's own text.

export interface HeaderNoteFacts {
  updatedMs: number | null;
  tasksTotal: number;
  tags: string[];
  icon: string | null;
}

export interface HeaderHost {
  /** Changes a note's text through the store (the active note: flush, transform, save). */
  editNote(rel: string, transform: (text: string) => string): Promise<boolean>;
  /** Renames through the store; rejects when the rename failed (the store reports it). */
  renameNote(rel: string, fileName: string): Promise<void>;
  validateName(name: string): { valid: boolean; error?: string };
  noteFacts(rel: string): HeaderNoteFacts | null;
  /** The configured default page style. */
  pageStyle(): string;
  /** Calls back when the facts or the configuration change; answers the function that stops it. */
  subscribe(listener: () => void): () => void;
  refreshIndex(delayMs: number): void;
  setActiveTag(tag: string): void;
}

const fallback: HeaderHost = {
  editNote: async () => false,
  renameNote: () => Promise.reject(new Error("renaming is not available")),
  validateName: (name) => (name.trim() ? { valid: true } : { valid: false }),
  noteFacts: () => null,
  pageStyle: () => "plain",
  subscribe: () => () => {},
  refreshIndex: () => {},
  setActiveTag: () => {},
};

let current: HeaderHost = fallback;

export function installHeaderHost(host: Partial<HeaderHost>): void {
  current = { ...fallback, ...host };
}

export function headerHost(): HeaderHost {
  return current;
}
