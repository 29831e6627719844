import { errorText, isModified } from "../core/appError";
import { commands } from "../core/commands";
import type { IndexEntry } from "../core/records";
import { plural, translate } from "../i18n/translate";
import { splitFrontmatter } from "../../editor/frontmatter";
import { useIndexStore } from "../stores/indexStore";
import { addToast } from "../stores/interfaceStore";
import {
  buildLinkResolver,
  isLinkableTarget,
  linkTextFor,
  normaliseLinkKey,
  resolveRelativePath,
  type LinkResolver,
} from "../model/resolver";

// Rewriting links after notes or folders moved, so that every link still leads where it led,
// with one undo for all the notes written. Each write carries the hash of its read: a note that
// changed meanwhile is skipped, never overwritten.

export interface IndexSnapshot {
  notes: IndexEntry[];
  resolver: LinkResolver;
}

export interface Move {
  rel: string;
  nextRel: string;
}

interface RelinkRecord {
  rel: string;
  previous: string;
  bom: boolean;
  hash: string;
}

export async function takeIndexSnapshot(): Promise<IndexSnapshot> {
  try {
    await useIndexStore.getState().refresh();
  } catch (error) {
    console.warn("Could not refresh the index before a rename; using what is loaded:", error);
  }
  const { notes, resolver } = useIndexStore.getState();
  return { notes, resolver };
}

const isUnder = (rel: string, prefix: string) => rel === prefix || rel.startsWith(`${prefix}/`);
const stem = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const folderSegments = (rel: string) => rel.split("/").slice(0, -1);

function moveMapFor(notes: readonly IndexEntry[], moves: readonly Move[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const { rel, nextRel } of moves) {
    for (const note of notes) if (isUnder(note.rel, rel)) map.set(note.rel, nextRel + note.rel.slice(rel.length));
    if (/\.md$/i.test(rel) && !map.has(rel)) map.set(rel, nextRel);
  }
  return map;
}

/** Blanks fenced and inline code (except line breaks) so positions stay where they were. */
export function maskCode(text: string): string {
  const lines = text.split("\n");
  let fence: { char: string; length: number } | null = null;
  return lines
    .map((line) => {
      const open = /^\s*(`{3,}|~{3,})/.exec(line);
      if (fence) {
        const close = new RegExp(`^\\s*\\${fence.char}{${fence.length},}\\s*$`).exec(line);
        if (close) fence = null;
        return " ".repeat(line.length);
      }
      if (open) {
        fence = { char: open[1][0], length: open[1].length };
        return " ".repeat(line.length);
      }
      let inCode = false;
      let out = "";
      for (const ch of line) {
        if (ch === "`") {
          inCode = !inCode;
          out += " ".repeat(ch.length);
        } else out += inCode ? " ".repeat(ch.length) : ch;
      }
      return out;
    })
    .join("\n");
}

function relativePath(fromRel: string, toRel: string): string {
  const from = folderSegments(fromRel);
  const to = toRel.split("/");
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common].toLowerCase() === to[common].toLowerCase()) {
    common++;
  }
  return [...from.slice(common).map(() => ".."), ...to.slice(common)].join("/");
}

function escapeDestination(path: string, hadParens: boolean): string {
  let out = path.replace(/%/g, "%25").replace(/#/g, "%23").replace(/\?/g, "%3F").replace(/ /g, "%20");
  const balanced = (() => {
    let depth = 0;
    for (const ch of out) {
      if (ch === "(") depth++;
      else if (ch === ")" && --depth < 0) return false;
    }
    return depth === 0;
  })();
  if (!(hadParens && balanced)) out = out.replace(/\(/g, "%28").replace(/\)/g, "%29");
  return out;
}

function decode(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** The from-root and from-note readings of a link path, in the order they are tried. */
function readings(fromRel: string, path: string): string[] {
  const decoded = decode(path).replace(/\\/g, "/");
  const parts = decoded.split("/").filter((p) => p !== "" && p !== ".");
  const fromRoot = parts.includes("..") ? "" : parts.join("/");
  const fromNote = resolveRelativePath(fromRel, path);
  const ordered = /^\.\.?\//.test(decoded) ? [fromNote, fromRoot] : [fromRoot, fromNote];
  return [...new Set(ordered.filter((r) => r !== ""))];
}

interface RewriteContext {
  oldRel: string;
  currentRel: string;
  moves: Map<string, string>;
  before: LinkResolver;
  after: LinkResolver;
  exists: Set<string>;
}

const wikiPattern = /(!?)\[\[([^[\]|#\\\n]+?)(#[^[\]|\n]*)?(\\?)(\|[^[\]\n]*)?\]\]/g;
const mdPattern = /(!?)\[((?:\\.|[^[\]\\\n])*)\]\((<[^>\n]*>|(?:[^\s()]|\([^\s()]*\))+)((?:\s+"[^"\n]*")?)\)/g;
const schemePattern = /^[A-Za-z][A-Za-z0-9+.-]*:/;

function mapPath(moves: Map<string, string>, path: string): string {
  for (const [from, to] of moves) {
    if (path.toLowerCase() === from.toLowerCase()) return to;
    const folderFrom = from.replace(/\.md$/i, "");
    if (path.toLowerCase().startsWith(`${folderFrom.toLowerCase()}/`)) return to.replace(/\.md$/i, "") + path.slice(folderFrom.length);
  }
  return path;
}

/** Collects the non-note paths of Markdown links whose existence the rewrite needs to know. */
function pathsToCheck(body: string, ctx: Omit<RewriteContext, "exists">): string[] {
  const wanted = new Set<string>();
  for (const match of maskCode(body).matchAll(mdPattern)) {
    const dest = match[3].startsWith("<") ? match[3].slice(1, -1) : match[3];
    if (schemePattern.test(dest) || dest.startsWith("#") || dest.startsWith("//")) continue;
    const path = dest.split("#")[0];
    if (!path || ctx.before.resolve(decode(path), ctx.oldRel, "md")) continue;
    for (const r of readings(ctx.oldRel, path)) wanted.add(mapPath(ctx.moves, r));
    for (const r of readings(ctx.currentRel, path)) wanted.add(r);
  }
  return [...wanted];
}

export function rewriteLinks(body: string, ctx: RewriteContext): { text: string; count: number } {
  const masked = maskCode(body);
  const replacements: { start: number; end: number; text: string }[] = [];
  const linkerMoved = ctx.oldRel !== ctx.currentRel;

  for (const m of masked.matchAll(wikiPattern)) {
    const [whole, bang, rawTarget, heading = "", backslash = "", alias = ""] = m;
    const target = rawTarget.trim();
    const meant = ctx.before.resolve(target, ctx.oldRel, "wiki");
    if (!meant) continue;
    const nextRel = ctx.moves.get(meant) ?? meant;
    const stillMeans = ctx.after.resolve(target, ctx.currentRel, "wiki") === nextRel;
    const endsRight = !target.includes("/") ||
      `/${nextRel.replace(/\.md$/i, "")}`.toLowerCase().endsWith(`/${target.replace(/\.md$/i, "").replace(/^\//, "")}`.toLowerCase());
    if (stillMeans && endsRight) continue;
    let text: string;
    if (target.includes("/")) {
      const segments = nextRel.replace(/\.md$/i, "").split("/");
      const from = Math.min(target.replace(/\.md$/i, "").split("/").length, segments.length);
      text = segments.join("/");
      for (let n = from; n <= segments.length; n++) {
        const ending = segments.slice(segments.length - n).join("/");
        if (ctx.after.resolve(ending, ctx.currentRel, "wiki") === nextRel) {
          text = ending;
          break;
        }
      }
    } else {
      text = linkTextFor(nextRel, ctx.after, ctx.currentRel);
    }
    if (/\.md$/i.test(target)) text += ".md";
    if (!isLinkableTarget(text)) continue;
    const start = m.index;
    replacements.push({ start, end: start + whole.length, text: `${bang}[[${text}${heading}${backslash}${alias}]]` });
  }

  for (const m of masked.matchAll(mdPattern)) {
    const start = m.index;
    const whole = body.slice(start, start + m[0].length);
    const real = new RegExp(mdPattern.source).exec(whole);
    if (!real) continue;
    const [, bang, label, rawDest, title] = real;
    const angle = rawDest.startsWith("<");
    const dest = angle ? rawDest.slice(1, -1) : rawDest;
    if (schemePattern.test(dest) || dest.startsWith("#") || dest.startsWith("//")) continue;
    const hash = dest.indexOf("#");
    const path = hash < 0 ? dest : dest.slice(0, hash);
    const fragment = hash < 0 ? "" : dest.slice(hash);
    if (!path) continue;
    const decoded = decode(path);
    let newPath: string | null = null;
    const meant = ctx.before.resolve(decoded, ctx.oldRel, "md");
    if (meant) {
      const nextRel = ctx.moves.get(meant) ?? meant;
      if (nextRel === meant && !linkerMoved) continue;
      const fromNew = normaliseLinkKey(resolveRelativePath(ctx.currentRel, decoded));
      if (fromNew === normaliseLinkKey(nextRel) && /\.md$/i.test(decoded)) continue;
      newPath = relativePath(ctx.currentRel, nextRel);
    } else {
      const was = readings(ctx.oldRel, path).map((r) => mapPath(ctx.moves, r)).find((r) => ctx.exists.has(r));
      if (!was) continue;
      const now = readings(ctx.currentRel, path).find((r) => ctx.exists.has(r));
      if (now === was) continue;
      const fromRoot = !/^\.\.?\//.test(decode(path)) && readings(ctx.oldRel, path)[0] === was;
      newPath = fromRoot ? was : relativePath(ctx.currentRel, was);
    }
    const written = angle ? `<${newPath}${fragment}>` : escapeDestination(newPath, /[()]/.test(path)) + fragment;
    replacements.push({ start, end: start + whole.length, text: `${bang}[${label}](${written}${title})` });
  }

  let text = body;
  replacements.sort((a, b) => b.start - a.start);
  for (const r of replacements) text = text.slice(0, r.start) + r.text + text.slice(r.end);
  return { text, count: replacements.length };
}

export async function relinkAfterRename(options: {
  before: IndexSnapshot;
  rel: string;
  nextRel: string;
  onWritten: (rels: string[]) => Promise<void> | void;
}): Promise<number> {
  return relinkAfterMoves(options.before, [{ rel: options.rel, nextRel: options.nextRel }], options.onWritten);
}

export async function relinkAfterMoves(
  snapshot: IndexSnapshot,
  moves: readonly Move[],
  onWritten: (rels: string[]) => Promise<void> | void,
): Promise<number> {
  const moveMap = moveMapFor(snapshot.notes, moves);
  if (moveMap.size === 0) return 0;
  const linking = snapshot.notes.filter(
    (note) =>
      (moveMap.has(note.rel) && note.links.some((l) => l.kind === "md")) ||
      note.links.some((l) => {
        const target = snapshot.resolver.resolve(l.target, note.rel, l.kind);
        return target !== null && moveMap.has(target);
      }),
  );
  if (linking.length === 0) return 0;

  const after = buildLinkResolver(
    snapshot.notes.map((note) => {
      const nextRel = moveMap.get(note.rel);
      if (!nextRel) return note;
      const title = note.title === stem(note.rel) ? stem(nextRel) : note.title;
      return { ...note, rel: nextRel, title };
    }),
  );

  const records: RelinkRecord[] = [];
  let links = 0;
  let skipped = 0;
  for (const note of linking) {
    const currentRel = moveMap.get(note.rel) ?? note.rel;
    try {
      const read = await commands.noteRead(currentRel);
      const { frontmatterBlock } = splitFrontmatter(read.raw);
      const body = read.raw.slice(frontmatterBlock.length);
      const base = { oldRel: note.rel, currentRel, moves: moveMap, before: snapshot.resolver, after };
      const check = pathsToCheck(body, base);
      const exists = new Set<string>();
      if (check.length > 0) {
        const answers = await commands.pathsExist(check);
        check.forEach((path, at) => answers[at] && exists.add(path));
      }
      const result = rewriteLinks(body, { ...base, exists });
      if (result.count === 0 || result.text === body) continue;
      const next = frontmatterBlock + result.text;
      const written = await commands.noteWriteAtomic(currentRel, read.bom ? `\uFEFF${next}` : next, read.hash);
      records.push({ rel: currentRel, previous: read.raw, bom: read.bom, hash: written.hash });
      links += result.count;
    } catch (error) {
      skipped++;
      if (!isModified(error)) console.error(`Could not update the links in ${currentRel}:`, error);
    }
  }

  if (records.length > 0) {
    await onWritten(records.map((r) => r.rel));
    useIndexStore.getState().scheduleRefresh(150);
    addToast({
      title: translate("toasts.relink.updated", {
        links: plural("common.link", links),
        notes: plural("common.note", records.length),
      }),
      description: skipped > 0 ? translate("toasts.relink.updatedSkipped", { skipped: plural("common.note", skipped) }) : undefined,
      variant: skipped > 0 ? "warning" : "success",
      durationMs: 8_000,
      action: { label: translate("common.undo"), onClick: () => void undoRelink(records, onWritten) },
    });
  } else if (skipped > 0) {
    addToast({
      title: translate("toasts.relink.someFailed"),
      description: translate("toasts.relink.someFailedDesc", { skipped: plural("common.note", skipped) }),
      variant: "warning",
      durationMs: 8_000,
    });
  }
  return records.length;
}

export async function undoRelink(
  records: readonly RelinkRecord[],
  onWritten: (rels: string[]) => Promise<void> | void,
): Promise<void> {
  const written: string[] = [];
  let blocked = 0;
  for (const record of records) {
    try {
      await commands.noteWriteAtomic(record.rel, record.bom ? `\uFEFF${record.previous}` : record.previous, record.hash);
      written.push(record.rel);
    } catch (error) {
      blocked++;
      if (!isModified(error)) console.error(`Could not undo the link update in ${record.rel}:`, errorText(error));
    }
  }
  if (written.length > 0) {
    await onWritten(written);
    useIndexStore.getState().scheduleRefresh(150);
  }
  if (blocked > 0) {
    addToast({
      title: translate("toasts.relink.undoLeft"),
      description: translate("toasts.relink.undoLeftDesc", { blocked: plural("common.note", blocked) }),
      variant: "warning",
    });
  } else {
    addToast({ title: translate("toasts.relink.undone"), variant: "success", durationMs: 3_000 });
  }
}
