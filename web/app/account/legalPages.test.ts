import { describe, expect, it } from "vitest";
import { legalPageUrl } from "./legalPages";

describe("legalPageUrl", () => {
  it.each([
    ["terms", "id", "https://site.test/syarat.html"],
    ["privacy", "id", "https://site.test/privasi.html"],
    ["terms", "en", "https://site.test/en/terms.html"],
    ["privacy", "en-GB", "https://site.test/en/privacy.html"],
  ] as const)("%s in %s is %s", (page, language, url) => {
    expect(legalPageUrl(page, language, "https://site.test")).toBe(url);
  });
});
