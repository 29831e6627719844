import { lazy } from "react";

/** The task hub, loaded on first use; it shows itself while the interface store asks for it. */
export const TaskHubModal = lazy(() => import("./TaskHubModal"));
