import { lazy } from "react";

/** The command palette, loaded on first use; it shows itself while the interface store asks for it. */
export const CommandPalette = lazy(() => import("./CommandPalette"));
