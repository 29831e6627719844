// Working notes of a given size for the browser benchmarks: headings, prose with marks and links,
// tasks, a quote, code and a table, with accented words and an emoji as real notes have.

const part = (i) => `## Réunion ${i} — café ☕

Notes from the weekly meeting: **decisions**, *open questions* and [[Project ${i % 40}|the plan]].
Next steps are in the [tracker](https://example.org/t/${i}); \`budget-${i}\` stays as it is.

- [ ] Draft the summary for Zoë #work
  - [x] collect the figures ${i}
- [ ] Book the room for the next meeting

> The garden harbour meridian was discussed at length.

\`\`\`js
const total${i} = items.reduce((a, b) => a + b, 0);
\`\`\`

| item | cost |
|---|--:|
| paper | ${i} |

`;

/**
 * A note of at least `bytes` bytes of UTF-8 opening with "First words of the long note." and
 * ending with "Last words of the long note."; with `middle`, a paragraph of that text stands
 * half-way through it.
 */
export function longNote(bytes, middle = null) {
  let note = "---\ntags: [bench]\n---\n# Long note\n\nFirst words of the long note.\n\n";
  let placed = middle === null;
  for (let i = 0; Buffer.byteLength(note) < bytes; i++) {
    if (!placed && Buffer.byteLength(note) >= bytes / 2) {
      note += `${middle}\n\n`;
      placed = true;
    }
    note += part(i);
  }
  return note + "Last words of the long note.\n";
}

/**
 * Notes of at most a MiB built to cost a Markdown reader dearly (nesting, brackets and emphasis
 * by the hundred thousand, one huge line or table, an alias bomb in the front matter, paragraphs
 * of escapes, links, tags or footnote references by the ten thousand), by name.
 */
export function costlyNotes() {
  const aliasBomb = ["a: &a [x, x, x, x, x, x, x, x, x]"];
  for (let i = 1; i < 9; i++) aliasBomb.push(`${String.fromCharCode(97 + i)}: &${String.fromCharCode(97 + i)} [${Array(9).fill(`*${String.fromCharCode(96 + i)}`).join(", ")}]`);
  return {
    Quotes: ">".repeat(200_000) + " deep\n",
    Brackets: "[".repeat(200_000) + "x" + "]".repeat(200_000) + "\n",
    Wikis: "[[".repeat(100_000) + "x" + "]]".repeat(100_000) + "\n",
    Stars: "*".repeat(200_000) + "\n",
    Underscores: "_a ".repeat(100_000) + "\n",
    Backticks: ("`a ".repeat(100) + "\n").repeat(1_000),
    Links: ("[a](".repeat(100) + "\n").repeat(1_000),
    Tags: "<a>".repeat(100_000) + "\n",
    Lists: Array.from({ length: 900 }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n") + "\n",
    OneLine: "word ".repeat(200_000) + "\n",
    WideTable: `|${" c |".repeat(20_000)}\n|${"---|".repeat(20_000)}\n|${" 1 |".repeat(20_000)}\n`,
    AliasBomb: `---\n${aliasBomb.join("\n")}\n---\n# Aliases\n\nText.\n`,
    // One paragraph of short lines each: escapes, links, tags and footnote references by the
    // ten thousand, which the reader once masked one at a time; a table of 100,000 cells; a block of
    // HTML and a fence never closed of 100,000 lines and more.
    Escapes: ("\\# \\! ".repeat(25) + "\n").repeat(2_000),
    LinkLines: ("[a](b) ".repeat(20) + "\n").repeat(3_000),
    TagLines: ("<a>".repeat(30) + "\n").repeat(3_000),
    Footnotes: "text [^1] [^2] [^3] [^4] [^5] [^6] [^7] [^8] [^9] [^10]\n".repeat(10_000) + "\n[^1]: A note.\n",
    TableCells: "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(50_000),
    Backslashes: ("\\".repeat(100) + "\n").repeat(5_000),
    HtmlBlock: "<div>\n".repeat(100_000),
    OpenFence: "```\n" + "a\n".repeat(200_000),
    // Deep quotes between runs of 50,000 empty lines, which a search for the line ends at the end
    // of the text once read again at every one of them.
    BlankRuns: "\n".repeat(50_000) + ">".repeat(200_000) + " deep" + "\n".repeat(50_000),
  };
}
