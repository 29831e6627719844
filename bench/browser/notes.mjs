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
