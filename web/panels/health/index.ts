import { lazy } from "react";

/** Notes health, loaded on first use. */
export const HealthModal = lazy(() => import("./HealthModal"));
