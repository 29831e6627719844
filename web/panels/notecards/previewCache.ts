import type { PreviewBlock } from "./previewRules";

// Previews built once per note version, budget and title, kept first in, first out; and the
// queue that reads at most three notes at a time for them.

export const maxCachedPreviews = 500;
export const maxParallelReads = 3;

export interface CachedPreview {
  blocks: PreviewBlock[];
  excerpt: string;
}

export const previewKey = (rel: string, updatedMs: number, maxChars: number, title: string) => JSON.stringify([rel, updatedMs, maxChars, title]);

export class PreviewCache {
  private readonly blocks = new Map<string, PreviewBlock[]>();
  private readonly excerpts = new Map<string, string>();

  constructor(private readonly limit = maxCachedPreviews) {}

  get(key: string): CachedPreview | undefined {
    const blocks = this.blocks.get(key);
    return blocks === undefined ? undefined : { blocks, excerpt: this.excerpts.get(key) ?? "" };
  }

  set(key: string, value: CachedPreview): void {
    if (!this.blocks.has(key) && this.blocks.size >= this.limit) {
      const oldest = this.blocks.keys().next().value as string;
      this.blocks.delete(oldest);
      this.excerpts.delete(oldest);
    }
    this.blocks.set(key, value.blocks);
    this.excerpts.set(key, value.excerpt);
  }

  get size(): number {
    return this.blocks.size;
  }
}

/** Runs queued jobs in order, at most `limit` at once. */
export class LoadQueue {
  private running = 0;
  private readonly waiting: (() => void)[] = [];

  constructor(private readonly limit = maxParallelReads) {}

  run<T>(job: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const start = () => {
        this.running++;
        // A job that throws at once fails like one that rejects, and frees its place all the same.
        Promise.resolve()
          .then(job)
          .then(resolve, reject)
          .finally(() => {
            this.running--;
            this.waiting.shift()?.();
          });
      };
      if (this.running < this.limit) start();
      else this.waiting.push(start);
    });
  }

  get active(): number {
    return this.running;
  }
}
