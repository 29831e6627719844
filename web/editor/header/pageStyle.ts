// The page styles a note can be drawn on, and the geometry that lines the ruled, grid and
// dotted pages up with the body text.

export const kPageStyles = ["plain", "ruled", "grid", "dots", "paper"] as const;
export type PageStyle = (typeof kPageStyles)[number];

const asStyle = (value: unknown): PageStyle | null => {
  if (typeof value !== "string") return null;
  const v = value.trim().toLowerCase();
  return (kPageStyles as readonly string[]).includes(v) ? (v as PageStyle) : null;
};

/** The note's own `page` wins (an unknown one is plain); without it the configured default. */
export function notePageStyle(frontmatterValue: unknown, configured: unknown): PageStyle {
  if (frontmatterValue !== undefined && frontmatterValue !== null) return asStyle(frontmatterValue) ?? "plain";
  return asStyle(configured) ?? "plain";
}

const two = (n: number) => Math.round(n * 100) / 100;

/** Line spacing and the offset of the first line for a body font size in pixels. */
export function pageGeometry(fontSize: number): { spacing: number; offset: number } {
  const spacing = two(1.7 * fontSize);
  return { spacing, offset: two((20 + 1.35 * fontSize) % spacing) };
}
