import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "../workbench/App";
import { commands } from "../core/commands";
import { composeApp } from "./compose";
import { setPlatformInfo } from "../stores/platformInfo";
import { appWindow, installShell } from "../shell";
import { followSyncChanges } from "../stores/configStore";
import { addToast } from "../stores/interfaceStore";
import { translate } from "../i18n/translate";
import { flushAll } from "../actions/saving";
import { ErrorBoundary } from "../ui/ErrorBoundary";

// The page's entry: platform facts, the root, and the window shown once two frames are drawn.

export const platformRaceMs = 300;

const ignoredFailures = /ResizeObserver loop|Non-Error promise rejection/i;

export function reportUnexpectedError(kind: string, value: unknown): void {
  console.error(`[${kind}]`, value);
  const message = value instanceof Error ? value.message : String(value);
  if (ignoredFailures.test(message)) return;
  addToast({ title: translate("toasts.general.unexpectedError"), description: message, variant: "danger", durationMs: 7_000 });
}

/** Takes `platform_info` if it answers within the race; the second call corrects it later. */
export async function learnPlatform(raceMs = platformRaceMs): Promise<void> {
  let late = false;
  const first = commands.platformInfo().then((info) => !late && setPlatformInfo(info));
  const timer = new Promise<void>((resolve) =>
    setTimeout(() => {
      late = true;
      resolve();
    }, raceMs),
  );
  void commands.platformInfo().then(setPlatformInfo, () => undefined);
  await Promise.race([first, timer]).catch(() => undefined);
  late = true;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export async function startInterface(): Promise<void> {
  window.addEventListener("error", (event) => reportUnexpectedError("error", event.error ?? event.message));
  window.addEventListener("unhandledrejection", (event) => reportUnexpectedError("unhandledrejection", event.reason));
  installShell();
  composeApp();
  followSyncChanges();
  await learnPlatform();
  const root = document.getElementById("root");
  if (!root) throw new Error("the page has no #root element");
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary saveUnsaved={flushAll}>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
  // The window is created hidden; it is shown once the first two frames are drawn.
  await nextFrame();
  await nextFrame();
  await appWindow.show().catch(() => undefined);
  await appWindow.setFocus().catch(() => undefined);
}
