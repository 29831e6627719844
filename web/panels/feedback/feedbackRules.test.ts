import { describe, expect, it } from "vitest";
import { AppError } from "../../app/core/appError";
import {
  buildFeedbackPayload,
  copyReportText,
  diagnosticsRequest,
  isDiagnosticsTooLarge,
  validateFeedback,
  webviewVersionFromUserAgent,
  type Diagnostics,
  type FeedbackForm,
} from "./feedbackRules";

const form: FeedbackForm = { kind: "bug", title: "  Crash on save ", description: "\nIt crashed.\n", contactEmail: " " };
const diagnostics: Diagnostics = {
  appVersion: "1.2.3",
  os: "linux",
  osVersion: "Debian 12",
  arch: "x86_64",
  webviewVersion: "2.50",
  uiLanguage: "id",
  syncTargetKind: "none",
  noteCount: 4,
  folderCount: 1,
  recentLogs: ["started"],
};

describe("validateFeedback", () => {
  it.each([
    ["a title and a description", "T", "D", true],
    ["a blank title", "  ", "D", false],
    ["spaces only in the description", "T", "   \n ", false],
  ])("%s", (_case, title, description, valid) => {
    expect(validateFeedback({ title, description })).toEqual(valid ? { valid: true } : { valid: false, error: "Title and description are required" });
  });
});

describe("buildFeedbackPayload", () => {
  it("trims the texts and falls back to the front end's own values without diagnostics", () => {
    expect(buildFeedbackPayload(form, null, null)).toEqual({
      kind: "bug",
      title: "Crash on save",
      body: "It crashed.",
      appVersion: "0.24.0",
      platform: "desktop",
      osVersion: "unknown",
      locale: "en",
    });
  });

  it("takes the versions from the diagnostics and sends a copy of them, with the contact and the picture", () => {
    const payload = buildFeedbackPayload({ ...form, kind: "idea", contactEmail: " me@example.org " }, diagnostics, "iVBORw0KGgo=");
    expect(payload).toMatchObject({ kind: "idea", contactEmail: "me@example.org", appVersion: "1.2.3", platform: "linux", osVersion: "Debian 12", locale: "id", attachmentBase64: "iVBORw0KGgo=" });
    expect(payload.diagnostics).toEqual(diagnostics);
    expect(payload.diagnostics).not.toBe(diagnostics);
  });

  it("refuses a report without a description", () => {
    expect(() => buildFeedbackPayload({ ...form, description: " " }, null, null)).toThrow("Title and description are required");
  });
});

describe("the diagnostics request", () => {
  it.each([
    ["Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0.1 Safari/537.36 Edg/120.0", "120.0"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.6478.126 Safari/537.36", "126.0.6478.126"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "605.1.15"],
    ["curl/8.0", null],
  ])("reads the web view version from %j", (agent, version) => {
    expect(webviewVersionFromUserAgent(agent)).toBe(version);
  });

  it.each([
    ["id", "en-US", "id"],
    ["en", "id-ID", "en"],
    ["system", "id-ID", "id"],
    ["system", "de-DE", "en"],
  ])("resolves the language %s on a %s platform", (setting, platform, expected) => {
    expect(diagnosticsRequest(setting, platform, "Chrome/1.2").uiLanguage).toBe(expected);
  });
});

describe("isDiagnosticsTooLarge", () => {
  it.each([
    [new AppError("validation", "DIAGNOSTICS_TOO_LARGE: over 64 KiB"), true],
    [{ code: "validation", message: "DIAGNOSTICS_TOO_LARGE: over 64 KiB" }, true],
    [new AppError("sync_error", "DIAGNOSTICS_TOO_LARGE"), false],
    [new AppError("validation", "Invalid base64 attachment: bad"), false],
  ])("%o", (error, expected) => {
    expect(isDiagnosticsTooLarge(error)).toBe(expected);
  });
});

describe("copyReportText", () => {
  it("writes the report as Markdown, with the diagnostics only when given", () => {
    const plain = ["# Send feedback: Crash on save", "kind: bug", "contact_email: ", "", "It crashed."];
    expect(copyReportText(form, "Send feedback", null)).toBe(plain.join("\n"));
    const withReport = copyReportText(form, "Send feedback", diagnostics).split("\n");
    expect(withReport.slice(0, 5)).toEqual(plain);
    expect(withReport.slice(5, 8)).toEqual(["", "## diagnostics", "```json"]);
    expect(withReport.at(-1)).toBe("```");
    expect(JSON.parse(withReport.slice(8, -1).join("\n"))).toEqual(diagnostics);
    expect(withReport[9]).toBe('  "appVersion": "1.2.3",');
  });
});
