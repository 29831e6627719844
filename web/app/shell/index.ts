// The page-side shell: the only front-end module that knows which host the page runs in.
import { installDragRegion } from "./dragRegion";
import { installOpener } from "./opener";

export { convertFileSrc, fileSrcToPath, invoke, invokeBinary, setTransport, transport } from "./core";
export { listen, unlisten, type Event, type EventHandler, type UnlistenFn } from "./event";
export { appWindow, CloseRequestedEvent, type AppWindow, type WindowSize } from "./window";
export { openUrl } from "./opener";
export { dragRegionAttribute } from "./dragRegion";
export type { HostError, RawBody } from "./transport";

/** Installs the page scripts of the shell (link clicks, drag regions); once, at start-up. */
export function installShell(win: Window = window): () => void {
  const removers = [installOpener(win), installDragRegion(win)];
  return () => removers.forEach((remove) => remove());
}
