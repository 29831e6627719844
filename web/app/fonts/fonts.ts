import { FONTS, type FontRecord } from "./fontCatalog";

// Looking fonts up, loading their faces once on demand, and putting them on the page.

export const FONT_CATEGORIES = [
  { id: "all", labelKey: "fonts.categories.all" },
  { id: "sans", labelKey: "fonts.categories.sans" },
  { id: "serif", labelKey: "fonts.categories.serif" },
  { id: "mono", labelKey: "fonts.categories.mono" },
  { id: "handwriting", labelKey: "fonts.categories.handwriting" },
  { id: "display", labelKey: "fonts.categories.display" },
] as const;

const legacyFontIds: Readonly<Record<string, string>> = { sans: "hanken-grotesk" };

export function findFont(id: string | null | undefined): FontRecord | undefined {
  if (!id) return undefined;
  return FONTS.find((font) => font.id === id) ?? FONTS.find((font) => font.id === legacyFontIds[id]);
}

export function fontStack(id: string | null | undefined): string {
  return (findFont(id) ?? (findFont("newsreader") as FontRecord)).fontFamily;
}

export function firstFamilyName(stack: string): string {
  const text = stack.trim();
  const quoted = /^"([^"]*)"/.exec(text) ?? /^'([^']*)'/.exec(text);
  if (quoted) return quoted[1].trim();
  return text.split(",")[0].trim();
}

/** Fonts whose name, category or id contains the query (all fonts for an empty one). */
export function searchFonts(query: string, fonts: readonly FontRecord[] = FONTS): FontRecord[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...fonts];
  return fonts.filter((f) => f.name.toLowerCase().includes(q) || f.category.includes(q) || f.id.includes(q));
}

const loading = new Map<string, Promise<void>>();
const loaded = new Set<string>();

function fontSet(): FontFaceSet | undefined {
  return typeof document !== "undefined" ? document.fonts : undefined;
}

async function requestFace(spec: string): Promise<void> {
  try {
    await fontSet()?.load(spec);
  } catch {
    // The face set may refuse a request; the stack's fallbacks still draw the text.
  }
}

export function loadFont(id: string): Promise<void> {
  const font = findFont(id);
  if (!font || typeof document === "undefined") return Promise.resolve();
  const known = loading.get(font.id);
  if (known) return known;
  const family = firstFamilyName(font.fontFamily);
  const promise = (async () => {
    try {
      await Promise.all(font.loaders.map((load) => load()));
    } catch {
      loading.delete(font.id);
      console.warn(`Could not load the font "${font.name}"`);
      return;
    }
    if (font.loaders.length > 0) await requestFace(`400 1em "${family}"`);
    loaded.add(font.id);
  })();
  loading.set(font.id, promise);
  return promise;
}

export async function loadFontFaces(id: string): Promise<void> {
  await loadFont(id);
  const font = findFont(id);
  if (!font || font.loaders.length === 0) return;
  const family = firstFamilyName(font.fontFamily);
  await Promise.all([requestFace(`700 1em "${family}"`), requestFace(`italic 400 1em "${family}"`)]);
}

export function isFontReady(id: string): boolean {
  const font = findFont(id);
  if (!font) return false;
  return font.system || font.loaders.length === 0 || loaded.has(font.id);
}

const genericFamilies = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
]);
const installed = new Map<string, boolean>();
const probeText = "mmmmmmmmmmlli1WwQ@#0O";

export function isFamilyInstalled(family: string): boolean {
  const name = family.trim();
  if (!name || genericFamilies.has(name)) return true;
  const known = installed.get(name);
  if (known !== undefined) return known;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement("canvas").getContext("2d");
  } catch {
    context = null;
  }
  if (!context) return true;
  const width = (font: string) => {
    context.font = `64px ${font}`;
    return context.measureText(probeText).width;
  };
  const answer = ["monospace", "serif", "sans-serif"].some((fallback) => width(`"${name}", ${fallback}`) !== width(fallback));
  installed.set(name, answer);
  return answer;
}

export function isMissingSystemFont(font: FontRecord): boolean {
  return font.system && !isFamilyInstalled(firstFamilyName(font.fontFamily));
}

export function applyUiFont(id: string): void {
  void loadFontFaces(id);
  if (typeof document !== "undefined") document.documentElement.style.setProperty("--font-ui", fontStack(id));
}

export function applyEditorFont(id: string): void {
  if (typeof document !== "undefined") document.documentElement.style.setProperty("--font-editor", fontStack(id));
}

/** Tests only: forget what was loaded. */
export function resetFontCacheForTests(): void {
  loading.clear();
  loaded.clear();
  installed.clear();
}
