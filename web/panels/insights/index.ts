import { lazy } from "react";

/** Insights, loaded on first use. */
export const InsightsModal = lazy(() => import("./InsightsModal"));
