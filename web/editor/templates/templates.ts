import { editorLanguage, type EditorLanguage } from "../strings";
import { builtInIds, builtInTemplatesEn, type Template } from "./builtIns";
import { builtInTemplatesId } from "./builtIns.id";

// The user's template collection in the web view's local storage, merged with the built-in set
// on every read: new built-ins appear, unchanged copies of older built-in texts are upgraded,
// and an unchanged built-in is stored in English whatever the interface language.

export const kTemplatesStorageKey = "quillmere_custom_templates";
export const kTemplatesVersion = 2;

export interface StoredTemplates {
  version: number;
  templates: Template[];
  hidden: string[] | null;
}

/**
 * FNV-1a digests of earlier built-in contents, by the id they belonged to; a stored copy with
 * such a digest is the user's untouched copy of an old text and is upgraded. None yet: every
 * built-in still has its first text.
 */
export const legacyDigests: Readonly<Record<string, readonly string[]>> = {};

const englishById = new Map(builtInTemplatesEn.map((x) => [x.id, x]));

/** A short stable hash of a text (FNV-1a on its UTF-16 units, 32-bit, hex). */
export function fnv1a(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

const pad = (n: number) => String(n).padStart(2, "0");
const dateKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Fills {{date}}, {{time}} and {{title}}; the texts go in as they are. */
export function applyTemplatePlaceholders(content: string, title: string, options: { date?: Date | string } = {}): string {
  const now = new Date();
  const date = typeof options.date === "string" ? options.date : dateKey(options.date ?? now);
  const locale = editorLanguage() === "id" ? "id-ID" : "en-GB";
  const time = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(now);
  const name = (title || "New Note").replace(/\.md$/i, "");
  return content.split("{{date}}").join(date).split("{{time}}").join(time).split("{{title}}").join(name);
}

export function localizeTemplate(template: Template, language: EditorLanguage = editorLanguage()): Template {
  const id = language === "id" ? builtInTemplatesId[template.id] : undefined;
  return id ? { ...template, name: id.name, description: id.description, content: id.content } : template;
}

export function builtInTemplates(language: EditorLanguage = editorLanguage()): Template[] {
  return builtInTemplatesEn.map((x) => localizeTemplate({ ...x }, language));
}

const isTemplate = (x: unknown): x is Template => {
  const r = x as Record<string, unknown> | null;
  return !!r && typeof r === "object" && typeof r.id === "string" && typeof r.name === "string" && typeof r.content === "string";
};

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function loadStoredTemplates(): StoredTemplates | null {
  try {
    const raw = storage()?.getItem(kTemplatesStorageKey);
    if (raw === null || raw === undefined) return null;
    const parsed: unknown = JSON.parse(raw);
    if (Array.isArray(parsed)) return { version: 1, templates: parsed.filter(isTemplate), hidden: null };
    if (parsed && typeof parsed === "object" && Array.isArray((parsed as { templates?: unknown }).templates)) {
      const p = parsed as { version?: unknown; templates: unknown[]; hidden?: unknown };
      const asNumber = Number(p.version);
      const version = asNumber && !Number.isNaN(asNumber) ? asNumber : 1;
      const hidden = Array.isArray(p.hidden) ? p.hidden.filter((h): h is string => typeof h === "string") : null;
      return { version, templates: p.templates.filter(isTemplate), hidden };
    }
    return null;
  } catch (error) {
    console.warn("Failed to load templates from localStorage, falling back to defaults:", error);
    return null;
  }
}

export function saveStoredTemplates(stored: StoredTemplates): void {
  try {
    const target = storage();
    if (!target) throw new Error("local storage is not available");
    target.setItem(kTemplatesStorageKey, JSON.stringify({ version: stored.version, templates: stored.templates, hidden: stored.hidden ?? [] }));
  } catch (error) {
    console.warn("Failed to save templates to localStorage:", error);
  }
}

export function mergeTemplates(
  stored: readonly Template[],
  hidden: readonly string[] | null,
  digests: Readonly<Record<string, readonly string[]>> = legacyDigests,
): Template[] {
  const hiddenSet = new Set(hidden ?? []);
  const kept = stored.filter((x) => !(builtInIds.has(x.id) && hiddenSet.has(x.id)));
  const byId = new Map<string, Template>();
  const custom: Template[] = [];
  for (const entry of kept) {
    const builtIn = englishById.get(entry.id);
    if (!builtIn) {
      custom.push(entry);
      continue;
    }
    if (byId.has(entry.id)) continue;
    const legacy = entry.content !== builtIn.content && (digests[entry.id] ?? []).includes(fnv1a(entry.content));
    byId.set(entry.id, legacy ? { ...builtIn } : entry);
  }
  const builtIns: Template[] = [];
  for (const x of builtInTemplatesEn) {
    const present = byId.get(x.id);
    if (present) builtIns.push(present);
    else if (!hiddenSet.has(x.id)) builtIns.push({ ...x });
  }
  return [...builtIns, ...custom];
}

const sameEntry = (a: Template, b: Template) =>
  a === b ||
  (a.id === b.id && a.name === b.name && a.description === b.description && a.icon === b.icon && a.category === b.category && a.content === b.content);

/** The collection for display: merged, upgraded to the current format, localised. */
export function listTemplates(language: EditorLanguage = editorLanguage()): Template[] {
  const stored = loadStoredTemplates();
  if (!stored) return builtInTemplates(language);
  const merged = mergeTemplates(stored.templates, stored.hidden);
  const changed =
    stored.version !== kTemplatesVersion ||
    merged.length !== stored.templates.length ||
    merged.some((entry, i) => !sameEntry(entry, stored.templates[i]));
  if (changed) saveStoredTemplates({ version: kTemplatesVersion, templates: merged, hidden: stored.hidden });
  if (language !== "id") return merged;
  return merged.map((entry) => {
    const english = englishById.get(entry.id);
    if (!english || !builtInTemplatesId[entry.id]) return entry;
    return entry.content === english.content || entry.content === "" ? localizeTemplate(entry, "id") : entry;
  });
}

/** Stores the collection; a built-in left unchanged in either language is stored in English. */
export function saveTemplates(list: readonly Template[]): void {
  const templates = list.map((entry) => {
    const english = englishById.get(entry.id);
    const indonesian = builtInTemplatesId[entry.id];
    if (!english) return entry;
    const either = (key: "name" | "description" | "content") => entry[key] === english[key] || (indonesian && entry[key] === indonesian[key]);
    return either("name") && either("description") && either("content")
      ? { ...entry, name: english.name, description: english.description, content: english.content }
      : entry;
  });
  saveStoredTemplates({ version: kTemplatesVersion, templates, hidden: loadStoredTemplates()?.hidden ?? null });
}

export function deleteTemplate(id: string): void {
  const stored = loadStoredTemplates();
  const templates = (stored ? stored.templates : builtInTemplatesEn.map((x) => ({ ...x }))).filter((x) => x.id !== id);
  const hidden = [...(stored?.hidden ?? [])];
  if (builtInIds.has(id) && !hidden.includes(id)) hidden.push(id);
  saveStoredTemplates({ version: kTemplatesVersion, templates, hidden });
}

export function resetTemplates(language: EditorLanguage = editorLanguage()): Template[] {
  saveStoredTemplates({ version: kTemplatesVersion, templates: builtInTemplatesEn.map((x) => ({ ...x })), hidden: null });
  return builtInTemplates(language);
}

/** The templates the daily-note service may fill a new daily note from. */
export function dailyNoteTemplates(): { id: string; name: string; fill(date: string, title: string): string }[] {
  return listTemplates().map((x) => ({ id: x.id, name: x.name, fill: (date, title) => applyTemplatePlaceholders(x.content, title, { date }) }));
}
