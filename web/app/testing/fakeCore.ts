import { createHash } from "node:crypto";
import { onTestFinished } from "vitest";
import { setTransport } from "../shell";
import { testTransport, type TestTransport } from "../shell/testTransport";

// A core that keeps notes in memory and answers the note commands as the real one does: the
// text without its byte-order mark, the content hash, and `modified` for a stale base hash. A
// command it does not model is refused, and the test that called it fails when it ends.

export interface FakeCore {
  host: TestTransport;
  files: Map<string, string>;
  /** Answers a command before the note commands do; return undefined to fall through. */
  override?: (cmd: string, args: Record<string, unknown>) => unknown;
  writes: { rel: string; contents: string; baseHash: string | null }[];
  /** Commands called that neither `override` nor the fake answers. */
  unmodelled: string[];
}

/** The core's content hash: lower-case hex SHA-256 of the UTF-8 text after one leading mark. */
export function hashOf(text: string): string {
  return createHash("sha256").update(text.replace(/^\uFEFF/, ""), "utf8").digest("hex");
}

const byteLength = (text: string) => new TextEncoder().encode(text).length;

const fail = (code: string, message = code) => {
  throw { code, message };
};

export function fakeCore(initial: Record<string, string> = {}): FakeCore {
  const core: FakeCore = {
    host: undefined as unknown as TestTransport,
    files: new Map(Object.entries(initial)),
    writes: [],
    unmodelled: [],
  };
  onTestFinished(() => {
    if (core.unmodelled.length > 0) throw new Error(`the fake core does not model: ${[...new Set(core.unmodelled)].join(", ")}`);
  });
  core.host = testTransport(async (cmd, raw) => {
    const args = (raw ?? {}) as Record<string, unknown>;
    let answer = core.override?.(cmd, args);
    if (answer instanceof Promise) answer = await answer;
    if (answer !== undefined) return answer;
    const rel = args.rel as string;
    const stored = core.files.get(rel);
    switch (cmd) {
      case "note_read":
        if (stored === undefined) return fail("not_found");
        return { rel, raw: stored.replace(/^\uFEFF/, ""), hash: hashOf(stored), bom: stored.startsWith("\uFEFF") };
      case "note_write_atomic": {
        const baseHash = args.baseHash as string | null;
        core.writes.push({ rel, contents: args.contents as string, baseHash });
        if (baseHash !== null && (stored === undefined || hashOf(stored) !== baseHash)) return fail("modified");
        core.files.set(rel, args.contents as string);
        return { rel, bytes: byteLength(args.contents as string), savedAt: "2024-01-01T00:00:00Z", hash: hashOf(args.contents as string) };
      }
      case "note_create_exact":
        if (stored !== undefined) return fail("already_exists");
        core.files.set(rel, args.contents as string);
        return { rel, bytes: byteLength(args.contents as string), savedAt: "2024-01-01T00:00:00Z", hash: hashOf(args.contents as string) };
      case "paths_exist":
        return (args.rels as string[]).map((r) => core.files.has(r));
      case "tree_scan":
        return { kind: "folder", name: "", rel: "", children: [...core.files.keys()].map((r) => ({ kind: "note", name: r, rel: r })) };
      case "index_delta":
        return { version: 1, full: false, changed: [], removed: [], capped: false };
      case "history_load":
        return [];
      case "history_push":
        return null;
      case "folder_ensure": {
        const folder = args.rel as string;
        const cut = folder.lastIndexOf("/");
        return { rel: folder, name: folder.slice(cut + 1), parentRel: cut < 0 ? "" : folder.slice(0, cut) };
      }
      default:
        core.unmodelled.push(cmd);
        return fail("not_configured", `the fake core does not model ${cmd}`);
    }
  });
  setTransport(core.host);
  return core;
}
