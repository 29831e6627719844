// Some texts cost the Markdown reader far more than their size: containers nested thousands
// deep recurse past the stack, and thousands of brackets, table cells or emphasis markers in one
// paragraph are read again and again. A note arriving by sync can hold any of them; such a note
// is shown as its source instead, which one linear look at the text recognises before any
// reading starts.

/** Nesting deeper than any note written by hand, of block containers or of brackets. */
export const kMaxNesting = 64;
/** Cells in one line beyond what any table written by hand holds. */
export const kMaxPipesPerLine = 2000;
/** A line longer than this is no text to read as Markdown. */
export const kMaxLineChars = 128 * 1024;
/**
 * Emphasis markers, or code spans never closed, in one paragraph beyond this are read in time
 * growing with their square.
 */
export const kMaxMarkersPerParagraph = 400;
/**
 * The reader reads the text of a container again for each container around it: its lines, each
 * counted once per container it stands in, may come to this many times the note and some more.
 */
export const kMaxNestedReadsPerChar = 16;
export const kNestedReadsAllowed = 1 << 20;
/**
 * Links, code spans, tags, escapes, footnote references and line breaks in one paragraph beyond this, each a
 * node of the document, are far beyond any paragraph written by hand and cost a second to read.
 */
export const kMaxInlinePerParagraph = 10_000;

const kFence = /(`{3,}|~{3,})/y;

const isBlank = (c: number) => c === 32 || c === 9;
const isDigit = (c: number) => c >= 48 && c <= 57;
const nextColumn = (col: number, c: number) => (c === 9 ? col + 4 - (col % 4) : col + 1);

interface LinePrefix {
  /** Block containers (quotes, list items) opened on the line, up to one past the limit. */
  depth: number;
  /** Where the text after them starts. */
  after: number;
  /** The column of the first thing on the line that is no quote marker. */
  lead: number;
  /** Quote markers on the line, and the column where the text of the innermost quote starts. */
  quotes: number;
  quoteColumn: number;
  /** The column where the text of each list item opened on the line starts. */
  items: number[];
}

/** The end of a list marker ("-", "*", "+", "1." or "1)") at `i`, or -1. */
function markerEnd(text: string, i: number, end: number): number {
  const c = text.charCodeAt(i);
  let j = i;
  if (c === 45 || c === 42 || c === 43) j = i + 1;
  else {
    while (j < end && j - i < 9 && isDigit(text.charCodeAt(j))) j++;
    const d = text.charCodeAt(j);
    if (j === i || (d !== 46 && d !== 41)) return -1;
    j++;
  }
  return j === end || isBlank(text.charCodeAt(j)) ? j : -1;
}

// The prefix of the line being looked at: one record, filled anew for each line, since a note
// may have hundreds of thousands of lines.
const kLine: LinePrefix = { depth: 0, after: 0, lead: 0, quotes: 0, quoteColumn: 0, items: [] };

/** The block containers that open at the start of the line from `at` to `end`, in kLine. */
function prefixAt(text: string, at: number, end: number): LinePrefix {
  const items = kLine.items;
  items.length = 0;
  let depth = 0;
  let col = 0;
  let lead = -1;
  let quotes = 0;
  let quoteColumn = 0;
  let i = at;
  while (i < end && depth <= kMaxNesting) {
    while (i < end && isBlank(text.charCodeAt(i))) col = nextColumn(col, text.charCodeAt(i++));
    if (i >= end) break;
    if (text.charCodeAt(i) === 62) {
      depth++;
      i++;
      col++;
      if (lead < 0) {
        quotes++;
        quoteColumn = col + (isBlank(text.charCodeAt(i)) ? 1 : 0);
      }
      continue;
    }
    if (lead < 0) lead = col;
    const j = markerEnd(text, i, end);
    if (j < 0) break;
    col += j - i;
    // The item's text starts after one to four blanks; after more, the rest is code one blank in.
    let gap = 0;
    let k = j;
    for (let c = col; k < end && isBlank(text.charCodeAt(k)); k++) c = nextColumn(c, text.charCodeAt(k)), (gap = c - col);
    items.push(col + (gap >= 1 && gap <= 4 ? gap : 1));
    depth++;
    i = j;
  }
  kLine.depth = depth;
  kLine.after = i;
  kLine.lead = lead < 0 ? col : lead;
  kLine.quotes = quotes;
  kLine.quoteColumn = quoteColumn;
  return kLine;
}

/** Whether an ATX heading starts at `i`: one to six "#" and a blank or the line's end. */
function headingAt(text: string, i: number, end: number): boolean {
  let j = i;
  while (j < end && j - i < 7 && text.charCodeAt(j) === 35) j++;
  return j > i && j - i <= 6 && (j === end || isBlank(text.charCodeAt(j)));
}

const isAlphanumeric = (c: number) => isDigit(c) || ((c | 32) >= 97 && (c | 32) <= 122);

interface Fence {
  marker: string;
  /** The quotes it stands in, and the column of its container's text: a line further left ends it. */
  quotes: number;
  column: number;
  /** The containers it stands in, and the sum of their text's columns. */
  depth: number;
  columns: number;
  /** Its lines so far. */
  lines: number;
}

/**
 * Whether the line from `at` to `end` stays inside the fenced code `fence`, and then whether it
 * closes it.
 */
function inFence(text: string, at: number, end: number, fence: Fence): { inside: boolean; closes: boolean } {
  let i = at;
  let col = 0;
  for (let quotes = 0; quotes < fence.quotes; quotes++) {
    while (i < end && isBlank(text.charCodeAt(i))) col = nextColumn(col, text.charCodeAt(i++));
    // A code line leaving out the quote's marker ends the quote.
    if (text.charCodeAt(i) !== 62) return { inside: false, closes: false };
    i++;
    col++;
  }
  while (i < end && isBlank(text.charCodeAt(i))) col = nextColumn(col, text.charCodeAt(i++));
  if (col < fence.column) return { inside: false, closes: false };
  if (col - fence.column > 3) return { inside: true, closes: false };
  kFence.lastIndex = i;
  const run = kFence.exec(text)?.[1];
  const closes = Boolean(run && run[0] === fence.marker[0] && run.length >= fence.marker.length && !/\S/.test(text.slice(kFence.lastIndex, end)));
  return { inside: true, closes };
}

/** Whether reading `text` as Markdown could take far longer than its size says. */
export function tooCostlyToRead(text: string): boolean {
  let fence: Fence | null = null;
  // The text columns of the list items open from the lines above, innermost last.
  const open: number[] = [];
  let openColumns = 0;
  // Whether the line before was text a line may continue without its containers' indent.
  let continuable = false;
  let brackets = 0;
  // Link destinations opened ("](") and not closed yet: each one makes the reader look for its end.
  let destinations = 0;
  let markers = 0;
  // Backtick runs by length that no run of the same length has closed yet: each one makes the
  // reader look through the rest of the paragraph for its end.
  const openRuns = new Map<number, number>();
  let unclosed = 0;
  let inline = 0;
  // Cells of the table, and items of the lists, being read: each block is drawn in one go.
  let cells = 0;
  let items = 0;
  // Characters the reader reads, counted once for every container they stand in.
  let nestedReads = 0;
  const nestedReadsAllowed = kMaxNestedReadsPerChar * text.length + kNestedReadsAllowed;
  for (let start = 0; start <= text.length; ) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    if (end - start > kMaxLineChars) return true;
    let blank = true;
    for (let i = start; i < end && blank; i++) blank = isBlank(text.charCodeAt(i)) || text.charCodeAt(i) === 13;
    if (blank) {
      continuable = false;
      if (fence === null) {
        brackets = destinations = markers = unclosed = inline = cells = 0;
        openRuns.clear();
      }
      start = end + 1;
      continue;
    }
    if (fence !== null) {
      const { inside, closes } = inFence(text, start, end, fence);
      if (inside) {
        // Each line of code is drawn on its own, and the block in one go.
        if (++fence.lines > kMaxBlockTokens) return true;
        nestedReads += Math.max(0, (end - start) * fence.depth - fence.columns);
        if (nestedReads > nestedReadsAllowed) return true;
        if (closes) fence = null;
        start = end + 1;
        continue;
      }
      // Further left than the container it stands in: the container ends, and the code with it.
      fence = null;
    }
    const line = prefixAt(text, start, end);
    const first = text.charCodeAt(line.after);
    let opens: string | undefined;
    if (first === 96 || first === 126) {
      kFence.lastIndex = line.after;
      opens = kFence.exec(text)?.[1];
      // A backtick run with a backtick after it on the line opens a code span, not a fence.
      if (opens?.[0] === "`" && text.slice(kFence.lastIndex, end).includes("`")) opens = undefined;
    }
    const heading = first === 35 && headingAt(text, line.after, end);
    // A line of text may continue the one before without its indent; other lines close the items
    // left of where they start.
    if (line.items.length || !continuable || opens || heading) {
      while (open.length && open[open.length - 1] > line.lead) openColumns -= open.pop()!;
    }
    const depth = open.length + line.depth;
    if (depth > kMaxNesting) return true;
    for (const c of line.items) {
      open.push(c);
      openColumns += c;
    }
    // Each container reads the line without the indent of its text.
    nestedReads += Math.max(0, (end - start) * depth - openColumns);
    if (nestedReads > nestedReadsAllowed) return true;
    const column = Math.max(open.at(-1) ?? 0, line.quoteColumn);
    if (opens && (line.items.length || line.lead - column <= 3)) {
      fence = { marker: opens, quotes: line.quotes, column, depth: open.length + line.quotes, columns: openColumns, lines: 0 };
      brackets = destinations = markers = unclosed = inline = cells = 0;
      openRuns.clear();
      continuable = false;
      start = end + 1;
      continue;
    }
    continuable = !heading;
    // Each list item's text is read on its own.
    if (line.items.length) {
      markers = unclosed = inline = 0;
      openRuns.clear();
    }
    if (line.items.length) items += line.items.length;
    else if (!open.length) items = 0;
    if (items > kMaxBlockTokens / 2) return true;
    // Two blanks at the end of a line make a line break.
    if (text.charCodeAt(end - 1) === 32 && text.charCodeAt(end - 2) === 32 && ++inline > kMaxInlinePerParagraph) return true;
    let pipes = 0;
    for (let i = line.after; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c === 91) {
        if (++brackets > kMaxNesting) return true;
        const next = text.charCodeAt(i + 1);
        if ((next === 94 || next === 91) && ++inline > kMaxInlinePerParagraph) return true;
      } else if (c === 93) {
        if (brackets > 0) brackets--;
        if (text.charCodeAt(i + 1) === 40 && (++destinations > kMaxNesting || ++inline > kMaxInlinePerParagraph)) return true;
      } else if (c === 60 || c === 92) {
        // A tag, or an escape.
        const next = text.charCodeAt(i + 1);
        const tag = c === 60 && (((next | 32) >= 97 && (next | 32) <= 122) || next === 47 || next === 33);
        const escape = c === 92 && next > 32 && next < 127 && !isAlphanumeric(next);
        if ((tag || escape) && ++inline > kMaxInlinePerParagraph) return true;
        if (escape) i++;
      } else if (c === 41) {
        if (destinations > 0) destinations--;
      } else if (c === 96) {
        let run = 1;
        while (text.charCodeAt(i + 1) === 96) run++, i++;
        const open = openRuns.get(run) ?? 0;
        openRuns.set(run, open > 0 ? open - 1 : open + 1);
        if (open > 0 ? ++inline > kMaxInlinePerParagraph : ++unclosed > kMaxMarkersPerParagraph) return true;
        if (open > 0) unclosed--;
      } else if (c === 124) {
        if (++pipes > kMaxPipesPerLine || ++cells > kMaxBlockTokens / 2) return true;
      } else if (c === 42 || c === 95) {
        if (++markers > kMaxMarkersPerParagraph) return true;
      }
    }
    // A table ends at a line without cells.
    if (pipes === 0) cells = 0;
    start = end + 1;
  }
  return false;
}

/**
 * Tokens in one block beyond which the editor takes about a second or more to build and draw it,
 * all in one go, since a block cannot be loaded a piece at a time: such a block shows as its source.
 */
export const kMaxBlockTokens = 25_000;

interface TokenTree {
  type?: string;
  text?: unknown;
  tokens?: unknown;
  items?: unknown;
  header?: unknown;
  rows?: unknown;
}

/** Whether the token `block` holds more than kMaxBlockTokens tokens (its own included) and lines of code. */
export function tooLargeToDraw(block: object): boolean {
  let count = 0;
  const stack: TokenTree[] = [block as TokenTree];
  const add = (children: unknown) => {
    if (Array.isArray(children)) for (const c of children) stack.push(c as TokenTree);
  };
  while (stack.length) {
    const t = stack.pop()!;
    if (++count > kMaxBlockTokens) return true;
    // Each line of code is drawn as a line of its own.
    if (t.type === "code" && typeof t.text === "string") {
      for (let i = t.text.indexOf("\n"); i >= 0; i = t.text.indexOf("\n", i + 1)) if (++count > kMaxBlockTokens) return true;
    }
    add(t.tokens);
    add(t.items);
    // A table's head is a row of cells, its body rows of them; a cell's own `header` is a flag.
    add(t.header);
    if (Array.isArray(t.rows)) for (const row of t.rows) add(row);
  }
  return false;
}
