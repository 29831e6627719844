import { toAppError } from "../core/appError";
import { translate } from "../i18n/translate";
import { addToast } from "../stores/interfaceStore";

/** The failure toast of the account screens: "Error" and the core's text for the failure. */
export function showError(error: unknown): void {
  addToast({ title: translate("common.error"), description: toAppError(error).message, variant: "danger" });
}

/** A success toast with a title and a text, both string-table keys (the text may take values). */
export function showDone(titleKey: string, textKey = "common.done", values?: Record<string, unknown>): void {
  addToast({ title: translate(titleKey), description: translate(textKey, values), variant: "success" });
}
