import { useEffect } from "react";
import { useConfigStore } from "../stores/configStore";
import {
  formatDate,
  formatNumber,
  formatTime,
  plural,
  resolveLanguage,
  setDocumentLanguage,
  translate,
  type Language,
  type PluralForms,
  type Values,
} from "./translate";

/** The text functions bound to the interface language; re-renders when `ui.language` changes. */
export function useI18n() {
  const lang = useConfigStore((s) => s.config.ui.language) || "system";
  const resolvedLang: Language = resolveLanguage(lang);
  useEffect(() => setDocumentLanguage(resolvedLang), [resolvedLang]);
  return {
    lang,
    resolvedLang,
    t: (key: string, values?: Values) => translate(key, values, resolvedLang),
    plural: (key: string | PluralForms, count: number, values?: Values) => plural(key, count, values, resolvedLang),
    formatDate: (value: Date | number, options?: Intl.DateTimeFormatOptions) => formatDate(value, options, resolvedLang),
    formatTime: (value: Date | number, options?: Intl.DateTimeFormatOptions) => formatTime(value, options, resolvedLang),
    formatNumber: (value: number, options?: Intl.NumberFormatOptions) => formatNumber(value, options, resolvedLang),
  };
}
