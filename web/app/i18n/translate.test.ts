import { afterEach, describe, expect, it, vi } from "vitest";
import { en, type StringTable } from "./en";
import { id } from "./id";
import { formatDate, formatNumber, formatRelativeTime, plural, resolveLanguage, setDocumentLanguage, translate } from "./translate";

afterEach(() => vi.unstubAllGlobals());

function keys(table: StringTable, prefix = ""): string[] {
  return Object.entries(table).flatMap(([k, v]) => (typeof v === "string" ? [prefix + k] : keys(v, `${prefix}${k}.`)));
}

describe("languages", () => {
  it.each([
    ["system", "ID-id", "id"],
    ["system", "id", "id"],
    ["system", "en-US", "en"],
    ["system", "fr-FR", "en"],
    ["en", "id-ID", "en"],
    ["id", "en-GB", "id"],
    ["klingon", "id-ID", "id"],
  ])("setting %s with a web view in %s resolves to %s", (setting, tag, expected) => {
    vi.stubGlobal("navigator", { language: tag });
    expect(resolveLanguage(setting)).toBe(expected);
  });

  it("keeps both tables on the same keys", () => {
    expect(keys(id as StringTable).sort()).toEqual(keys(en).sort());
  });
});

describe("lookup", () => {
  it("falls back to the key, keeps unfilled placeholders and fills given ones", () => {
    expect(translate("common.save", undefined, "en")).toBe("Save");
    expect(translate("common.save", undefined, "id")).toBe("Simpan");
    expect(translate("no.such.key", undefined, "id")).toBe("no.such.key");
    expect(translate("common.link", undefined, "en")).toBe("common.link"); // a plural pair is no text
    expect(translate("toasts.vault.liveWatchOffDesc", undefined, "en")).toContain("{detail}");
    expect(translate("toasts.notes.openFailed", { rel: "a.md", other: 1 }, "en")).toBe("Could not open note 'a.md'");
  });

  it.each([
    ["en", 1, "1 minute ago"],
    ["id", 1, "1 menit lalu"],
    ["en", 0, "0 minutes ago"],
    ["en", 1.5, "1.5 minutes ago"],
  ] as const)("plural in %s with %s", (language, count, expected) => {
    expect(plural("time.minuteAgo", count, undefined, language)).toBe(expected);
  });

  it("uses the other form of a pair in Indonesian, the one form for exactly 1 in English", () => {
    const forms = { one: "satu", other: "banyak {n}" };
    expect(plural(forms, 1, undefined, "id")).toBe("banyak 1");
    expect(plural(forms, 1, undefined, "en")).toBe("satu");
  });
});

describe("formatting", () => {
  it("puts the day before the month in both locales", () => {
    const date = new Date(2024, 2, 5);
    expect(formatDate(date, { day: "numeric", month: "numeric", year: "numeric" }, "en")).toBe("05/03/2024");
    expect(formatDate(date, { day: "numeric", month: "numeric", year: "numeric" }, "id")).toBe("5/3/2024");
    expect(formatNumber(1234.5, {}, "id")).toBe("1.234,5");
    expect(formatNumber(1234.5, {}, "en")).toBe("1,234.5");
  });

  it("counts hours on the same day and calendar days across midnight", () => {
    vi.stubGlobal("navigator", { language: "en-GB" });
    const noon = new Date(2024, 4, 10, 12, 0);
    expect(formatRelativeTime(new Date(2024, 4, 10, 10, 59), noon)).toBe("1 hour ago");
    const justAfterMidnight = new Date(2024, 4, 10, 0, 30);
    expect(formatRelativeTime(new Date(2024, 4, 9, 23, 29), justAfterMidnight)).toBe("yesterday");
    expect(formatRelativeTime(new Date(2024, 4, 7, 9, 0), noon)).toBe("3 days ago");
  });
});

describe("document language", () => {
  it("writes <html lang> only when the language changes", async () => {
    setDocumentLanguage("en");
    const observer = new MutationObserver(() => undefined);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["lang"], attributeOldValue: true });
    for (const language of ["en", "en", "id", "id", "en"] as const) setDocumentLanguage(language);
    const changes = observer.takeRecords().map((r) => r.oldValue);
    observer.disconnect();
    expect(changes).toEqual(["en", "id"]);
    expect(document.documentElement.lang).toBe("en");
  });
});
