// A reporter beside the default one that names the test files still running after a minute, and
// the test each is on, once a minute: when a run hangs, the end of its output says where.
import type { Reporter, TestCase, TestModule } from "vitest/node";

const EVERY_MS = 60_000;

interface Running {
  startedAt: number;
  current: string | null;
  lastDone: string | null;
}

export default class StuckReporter implements Reporter {
  private readonly running = new Map<string, Running>();
  private timer: ReturnType<typeof setInterval> | null = null;

  onTestRunStart(): void {
    this.timer = setInterval(() => this.report(), EVERY_MS);
    this.timer.unref();
  }

  onTestModuleStart(module: TestModule): void {
    this.running.set(module.relativeModuleId, { startedAt: Date.now(), current: null, lastDone: null });
  }

  onTestCaseReady(test: TestCase): void {
    const entry = this.running.get(test.module.relativeModuleId);
    if (entry) entry.current = test.fullName;
  }

  onTestCaseResult(test: TestCase): void {
    const entry = this.running.get(test.module.relativeModuleId);
    if (entry) {
      entry.lastDone = test.fullName;
      entry.current = null;
    }
  }

  onTestModuleEnd(module: TestModule): void {
    this.running.delete(module.relativeModuleId);
  }

  onTestRunEnd(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private report(): void {
    const now = Date.now();
    for (const [id, entry] of this.running) {
      const seconds = Math.round((now - entry.startedAt) / 1000);
      if (seconds * 1000 < EVERY_MS) continue;
      const where = entry.current
        ? `on "${entry.current}"`
        : entry.lastDone
          ? `after "${entry.lastDone}"`
          : "before its first test";
      process.stderr.write(`still running after ${seconds} s: ${id} ${where}\n`);
    }
  }
}
