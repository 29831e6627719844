import { loadAll } from "js-yaml";
import { escapeRegExp } from "../app/model/literalPattern";

export interface FrontmatterSplit {
  data: Record<string, unknown>;
  frontmatterBlock: string;
  body: string;
}

const kSplitFence = /^---[ \t]*\r?\n([\s\S]*?)\r?\n(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;
const kEditFence = /^(---[ \t]*\n)([\s\S]*?)(\n(?:---|\.\.\.)[ \t]*(?:\n|$))/;
const kKeyLine = /^[A-Za-z0-9_-]+\s*:/m;

function stripBom(text: string): string {
  return text.startsWith("\uFEFF") ? text.slice(1) : text;
}

/** Parses exactly one YAML document; an empty text (no document) or several documents throw. */
function loadOne(yaml: string): unknown {
  const docs = loadAll(yaml);
  if (docs.length !== 1) throw new Error("front matter must hold exactly one YAML document");
  return docs[0];
}

/** Values a front matter may unfold to: aliases can make a few lines stand for billions. */
const kMaxFrontmatterValues = 100_000;

/** Whether `value`, with every alias unfolded, holds more than `limit` values. */
function unfoldsBeyond(value: unknown, limit: number): boolean {
  let count = 0;
  const stack: unknown[] = [value];
  while (stack.length) {
    const v = stack.pop();
    if (++count > limit) return true;
    if (v && typeof v === "object") for (const child of Array.isArray(v) ? v : Object.values(v)) stack.push(child);
  }
  return false;
}

export function splitFrontmatter(text: string): FrontmatterSplit {
  const input = stripBom(text);
  const none: FrontmatterSplit = { data: {}, frontmatterBlock: "", body: input };
  const m = kSplitFence.exec(input);
  if (!m) return none;
  const yaml = m[1];
  let data: Record<string, unknown>;
  try {
    const parsed = loadOne(yaml);
    if (parsed === null || parsed === undefined) data = {};
    // What the properties would show of it is beyond use; the block itself stays in the note.
    else if (unfoldsBeyond(parsed, kMaxFrontmatterValues)) data = {};
    else if (typeof parsed === "object" && !Array.isArray(parsed)) data = parsed as Record<string, unknown>;
    else return none;
  } catch {
    if (!kKeyLine.test(yaml)) return none;
    data = {};
  }
  return { data, frontmatterBlock: m[0], body: input.slice(m[0].length) };
}


export function readFrontmatterValue(text: string, key: string): string | null {
  const lf = stripBom(text).replace(/\r\n/g, "\n");
  const m = kEditFence.exec(lf);
  if (!m) return null;
  const line = new RegExp("^" + escapeRegExp(key) + "\\s*:\\s*(.*)$");
  for (const l of m[2].split("\n")) {
    const hit = line.exec(l);
    if (!hit) continue;
    const value = hit[1].trim();
    if (value === "") return null;
    if (value.startsWith('"') && value.endsWith('"')) {
      try {
        const decoded: unknown = JSON.parse(value);
        if (typeof decoded === "string") return decoded;
      } catch {
        // Not valid JSON: the characters between the quotes stand.
      }
      return value.slice(1, -1);
    }
    if (value.startsWith("'") && value.endsWith("'")) return value.slice(1, -1);
    return value;
  }
  return null;
}

const kReserved = new Set(["true", "false", "yes", "no", "on", "off", "null", "~"]);
const kNumberLike = /^[+-]?(?:\d[\d_]*(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

export function quoteYamlScalar(value: string): string {
  const plain =
    /^[\p{L}\p{N}][\p{L}\p{N} _./()-]*$/u.test(value) &&
    !kReserved.has(value.toLowerCase()) &&
    !kNumberLike.test(value) &&
    !/:\s/.test(value) &&
    !/\s#/.test(value) &&
    !/\s$/.test(value);
  return plain ? value : JSON.stringify(value);
}

export function setFrontmatterValue(text: string, key: string, value: string | null): string {
  const bom = text.startsWith("\uFEFF");
  const stripped = bom ? text.slice(1) : text;
  const crlf = stripped.includes("\r\n");
  const lf = stripped.replace(/\r\n/g, "\n");
  const newLine = value === null ? null : `${key}: ${quoteYamlScalar(value)}`;
  const finish = (out: string): string => {
    const eol = crlf ? out.replace(/\n/g, "\r\n") : out;
    return bom ? "\uFEFF" + eol : eol;
  };

  const m = kEditFence.exec(lf);
  if (!m) {
    if (newLine === null) return text;
    return finish(`---\n${newLine}\n---\n\n${lf}`);
  }
  const [whole, open, yaml, close] = m;
  const rest = lf.slice(whole.length);
  const lines = yaml === "" ? [] : yaml.split("\n");
  const keyLine = new RegExp("^" + escapeRegExp(key) + "\\s*:");
  const at = lines.findIndex((l) => keyLine.test(l));
  if (at < 0) {
    if (newLine === null) return text;
    lines.push(newLine);
  } else {
    let end = at + 1;
    while (end < lines.length && (/^\s+\S/.test(lines[end]) || /^\s*-\s/.test(lines[end]))) end++;
    lines.splice(at, end - at, ...(newLine === null ? [] : [newLine]));
  }
  if (lines.length === 0) return finish(rest.startsWith("\n") ? rest.slice(1) : rest);
  // The closing fence keeps its own line break; the LF before it was consumed by the pattern.
  return finish(open + lines.join("\n") + close + rest);
}
