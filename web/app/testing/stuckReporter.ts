// A reporter beside the default one that says, once a minute, which test files are still running
// after a minute and on which test, or that every file has ended while the run goes on and what it
// holds open: when a run hangs, the end of its output says where.
import type { Reporter, TestCase, TestModule } from "vitest/node";

const EVERY_MS = 60_000;

interface Running {
  startedAt: number;
  current: string | null;
  lastDone: string | null;
}

export default class StuckReporter implements Reporter {
  private readonly running = new Map<string, Running>();
  private queued = 0;
  private ended = 0;
  private idleSince: number | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  onTestRunStart(): void {
    this.timer = setInterval(() => this.report(), EVERY_MS);
    this.timer.unref();
  }

  onTestModuleQueued(): void {
    this.queued += 1;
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
    this.ended += 1;
    if (this.ended >= this.queued) this.idleSince = Date.now();
  }

  onTestRunEnd(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private report(): void {
    const now = Date.now();
    if (this.idleSince !== null && this.running.size === 0 && now - this.idleSince >= EVERY_MS) {
      const seconds = Math.round((now - this.idleSince) / 1000);
      const handles = process.getActiveResourcesInfo().join(", ");
      process.stderr.write(`all ${this.ended} test files ended ${seconds} s ago and the run goes on; open: ${handles}\n`);
    }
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
