import { lazy } from "react";

/** The quick switcher, loaded on first use; it shows itself while the interface store asks for it. */
export const QuickSwitcher = lazy(() => import("./QuickSwitcher"));
