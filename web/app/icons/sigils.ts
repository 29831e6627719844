// The application's own line-drawn note icons. Notes store the ids, so ids and names are fixed.

export interface Sigil {
  id: string;
  name: string;
  family: "geometry" | "instruments" | "nature" | "marks" | "seals";
  /** Words a search of the icon picker finds it by. */
  tags: readonly string[];
  letter?: string;
}

const families: [Sigil["family"], [string, string][]][] = [
  ["geometry", [["ring", "Ring"], ["half", "Half Ring"], ["quarter", "Quadrant"], ["ring-dot", "Ring Dot"], ["nested-squares", "Nested Squares"], ["lozenge", "Lozenge"], ["cross", "Cross"], ["triple-line", "Triple Line"]]],
  ["instruments", [["compass", "Compass"], ["hourglass", "Hourglass"], ["key", "Key"], ["scales", "Scales"], ["nib", "Fountain Nib"], ["loupe", "Square Loupe"], ["dial", "Dial"], ["anchor", "Anchor"]]],
  ["nature", [["leaf", "Leaf"], ["wave", "Wave"], ["peak", "Peak"], ["sun", "Sun"], ["crescent", "Crescent"], ["tree", "Tree"], ["flame", "Flame"], ["drop", "Drop"]]],
  ["marks", [["section", "Section"], ["pilcrow", "Pilcrow"], ["asterism", "Asterism"], ["infinity", "Infinity"], ["delta", "Delta"], ["loop", "Loop"], ["knot", "Knot"], ["seal", "Cardinal Seal"]]],
];

const tags: Record<string, readonly string[]> = {
  "ring": ["circle", "loop", "round", "orbit"],
  "half": ["semicircle", "arc", "split", "phase"],
  "quarter": ["quarter", "sector", "corner", "angle"],
  "ring-dot": ["target", "focus", "center", "sun", "reticle"],
  "nested-squares": ["square", "box", "concentric", "frame"],
  "lozenge": ["diamond", "rhombus", "facet", "gem"],
  "cross": ["intersection", "plus", "coordinates", "axis"],
  "triple-line": ["parallel", "lines", "strata", "ledger"],
  "compass": ["divider", "geometry", "measure", "navigation"],
  "hourglass": ["time", "chronometer", "sand", "clock", "duration"],
  "key": ["lock", "security", "vault", "access", "secret"],
  "scales": ["balance", "measure", "justice", "weight", "equilibrium"],
  "nib": ["pen", "writing", "ink", "draft", "author"],
  "loupe": ["lens", "optic", "search", "inspect", "focus"],
  "dial": ["gauge", "meter", "chronometer", "scale", "ticks"],
  "anchor": ["marine", "nautical", "steady", "ground", "harbor"],
  "leaf": ["botanical", "plant", "organic", "nature", "growth"],
  "wave": ["water", "ocean", "tide", "stream", "flow"],
  "peak": ["mountain", "summit", "range", "zenith", "landscape"],
  "sun": ["light", "solar", "day", "dawn", "energy"],
  "crescent": ["moon", "night", "lunar", "orbit", "phase"],
  "tree": ["forest", "conifer", "wood", "evergreen", "roots"],
  "flame": ["fire", "spark", "heat", "burn", "illumination"],
  "drop": ["water", "rain", "oil", "tear", "dew"],
  "section": ["paragraph", "legal", "article", "clause", "index"],
  "pilcrow": ["paragraph", "typography", "text", "break"],
  "asterism": ["stars", "break", "triple", "delimiter", "flourish"],
  "infinity": ["loop", "forever", "lemniscate", "perpetual"],
  "delta": ["triangle", "difference", "change", "greek"],
  "loop": ["knot", "command", "pretzel", "clover", "gorgon"],
  "knot": ["celtic", "weave", "interlock", "pattern"],
  "seal": ["mark", "crest", "official", "emblem", "stamped"],
  "seal-q": ["crystal", "prism", "brand", "korvane"],
  "seal-z": ["monogram", "letter", "and the letter"],
};

export const SIGILS: readonly Sigil[] = [
  ...families.flatMap(([family, list]) => list.map(([id, name]) => ({ id, name, family, tags: tags[id] }))),
  { id: "seal-q", name: "Seal (Korvane)", family: "seals", tags: tags["seal-q"] },
  ..."abcdekmsvz".split("").map((l) => ({
    id: `seal-${l}`,
    name: `Seal ${l.toUpperCase()}`,
    family: "seals" as const,
    tags: ["monogram", "letter", l],
    letter: l.toUpperCase(),
  })),
];

/** The sigils whose name or one of whose search words holds the text (trimmed, any case). */
export function searchSigils(text: string): Sigil[] {
  const query = text.trim().toLowerCase();
  if (!query) return [];
  return SIGILS.filter((s) => s.name.toLowerCase().includes(query) || s.tags.some((tag) => tag.toLowerCase().includes(query)));
}

export const ICON_SYMBOLS = ["✦", "✧", "◈", "⬡", "◬", "⊕", "⊙", "◓", "⊞", "⌖", "⌘", "❖", "⚯", "⎈", "⋈", "◉", "▲", "☵"] as const;

const bare = (value: string) => value.trim().toLowerCase().replace(/^sigil:/, "").trim();

export function findSigil(value: string): Sigil | undefined {
  const id = bare(value);
  return SIGILS.find((s) => s.id === id);
}

export function isSigilValue(value: string): boolean {
  const v = value.trim().toLowerCase();
  return v.startsWith("sigil:") && (findSigil(v) !== undefined || /^seal-[a-z]$/.test(bare(v)));
}

export function sigilValue(id: string): string {
  return `sigil:${bare(id)}`;
}

export function isExpression(value: string): boolean {
  const v = value.trim();
  return v.length >= 3 && v.startsWith("(") && v.endsWith(")");
}

export function expressionCore(value: string): string {
  const v = value.trim();
  return isExpression(v) ? v.slice(1, -1).trim() : v;
}

export function isNumeral(value: string): boolean {
  return /^(?:\d{1,3}|[ivxlcdm]{1,6})$/i.test(value.trim());
}

export function isMark(value: string): boolean {
  return /^[0-9A-ZΩΔ§¶]{1,3}$/u.test(value.trim());
}

export function isIconSymbol(value: string): boolean {
  return (ICON_SYMBOLS as readonly string[]).includes(value.trim());
}

export type IconKind = "none" | "sigil" | "expression" | "numeral" | "symbol" | "text";

export function iconKind(value: string | null | undefined): IconKind {
  const v = (value ?? "").trim();
  if (!v) return "none";
  if (v.toLowerCase().startsWith("sigil:")) return "sigil";
  if (isExpression(v)) return "expression";
  if (isNumeral(v) || isMark(v)) return "numeral";
  if (isIconSymbol(v)) return "symbol";
  return "text";
}

/** Emoji drawn in the monochrome style ask for text presentation. */
export function monochromeEmoji(value: string): string {
  const text = value.replace(/\uFE0F/g, "");
  return text.endsWith("\uFE0E") ? text : `${text}\uFE0E`;
}

export function noteIcon(data: Record<string, unknown> | null | undefined): string | null {
  const icon = data?.icon;
  return typeof icon === "string" && icon.trim() ? icon.trim() : null;
}
