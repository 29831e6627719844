// Waiting for the app to finish what opening a vault set off (the index of every note arrives a
// while after the tree shows), so that a timing starts from a page at rest.

/** Follows the page's calls to the core; answers a function that waits for them to be over. */
export function followCalls(page) {
  const inFlight = new Map();
  let lastChange = Date.now();
  const big = [];
  const isCall = (request) => new URL(request.url()).pathname.startsWith("/ipc/");
  page.on("request", (request) => {
    if (!isCall(request)) return;
    inFlight.set(request, Date.now());
    lastChange = Date.now();
  });
  const done = async (request) => {
    if (!inFlight.delete(request)) return;
    lastChange = Date.now();
    const size = (await request.sizes().catch(() => null))?.responseBodySize ?? 0;
    if (size > 1 << 20) big.push({ call: new URL(request.url()).pathname.slice(5), bytes: size });
  };
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return {
    /** Calls over a MiB answered so far, as {call, bytes}. */
    big,
    /** Resolves once no call has been under way for `quietMs`. */
    async settled(quietMs = 1500, timeoutMs = 300_000) {
      const deadline = Date.now() + timeoutMs;
      while (inFlight.size > 0 || Date.now() - lastChange < quietMs) {
        if (Date.now() > deadline) throw new Error(`the page's calls did not settle: ${[...inFlight.keys()].map((r) => r.url()).join(", ")}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    },
  };
}
