import { describe, expect, it } from "vitest";
import { LoadQueue, PreviewCache, previewKey } from "./previewCache";

describe("preview cache", () => {
  it("drops the oldest added key when full, and reading does not refresh a key", () => {
    const cache = new PreviewCache(3);
    const value = (excerpt: string) => ({ blocks: [], excerpt });
    ["a", "b", "c"].forEach((k) => cache.set(k, value(k)));
    expect(cache.get("a")?.excerpt).toBe("a");
    cache.set("d", value("d"));
    expect([cache.get("a"), cache.get("b")?.excerpt, cache.get("d")?.excerpt]).toEqual([undefined, "b", "d"]);
    // Writing a held key again evicts nothing.
    cache.set("b", value("b2"));
    expect(cache.size).toBe(3);
  });

  it("keys on the version, the budget and the title", () => {
    const keys = new Set([previewKey("a.md", 1, 140, "A"), previewKey("a.md", 2, 140, "A"), previewKey("a.md", 1, 600, "A"), previewKey("a.md", 1, 140, "B")]);
    expect(keys.size).toBe(4);
    // A title holding the separator cannot collide with another rel.
    expect(previewKey("a|1", 1, 140, "")).not.toBe(previewKey("a", 1, 140, "1|"));
  });
});

describe("load queue", () => {
  it("runs at most three jobs at once, the rest in order", async () => {
    const queue = new LoadQueue(3);
    const started: number[] = [];
    const release: (() => void)[] = [];
    // Lets the queue's promise callbacks run.
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    let peak = 0;
    const done = Array.from({ length: 7 }, (_, i) =>
      queue.run(
        () =>
          new Promise<number>((resolve) => {
            started.push(i);
            peak = Math.max(peak, queue.active);
            release[i] = () => resolve(i);
          }),
      ),
    );
    await settle();
    expect(started).toEqual([0, 1, 2]);
    release[1]();
    await settle();
    expect(started).toEqual([0, 1, 2, 3]);
    for (let i = 0; i < 7; i++) {
      release[i]?.();
      await settle();
    }
    expect(await Promise.all(done)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(peak).toBe(3);
  });

  it("goes on after a failed job", async () => {
    const queue = new LoadQueue(1);
    const failed = queue.run(() => Promise.reject(new Error("gone")));
    const thrown = queue.run((): Promise<string> => {
      throw new Error("at once");
    });
    const next = queue.run(() => Promise.resolve("ok"));
    await expect(failed).rejects.toThrow("gone");
    await expect(thrown).rejects.toThrow("at once");
    await expect(next).resolves.toBe("ok");
  });
});
