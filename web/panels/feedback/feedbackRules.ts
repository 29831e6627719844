import { toAppError } from "../../app/core/appError";
import type { FeedbackPayload } from "../../app/core/commands";
import type { DiagnosticsReport } from "../../app/core/records";
import type { z } from "../../app/core/zod";

// The feedback form's rules, free of React: what makes a report sendable, the payload it becomes,
// what the core is asked to gather, and the plain-text copy offered when sending fails.

export type FeedbackKind = "bug" | "idea";
export type Diagnostics = z.infer<typeof DiagnosticsReport>;

export interface FeedbackForm {
  kind: FeedbackKind;
  title: string;
  description: string;
  contactEmail: string;
}

/** The version this front end reports when the core's diagnostics have not arrived. */
export const frontendVersion = "0.24.0";
export const maxTitleLength = 120;
export const maxDescriptionLength = 5_000;
export const maxAttachmentBytes = 2 * 1024 * 1024;
export const requiredMessage = "Title and description are required";

export const feedbackKind = (value: string): FeedbackKind => (value === "idea" ? "idea" : "bug");

export function validateFeedback(form: Pick<FeedbackForm, "title" | "description">): { valid: true } | { valid: false; error: string } {
  return form.title.trim() === "" || form.description.trim() === "" ? { valid: false, error: requiredMessage } : { valid: true };
}

/** The report as `feedback_submit` takes it; diagnostics only when given (included and gathered). */
export function buildFeedbackPayload(form: FeedbackForm, diagnostics: Diagnostics | null, attachmentBase64: string | null): FeedbackPayload {
  if (!validateFeedback(form).valid) throw new Error(requiredMessage);
  const contact = form.contactEmail.trim();
  return {
    kind: form.kind,
    title: form.title.trim(),
    body: form.description.trim(),
    ...(contact ? { contactEmail: contact } : {}),
    appVersion: diagnostics?.appVersion ?? frontendVersion,
    platform: diagnostics?.os ?? "desktop",
    osVersion: diagnostics?.osVersion ?? "unknown",
    locale: diagnostics?.uiLanguage ?? "en",
    // A copy, so that nothing the form does later changes what was sent.
    ...(diagnostics ? { diagnostics: structuredClone(diagnostics) } : {}),
    ...(attachmentBase64 ? { attachmentBase64 } : {}),
  };
}

/** The digits and dots after the web engine's name: Edg/, else Chrome/, else AppleWebKit/. */
export function webviewVersionFromUserAgent(userAgent: string): string | null {
  for (const marker of ["Edg/", "Chrome/", "AppleWebKit/"]) {
    const at = userAgent.indexOf(marker);
    if (at < 0) continue;
    const run = /^[0-9.]+/.exec(userAgent.slice(at + marker.length));
    if (run) return run[0];
  }
  return null;
}

/** What `diagnostics_gather` is asked for: the interface language as "id" or "en", and the engine's version. */
export function diagnosticsRequest(languageSetting: string, platformLanguage: string, userAgent: string): { uiLanguage: "id" | "en"; webviewVersion: string | null } {
  const uiLanguage =
    languageSetting === "id" || languageSetting === "en" ? languageSetting : platformLanguage.toLowerCase().startsWith("id") ? "id" : "en";
  return { uiLanguage, webviewVersion: webviewVersionFromUserAgent(userAgent) };
}

/** The service's refusal of a report whose diagnostics are over its size limit. */
export function isDiagnosticsTooLarge(error: unknown): boolean {
  const failure = toAppError(error);
  return failure.code === "validation" && failure.message.includes("DIAGNOSTICS_TOO_LARGE");
}

/** True for a screenshot over the limit: 2 MiB is accepted, one byte more is not. */
export const attachmentTooLarge = (bytes: number): boolean => bytes > maxAttachmentBytes;

/** The base64 content of a data URL: everything after its first comma. */
export const base64OfDataUrl = (dataUrl: string): string => dataUrl.slice(dataUrl.indexOf(",") + 1);

/** The report as Markdown text, for sending it another way when the service cannot be reached. */
export function copyReportText(form: FeedbackForm, heading: string, diagnostics: Diagnostics | null): string {
  const lines = [`# ${heading}: ${form.title.trim()}`, `kind: ${form.kind}`, `contact_email: ${form.contactEmail.trim()}`, "", form.description.trim()];
  if (diagnostics) lines.push("", "## diagnostics", "```json", JSON.stringify(diagnostics, null, 2), "```");
  return lines.join("\n");
}
