// A seeded generator of varied notes for the round-trip tests: every construct of CommonMark
// and its GitHub extensions, HTML, entities, references, nested containers and the note
// dialect (math, callouts, wiki links, highlights, embeds), in random mixes.

export type Random = () => number;

export function seededRandom(seed: number): Random {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = <T>(rnd: Random, list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
const some = (rnd: Random, min: number, max: number) => min + Math.floor(rnd() * (max - min + 1));

const kWords = ["alpha", "beta", "note", "vault", "river", "Stone", "plan", "élan", "naïve", "日本", "zeta", "x2", "end"];

const kInline: readonly ((rnd: Random) => string)[] = [
  (r) => pick(r, kWords),
  (r) => `*${pick(r, kWords)}*`,
  (r) => `_${pick(r, kWords)}_`,
  (r) => `**${pick(r, kWords)} ${pick(r, kWords)}**`,
  (r) => `__${pick(r, kWords)}__`,
  (r) => `***${pick(r, kWords)}***`,
  (r) => `~~${pick(r, kWords)}~~`,
  (r) => `==${pick(r, kWords)}==`,
  (r) => `\`${pick(r, kWords)}\``,
  () => "`` a`b ``",
  () => "` `` `",
  () => "` `",
  (r) => `[${pick(r, kWords)}](https://example.org/${pick(r, kWords)})`,
  () => '[titled](https://example.org/t "The \\"title\\"")',
  () => "[spaced](<docs/my file.md>)",
  () => "[rel](Notes/Other.md#Some-Head)",
  () => "[](./empty.md)",
  () => "[bad](javascript:alert(1))",
  () => "<https://example.com/a?b=c&d=\\*>",
  () => "<me@example.org>",
  () => "https://auto.example.com/path",
  () => "www.example.com",
  () => "[ref]",
  () => "[text][ref]",
  () => "[Ref][]",
  () => "[missing ref]",
  () => "[[Wiki Page]]",
  () => "[[Plans#Q3|Mine]]",
  () => "![[embed.png]]",
  () => "[^1]",
  () => "$x^2 + y_1$",
  () => "$5 and $6",
  () => "&amp; &lt;tag&gt; &nbsp; &copy; &#35; &#x41; &bogus;",
  () => "\\* \\_ \\[x\\] \\\\ \\` \\# \\!",
  () => "<kbd>Ctrl</kbd>",
  () => '<span class="a">span</span>',
  () => "<b>bold tag</b>",
  () => '<a href="https://x.example">anchor</a>',
  () => "<a>bare</a>",
  () => "<!-- comment -->",
  () => "a<br>b",
  () => "2*3*4 and snake_case_name",
  () => "a * b and a _ b",
  () => "50% off! C# & F#; a <= b >= c",
  () => "x == y ~ z",
  () => "1. not a list",
  () => "\\[[not wiki]]",
  () => "\\![[not embed]]",
  () => "[a\\]b](https://x.example)",
  () => "![ref img][ref]",
  () => "*a **b** c*",
  () => "~single~ tilde",
  () => "<mark>marked</mark> <del>gone</del> <i>it</i> <em>em</em> <strong>st</strong>",
  () => "<code>tag code</code>",
  () => "a<br/>b",
  () => '<img src="a.png" alt="x">',
  () => "<span>unclosed",
  () => "</b>",
  () => "`` ` `` and `a  b`",
  () => "[link *with* `code`](https://x.example/a_b)",
  () => "[paren](https://x.example/a(b)c)",
  () => "&#0; &#xD800; &NotANamedEntity;",
  () => "\\ backslash \\\* end\\",
  () => "under_score_ and *star*s and **a**b",
  () => "[[A]][[B]] and [x]: not a def",
  () => "$$inline$$ text",
  () => "== not ==",
];

function inlineRun(rnd: Random, count = some(rnd, 2, 7)): string {
  const parts: string[] = [];
  for (let i = 0; i < count; i++) parts.push(pick(rnd, kInline)(rnd));
  return parts.join(" ");
}

function paragraph(rnd: Random): string {
  const lines = some(rnd, 1, 3);
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    const brk = i < lines - 1 ? pick(rnd, ["", "", "  ", "\\"]) : pick(rnd, ["", "", "  "]);
    out.push(inlineRun(rnd) + brk);
  }
  return out.join("\n");
}

function list(rnd: Random, depth = 0): string {
  const ordered = rnd() < 0.4;
  const bullet = pick(rnd, ["-", "*", "+"]);
  const delim = pick(rnd, [".", ")"]);
  const start = pick(rnd, [1, 1, 0, 3, 10]);
  const tasks = rnd() < 0.3 ? "all" : rnd() < 0.2 ? "some" : "none";
  const loose = rnd() < 0.2;
  const items: string[] = [];
  const n = some(rnd, 1, 4);
  for (let i = 0; i < n; i++) {
    const marker = ordered ? `${start + i}${delim} ` : `${bullet} `;
    const box = tasks === "all" || (tasks === "some" && i % 2 === 0) ? pick(rnd, ["[ ] ", "[x] ", "[X] "]) : "";
    const pad = " ".repeat(marker.length);
    let item = marker + box + inlineRun(rnd, some(rnd, 1, 3));
    if (depth < 2 && rnd() < 0.25) item += "\n" + list(rnd, depth + 1).split("\n").map((l) => (l ? pad + l : l)).join("\n");
    if (rnd() < 0.1) item += "\n\n" + pad + inlineRun(rnd, 2);
    items.push(item);
  }
  return items.join(loose ? "\n\n" : "\n");
}

function table(rnd: Random): string {
  const cols = some(rnd, 1, 4);
  const cell = () => pick(rnd, [pick(rnd, kWords), "`co|de`", "a \\| b", "**b**", "[l](https://x.example)", "", "&amp;", "[[W]]"]);
  const row = (n: number) => `| ${Array.from({ length: n }, cell).join(" | ")} |`;
  const align = Array.from({ length: cols }, () => pick(rnd, ["---", ":--", "--:", ":-:"]));
  const rows = Array.from({ length: some(rnd, 0, 3) }, () => row(rnd() < 0.15 ? cols + 1 : rnd() < 0.15 ? Math.max(1, cols - 1) : cols));
  return [row(cols), `|${align.join("|")}|`, ...rows].join("\n");
}

const kBlocks: readonly ((rnd: Random) => string)[] = [
  paragraph,
  paragraph,
  paragraph,
  (r) => `${"#".repeat(some(r, 1, 6))} ${inlineRun(r, some(r, 1, 3))}${r() < 0.2 ? " ##" : ""}`,
  (r) => `${inlineRun(r, 2)}\n${pick(r, ["===", "---", "=", "-------"])}`,
  (r) => paragraph(r).split("\n").map((l) => `> ${l}`).join("\n"),
  (r) => `> ${inlineRun(r, 2)}\n>\n> > ${inlineRun(r, 2)}\n> - ${inlineRun(r, 1)}`,
  (r) => `> [!${pick(r, ["note", "TIP", "warning", "my-type"])}]${pick(r, ["", "+", "-"])}${pick(r, ["", " Title & more", " *Styled* title"])}\n> ${inlineRun(r, 3)}`,
  (r) => list(r),
  (r) => list(r),
  (r) => "```" + pick(r, ["", "js", "ts title=\"a.ts\"", "{python} title=\"x.py\"", "js {1,3}", "weird-lang"]) + `\nconst a = "${pick(r, kWords)}";\n  indented()\n\`\`\``,
  () => "~~~\n```\ninner fence\n```\n~~~",
  () => "````md\n```\nx\n```\n````",
  () => "    indented code\n    more",
  () => "```korvane-ink\n{\"v\":1,\"w\":800,\"h\":360,\"s\":[]}\n```",
  (r) => pick(r, ["---", "***", "___", "* * *", "- - -"]),
  table,
  table,
  () => "<div class=\"box\">\n<p>html</p>\n</div>",
  () => "<details>\n<summary>More</summary>\n\nInner *text*\n\n</details>",
  () => "<!-- a comment\nover lines -->",
  () => "[ref]: https://example.org/ref \"Ref title\"\n[other]: <./a b.md>",
  () => "[^1]: The footnote text.",
  () => "$$\n\\int_0^1 x\\,dx\n$$",
  () => "$$ e = mc^2 $$",
  () => "![alt text](images/pic.png)",
  () => "![spaced](images/my pic.png)\n![second](b.png \"T\")",
  () => "Text before ![inline](i.png) after",
  (r) => `${inlineRun(r, 2)}\n$$y$$`,
  () => "1. one\n  - inner\n    more\n2. two",
  (r) => `> - ${inlineRun(r, 2)}\n>   \`\`\`js\n>   code\n>   \`\`\`\n> 1. ${inlineRun(r, 1)}`,
  (r) => `> [!note] Title\n> - ${inlineRun(r, 2)}\n> - ${inlineRun(r, 2)}\n>\n> > ${inlineRun(r, 2)}`,
  (r) => `lazy ${inlineRun(r, 2)}\ncontinued ${inlineRun(r, 1)}\n\tstill`,
  (r) => `> quote\nlazy ${inlineRun(r, 1)}`,
  () => "<script>\nlet x = 1 < 2;\n</script>",
  () => "<pre>\n  keep   spaces\n</pre>",
  () => "<?php echo 1; ?>",
  () => "<!DOCTYPE html>",
  () => "<![CDATA[ data ]]>",
  (r) => `Multi line\n${inlineRun(r, 2)}\n---`,
  (r) => `\t- tab list ${inlineRun(r, 1)}\n\t- again`,
  (r) => `- a\n\n\n- b ${inlineRun(r, 1)}`,
  () => "- \n- item after empty",
  () => "1. [ ] ordered task\n2. [x] done task",
  () => "###### six\n####### seven",
  () => "#hashtag not heading",
  (r) => `${inlineRun(r, 3)}    \n${inlineRun(r, 2)}`,
  () => "[^note]: Footnote with *style*\n    and continuation",
  () => "| single |\n|---|\n| row |",
  () => "a | b\n--|--\n1 | 2",
];

export interface GeneratedNote {
  name: string;
  text: string;
  crlf: boolean;
  bom: boolean;
}

export function generateNote(seed: number): GeneratedNote {
  const rnd = seededRandom(seed);
  const blocks = Array.from({ length: some(rnd, 2, 9) }, () => pick(rnd, kBlocks)(rnd));
  let text = blocks.map((b, i) => b + (i < blocks.length - 1 ? "\n".repeat(some(rnd, 2, 3)) : "")).join("");
  if (rnd() < 0.15) text = text.replace(/\n/, "  \n");
  text += pick(rnd, ["\n", "\n", "\n", "", "\n\n"]);
  if (rnd() < 0.3) text = `---\ntitle: ${pick(rnd, kWords)}\ntags: [a, b]\n---\n${pick(rnd, ["", "\n", "\n\n"])}` + text;
  return { name: `generated #${seed}`, text, crlf: rnd() < 0.15, bom: rnd() < 0.1 };
}
