// The day the web bundle was built (UTC, YYYY-MM-DD), written in by the production build; absent
// in development and in the unit tests, where the version is labelled as a development build.

declare const __KORVANE_BUILD_DATE__: string | undefined;

export function buildDate(): string | null {
  return typeof __KORVANE_BUILD_DATE__ === "string" ? __KORVANE_BUILD_DATE__ : null;
}

// The application's version from its description (app/identity.json), written in by Vite.
declare const __KORVANE_APP_VERSION__: string;

export function appVersion(): string {
  return __KORVANE_APP_VERSION__;
}

/** The maker's web site, a setting of the build; its pages open in the system browser. */
export const websiteUrl = "https://korvane.app/";

/** The download page on the maker's web site. */
export function downloadPageUrl(): string {
  return new URL("unduh.html", websiteUrl).href;
}
