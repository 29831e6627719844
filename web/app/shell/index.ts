// The page-side shell: the only front-end module that knows which host the page runs in.
import { transport } from "./core";
import { installDragRegion } from "./dragRegion";
import { installLastFlush } from "./lastFlush";
import { installOpener } from "./opener";

export { convertFileSrc, fileSrcToPath, invoke, invokeBinary, setTransport, transport } from "./core";
export { listen, unlisten, type Event, type EventHandler, type UnlistenFn } from "./event";
export { appWindow, CloseRequestedEvent, type AppWindow, type WindowSize } from "./window";
export { openUrl } from "./opener";
export { setBeforeExit } from "./lastFlush";
export { dragRegionAttribute } from "./dragRegion";
export type { HostError, RawBody } from "./transport";

/**
 * Starts the shell once, when the page loads: chooses the transport (and so picks up the bridge
 * token from the address) and installs the page scripts for link clicks, drag regions and the last flush before exit.
 */
export function installShell(win: Window = window): () => void {
  transport();
  const removers = [installOpener(win), installDragRegion(win), installLastFlush(win)];
  return () => removers.forEach((remove) => remove());
}
