// Small builders for the built-in template bodies, so every body has the same shape: a front
// matter block with the icon, a level-1 heading, labelled fields, a rule, then sections. Each
// piece is written exactly as the editor writes it back, so an unchanged template round-trips.

export type Field = string | [label: string, value: string];

export function note(icon: string, heading: string, ...blocks: string[]): string {
  return `---\nicon: ${icon}\n---\n\n# ${heading}\n\n${blocks.join("\n\n")}\n`;
}

export const fields = (...items: Field[]) =>
  items.map((f) => (typeof f === "string" ? `- **${f}:**` : `- **${f[0]}:** ${f[1]}`)).join("\n");

export const rule = "---";

export const section = (heading: string, ...body: string[]) => [`## ${heading}`, ...body].join("\n\n");

export const bullet = "-";
export const bullets = (...items: string[]) => items.map((i) => `- ${i}`).join("\n");
export const numbered = (count = 3) => Array.from({ length: count }, (_, i) => `${i + 1}.`).join("\n");
export const steps = (...items: string[]) => items.map((item, i) => `${i + 1}. ${item}`).join("\n");
export const tasks = (count = 3) => Array.from({ length: count }, () => "- [ ] ").join("\n");
export const ask = (question: string) => `> ${question}`;

/** A table with a header row; `rows` is a count of empty rows or the rows' leading cells. */
export function table(headers: string[], rows: number | string[][]): string {
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const body = typeof rows === "number" ? Array.from({ length: rows }, () => [] as string[]) : rows;
  return [line(headers), line(headers.map(() => "---")), ...body.map((cells) => line(headers.map((_, i) => cells[i] ?? "")))].join("\n");
}
