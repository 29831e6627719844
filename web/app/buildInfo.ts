// The day the web bundle was built (UTC, YYYY-MM-DD), written in by the production build; absent
// in development and in the unit tests, where the version is labelled as a development build.

declare const __KORVANE_BUILD_DATE__: string | undefined;

export function buildDate(): string | null {
  return typeof __KORVANE_BUILD_DATE__ === "string" ? __KORVANE_BUILD_DATE__ : null;
}
