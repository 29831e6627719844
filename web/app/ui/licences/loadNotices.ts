// The licence notices are a chunk of their own, fetched the first time someone opens them; a
// failed load is forgotten so that the next opening tries again.

export type NoticesLoader = () => Promise<string>;

const fromBundle: NoticesLoader = () => import("../../../THIRD_PARTY_NOTICES.md?raw").then((m) => m.default);

let pending: Promise<string> | null = null;

export function loadNotices(load: NoticesLoader = fromBundle): Promise<string> {
  if (!pending) {
    pending = load().catch((error: unknown) => {
      pending = null;
      throw error;
    });
  }
  return pending;
}

export function forgetNoticesForTests(): void {
  pending = null;
}
