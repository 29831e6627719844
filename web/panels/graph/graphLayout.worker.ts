import { createLayoutRunner, type LayoutMessage } from "./layoutWorker";

// The layout worker's entry: answers only when it runs as a worker, not when loaded in a page.

declare const WorkerGlobalScope: { new (): unknown } | undefined;

if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  const scope = self as unknown as {
    postMessage(message: unknown, transfer: Transferable[]): void;
    onmessage: ((event: MessageEvent<LayoutMessage>) => void) | null;
  };
  const handle = createLayoutRunner({
    post: (answer) => scope.postMessage(answer, [answer.x.buffer, answer.y.buffer]),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    now: () => performance.now(),
  });
  scope.onmessage = (event) => handle(event.data);
}
