// The application's own line-drawn note icons. Notes store the ids, so ids and names are fixed.

export interface Sigil {
  id: string;
  name: string;
  family: "geometry" | "instruments" | "nature" | "marks" | "seals";
  letter?: string;
}

const families: [Sigil["family"], [string, string][]][] = [
  ["geometry", [["ring", "Ring"], ["half", "Half Ring"], ["quarter", "Quadrant"], ["ring-dot", "Ring Dot"], ["nested-squares", "Nested Squares"], ["lozenge", "Lozenge"], ["cross", "Cross"], ["triple-line", "Triple Line"]]],
  ["instruments", [["compass", "Compass"], ["hourglass", "Hourglass"], ["key", "Key"], ["scales", "Scales"], ["nib", "Fountain Nib"], ["loupe", "Square Loupe"], ["dial", "Dial"], ["anchor", "Anchor"]]],
  ["nature", [["leaf", "Leaf"], ["wave", "Wave"], ["peak", "Peak"], ["sun", "Sun"], ["crescent", "Crescent"], ["tree", "Tree"], ["flame", "Flame"], ["drop", "Drop"]]],
  ["marks", [["section", "Section"], ["pilcrow", "Pilcrow"], ["asterism", "Asterism"], ["infinity", "Infinity"], ["delta", "Delta"], ["loop", "Loop"], ["knot", "Knot"], ["seal", "Cardinal Seal"]]],
];

export const SIGILS: readonly Sigil[] = [
  ...families.flatMap(([family, list]) => list.map(([id, name]) => ({ id, name, family }))),
  { id: "seal-q", name: "Seal (Korvane)", family: "seals" },
  ..."abcdekmsvz".split("").map((l) => ({ id: `seal-${l}`, name: `Seal ${l.toUpperCase()}`, family: "seals" as const, letter: l.toUpperCase() })),
];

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
