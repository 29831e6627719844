// A large note of mixed content for the load and save benchmarks: headings, prose with every
// inline mark, wiki links and math, nested task lists, callouts, tables and code.

const section = (i: number) => `## Section ${i}

A paragraph with **bold**, *italic*, ==highlight==, [[Note ${i}#Part|alias]], $x_${i}^2$ and a [link](https://example.org/${i}).
It wraps onto a second line with \`code\` and more words to make it read like prose.

- [ ] task ${i} @2025-01-01 #work
  - [x] nested ${i}
- [ ] another

> [!note]- Callout ${i}
> Body text of the callout.

| a | b |
|:--|--:|
| ${i} | ${i * 2} |

\`\`\`ts
const value${i} = ${i};
\`\`\`

1. First step with a footnote[^${i}]
  - indented under the number
2. Second step ~~struck~~ and <mark>marked</mark>

![diagram ${i}](attachments/2025/01/diagram ${i}.png)

$$
\\sum_{k=0}^{${i}} k
$$

<div class="aside">raw html ${i}</div>

[ref${i}]: https://example.org/ref/${i}

---

`;

export function bigNote(bytes: number): string {
  let note = "---\ntitle: Big\n---\n\n";
  for (let i = 0; note.length < bytes; i++) note += section(i);
  return note;
}
