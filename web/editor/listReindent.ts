interface OpenItem {
  indent: number;
  content: number;
  ordered: boolean;
}

const kMarkerLine = /^( *)([-*+]|\d{1,9}[.)])( +|$)/;
const kFenceStart = /^(`{3,}|~{3,})/;

/**
 * Shifts list lines right where a bullet indented by one or two spaces sits under "1. ": by
 * CommonMark it would not nest under the ordered item, though the writer plainly meant it to.
 * Lines only ever gain leading spaces; the very same text comes back when nothing moves.
 */
export function reindentListContinuations(body: string): string {
  const lines = body.split("\n");
  let fence: { ch: string; len: number } | null = null;
  let shift = 0;
  let active = false;
  let threshold = -1;
  const stack: OpenItem[] = [];
  let changed = false;

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const indent = /^[ \t]*/.exec(line)![0].length;
    const blank = indent === line.length;
    if (active && !blank && indent <= threshold) active = false;
    const shiftPlain = () => {
      if (active && !blank && indent > threshold) {
        lines[i] = " ".repeat(shift) + line;
        changed = true;
      }
    };
    const rest = line.slice(indent);
    const fm = kFenceStart.exec(rest);
    if (fence) {
      if (fm && fm[1][0] === fence.ch && fm[1].length >= fence.len && rest.slice(fm[1].length).trim() === "") fence = null;
      shiftPlain();
      continue;
    }
    // A backtick run with a backtick after it on the line opens a code span, not a fence.
    if (fm && !(fm[1][0] === "`" && rest.slice(fm[1].length).includes("`"))) {
      fence = { ch: fm[1][0], len: fm[1].length };
      shiftPlain();
      continue;
    }
    const mm = kMarkerLine.exec(line);
    if (!mm) {
      shiftPlain();
      continue;
    }
    const markerIndent = mm[1].length;
    let effective = active && markerIndent > threshold ? markerIndent + shift : markerIndent;
    const gap = mm[3].length >= 1 && mm[3].length <= 4 ? mm[3].length : 1;
    while (stack.length && stack[stack.length - 1].indent >= effective) stack.pop();
    const top = stack[stack.length - 1];
    if (top && top.ordered && top.indent < effective && top.content > effective) {
      shift = top.content - markerIndent;
      threshold = markerIndent;
      active = true;
      effective = top.content;
      lines[i] = " ".repeat(shift) + line;
      changed = true;
    } else if (active && markerIndent > threshold) {
      lines[i] = " ".repeat(shift) + line;
      changed = true;
    }
    stack.push({ indent: effective, content: effective + mm[2].length + gap, ordered: /\d/.test(mm[2]) });
  }
  return changed ? lines.join("\n") : body;
}
