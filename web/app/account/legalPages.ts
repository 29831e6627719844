import { openUrl } from "../shell";

// The maker's terms and privacy pages, opened in the system browser. The site's address is a
// setting of the build; each page exists in Indonesian and in English.

export const MAKER_SITE_URL = "https://korvane.app/";

export type LegalPage = "terms" | "privacy";

const paths: Record<LegalPage, { id: string; en: string }> = {
  terms: { id: "syarat.html", en: "en/terms.html" },
  privacy: { id: "privasi.html", en: "en/privacy.html" },
};

export function legalPageUrl(page: LegalPage, language: string, site: string = MAKER_SITE_URL): string {
  const path = language.startsWith("id") ? paths[page].id : paths[page].en;
  return new URL(path, site.endsWith("/") ? site : `${site}/`).href;
}

/** A link's click that opens the page through the opener instead of navigating the web view. */
export function openLegalPage(event: { preventDefault(): void; stopPropagation(): void }, page: LegalPage, language: string): void {
  event.preventDefault();
  event.stopPropagation();
  void openUrl(legalPageUrl(page, language)).catch(() => undefined);
}
