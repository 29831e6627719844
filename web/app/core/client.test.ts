import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../shell";
import { testTransport } from "../shell/testTransport";
import { AppError, errorText, isErrorCode, isModified, isNotFound, toAppError } from "./appError";
import { call, callRaw } from "./client";
import { IndexEntry, SearchHit, SyncReport, VaultInfo } from "./records";
import { z } from "./zod";

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

function answering(reply: (cmd: string, args: unknown) => unknown) {
  const host = testTransport(reply);
  setTransport(host);
  return host;
}

const hit = { rel: "a.md", name: "a", folderRel: "", line: 1, start: 0, end: 3, snippet: "abc" };

describe("reply checks", () => {
  it("fills defaults and drops keys the record does not name", async () => {
    answering(() => [hit]);
    await expect(call("search_vault_cmd", { query: "a", limit: 5 }, z.array(SearchHit))).resolves.toEqual([
      { ...hit, kind: "body", score: 0 },
    ]);
    answering(() => ({ root: "/v", name: "v", noteCount: 2, folderCount: 1, secret: "x" }));
    await expect(call("vault_open", { root: "/v" }, VaultInfo)).resolves.toEqual({
      root: "/v",
      name: "v",
      noteCount: 2,
      folderCount: 1,
    });
  });

  it.each([
    ["a hit kind outside its values", z.array(SearchHit), [{ ...hit, kind: "tag" }]],
    ["a text where a number belongs", VaultInfo, { root: "/v", name: "v", noteCount: "2", folderCount: 1 }],
    ["a report without renames", SyncReport, { uploaded: 0, downloaded: 0, deleted: 0, conflicts: [] }],
    ["null for a required record", VaultInfo, null],
  ])("fails the whole reply on %s", async (_name, schema, reply) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    answering(() => reply);
    const error = await call("some_command", {}, schema as z.ZodType).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({
      code: "ipc_contract",
      message: "some_command: the app and its backend disagree on this reply",
    });
    expect((error as AppError).raw).toEqual(expect.arrayContaining([expect.any(String)]));
    expect(log).toHaveBeenCalledWith("[ipc] contract mismatch", "some_command", (error as AppError).raw);
  });

  it("accepts optional and nullable fields absent or null, and fills a missing skipped list", async () => {
    const entry = {
      rel: "a.md",
      title: "A",
      tags: [],
      links: [{ target: "b", kind: "wiki" }],
      headings: [],
      tasksDone: 0,
      tasksTotal: 0,
      words: 3,
      updatedMs: 1,
      size: 9,
    };
    answering(() => ({ ...entry, icon: null, coverY: null }));
    await expect(call("x", {}, IndexEntry)).resolves.toMatchObject({
      icon: null,
      coverY: null,
      aliases: [],
      blank: false,
    });
    answering(() => ({ uploaded: 1, downloaded: 0, deleted: 0, conflicts: [], renames: [] }));
    await expect(call("sync_run", {}, SyncReport)).resolves.toEqual({
      uploaded: 1,
      downloaded: 0,
      deleted: 0,
      conflicts: [],
      renames: [],
      skipped: [],
    });
  });

  it("hands an unchecked reply on as it is", async () => {
    answering(() => ({ children: [1] }));
    await expect(call("tree_scan")).resolves.toEqual({ children: [1] });
  });
});

describe("time limits", () => {
  it("fails a call that does not answer in time, and ignores its late answer", async () => {
    vi.useFakeTimers();
    answering(
      () =>
        new Promise((resolve) => setTimeout(() => resolve({ rel: "a.md", raw: "", hash: "h", bom: false }), 31_000)),
    );
    const pending = call("note_read", { rel: "a.md" }, undefined, { timeoutMs: 30_000 }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30_000);
    const error = await pending;
    expect(error).toMatchObject({ code: "ipc_timeout", message: "note_read did not answer within 30 s" });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("clears its timer when the call answers first, and sets none without a limit", async () => {
    vi.useFakeTimers();
    answering(() => "ok");
    await expect(call("note_write_atomic", {}, undefined, { timeoutMs: 30_000 })).resolves.toBe("ok");
    expect(vi.getTimerCount()).toBe(0);
    answering(() => new Promise((resolve) => setTimeout(() => resolve("late"), 120_000)));
    const slow = call("vault_backup", {});
    await vi.advanceTimersByTimeAsync(120_000);
    await expect(slow).resolves.toBe("late");
  });
});

describe("errors", () => {
  it.each([
    [{ code: "not_found", message: "a.md is gone" }, "not_found", "a.md is gone"],
    [{ code: "brand_new_code", message: "as the core says" }, "unknown", "as the core says"],
    ["Command note_reed not found", "unknown", "Command note_reed not found"],
    [
      "invalid args `rel` for command `note_read`: missing",
      "unknown",
      "invalid args `rel` for command `note_read`: missing",
    ],
  ])("the rejection %j arrives as code %s", async (rejection, code, message) => {
    answering(() => {
      throw rejection;
    });
    const error = await call("note_read", { rel: "a.md" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ name: "AppError", code, message, raw: rejection });
  });

  it("raw-body calls carry their headers and fail the same way", async () => {
    const host = answering((_cmd, args) => {
      const { headers } = args as { headers: Record<string, string> };
      if (!headers["x-filename"]) throw { code: "invalid_name", message: "no name" };
      return "attachments/2024/05/x.png";
    });
    const body = new Uint8Array([1]);
    await expect(callRaw("attachment_save", body, { "x-filename": "x.png" }, z.string())).resolves.toBe(
      "attachments/2024/05/x.png",
    );
    await expect(callRaw("attachment_save", body, {})).rejects.toMatchObject({ code: "invalid_name" });
    expect(host.calls[0].args).toEqual({ body, headers: { "x-filename": "x.png" } });
  });

  it("tests codes only on AppError values", () => {
    expect(isNotFound(toAppError({ code: "not_found", message: "" }))).toBe(true);
    expect(isModified(toAppError({ code: "modified", message: "" }))).toBe(true);
    expect(isNotFound({ code: "not_found", message: "" })).toBe(false);
    expect(isErrorCode(new AppError("bogus", "x"), "unknown")).toBe(true);
    const same = new AppError("io_error", "x");
    expect(toAppError(same)).toBe(same);
  });

  const tables: Record<string, string> = {
    "errors.not_found": "That note no longer exists.",
    "errors.unknown": "Something went wrong.",
    "errors.sync_error": "Sync failed.",
  };
  const translate = (key: string) => tables[key] ?? key;

  it.each([
    ["sync_error with its message", new AppError("sync_error", "remote said no"), "remote said no"],
    ["sync_error without a message", new AppError("sync_error", ""), "Sync failed."],
    ["a known code", new AppError("not_found", "core wording"), "That note no longer exists. core wording"],
    ["a known code with a path", new AppError("not_found", "Ideas/Plan.md"), "That note no longer exists. (Ideas/Plan.md)"],
    ["a known code without a text", new AppError("conflict", "core wording"), "core wording"],
    ["an unknown code", new AppError("weird", "as the core says"), "as the core says"],
    ["an unknown code without a message", new AppError("weird", ""), "Something went wrong."],
    ["a plain error", new TypeError("boom"), "boom"],
    ["a text", "plain words", "plain words"],
    ["a number", 42, "42"],
  ])("errorText of %s", (_name, value, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(errorText(value, translate, "en")).toBe(expected);
  });
});
