// The first-run screen, under the name the application root mounts.
export { FirstRun as Onboarding, resolveDefaultParent } from "./FirstRun";
