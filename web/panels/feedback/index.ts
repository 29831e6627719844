import { lazy } from "react";

/** The feedback dialog, loaded the first time it is opened. */
export const FeedbackModal = lazy(() => import("./FeedbackModal"));
