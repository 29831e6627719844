import { lazy } from "react";

/** Version history of the open note, loaded on first use. */
export const HistoryPopover = lazy(() => import("./HistoryPopover"));
