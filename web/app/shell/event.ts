import { invoke, transport } from "./core";
import type { HostEvent } from "./transport";

// Event subscriptions. The host is told which events the page listens to (it decides, for one,
// whether a window close waits for the page), so the first handler of an event registers it with
// `plugin:event|listen` and removing the last one sends `plugin:event|unlisten`. Registrations of
// one event are sent one after another, so the host always ends in the state the page is in.

export interface Event<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

interface Subscription {
  handlers: Set<EventHandler<unknown>>;
  listening: boolean;
  chain: Promise<void>;
}

const subscriptions = new Map<string, Subscription>();

function deliver(message: HostEvent): void {
  const subscription = subscriptions.get(message?.event);
  if (!subscription) return;
  for (const handler of [...subscription.handlers]) {
    // Handlers removed by an earlier handler of the same delivery are skipped.
    if (!subscription.handlers.has(handler)) continue;
    try {
      handler({ event: message.event, payload: message.payload });
    } catch (error) {
      console.error(`[shell] handler of "${message.event}" failed:`, error);
    }
  }
}

/** Brings the host's registration of `event` in line with the page's handlers. */
function reconcile(event: string, subscription: Subscription): Promise<void> {
  const step = subscription.chain.then(async () => {
    const wanted = subscription.handlers.size > 0;
    if (wanted && !subscription.listening) {
      await transport().connectEvents(deliver);
      await invoke("plugin:event|listen", { event });
      subscription.listening = true;
    } else if (!wanted && subscription.listening) {
      subscription.listening = false;
      await invoke("plugin:event|unlisten", { event }).catch((error: unknown) => {
        console.warn(`[shell] unlisten "${event}" failed:`, error);
      });
    }
    if (subscription.handlers.size === 0 && !subscription.listening) {
      if (subscriptions.get(event) === subscription) subscriptions.delete(event);
    }
  });
  subscription.chain = step.catch(() => undefined);
  return step;
}

/**
 * Calls `handler` for every `event` from the host. Resolves with the function that stops it once
 * the host has the registration; rejects (and keeps nothing) when the host refuses it.
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let subscription = subscriptions.get(event);
  if (!subscription) {
    subscription = { handlers: new Set(), listening: false, chain: Promise.resolve() };
    subscriptions.set(event, subscription);
  }
  // A handler may be given twice; each registration is its own.
  const own: EventHandler<unknown> = (e) => handler(e as Event<T>);
  subscription.handlers.add(own);
  const sub = subscription;
  try {
    await reconcile(event, sub);
  } catch (error) {
    sub.handlers.delete(own);
    void reconcile(event, sub);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    sub.handlers.delete(own);
    void reconcile(event, sub);
  };
}

/** Removes every handler of `event` and tells the host. */
export function unlisten(event: string): Promise<void> {
  const subscription = subscriptions.get(event);
  if (!subscription) return Promise.resolve();
  subscription.handlers.clear();
  return reconcile(event, subscription).catch(() => undefined);
}

/** Resolves once every pending registration has reached the host (tests, orderly shutdown). */
export async function settled(): Promise<void> {
  await Promise.all([...subscriptions.values()].map((s) => s.chain));
}

/** Forgets every subscription without telling the host (tests only). */
export function resetEventsForTests(): void {
  subscriptions.clear();
}
