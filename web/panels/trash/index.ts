import { lazy } from "react";

/** Recently deleted, loaded on first use. */
export const TrashModal = lazy(() => import("./TrashModal"));
