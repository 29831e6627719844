import { load } from "js-yaml";

// The YAML block at the top of a note. A block that does not parse still counts when it has a
// "key:" line, so a half-typed key never makes the block part of the body.

export interface FrontMatter {
  data: Record<string, unknown>;
  frontmatterBlock: string;
  body: string;
  crlf: boolean;
}

const opening = /^---[ \t]*(\r?\n)/;
const closing = /^(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/m;

export function readFrontMatter(input: string): FrontMatter {
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  const crlfPairs = (text.match(/\r\n/g) ?? []).length;
  const loneLf = (text.match(/(?<!\r)\n/g) ?? []).length;
  const crlf = crlfPairs > loneLf;
  const none = { data: {}, frontmatterBlock: "", body: text, crlf };
  const open = opening.exec(text);
  if (!open) return none;
  const rest = text.slice(open[0].length);
  const close = closing.exec(rest);
  if (!close) return none;
  const yaml = rest.slice(0, close.index);
  const blockEnd = open[0].length + close.index + close[0].length;
  const result = { frontmatterBlock: text.slice(0, blockEnd), body: text.slice(blockEnd), crlf };
  try {
    const parsed = yaml.trim() ? load(yaml) : {};
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      return { ...result, data: parsed as Record<string, unknown> };
    }
    return { ...result, data: {} };
  } catch {
    return /^[^\s:#][^:\n]*:/m.test(yaml) ? { ...result, data: {} } : none;
  }
}
