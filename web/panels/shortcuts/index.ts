import { lazy } from "react";

/** The keyboard shortcuts sheet, loaded on first use. */
export const ShortcutsModal = lazy(() => import("./ShortcutsModal"));
