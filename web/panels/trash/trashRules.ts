import { formatNumber, translate, type Language } from "../../app/i18n/translate";

// The pure rules of Recently deleted: which items a filter shows, a row's name and its size.

export interface TrashRow {
  name: string;
  originalRel: string;
  preview?: string | null;
}

export function filterTrash<T extends TrashRow>(items: readonly T[], filter: string): T[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return [...items];
  return items.filter((i) => [i.name, i.originalRel, i.preview ?? ""].some((field) => field.toLowerCase().includes(needle)));
}

export function trashDisplayName(name: string): string {
  return name.replace(/\.md$/i, "");
}

/** Bytes as B, KB or MB with one decimal at most, in the language's number format. */
export function formatTrashSize(bytes: number, language?: Language): string {
  const one = (n: number) => formatNumber(Math.round(n * 10) / 10, { maximumFractionDigits: 1 }, language);
  if (bytes < 1024) return translate("trashDialog.bytes", { n: formatNumber(bytes, {}, language) }, language);
  if (bytes < 1024 * 1024) return translate("trashDialog.kilobytes", { n: one(bytes / 1024) }, language);
  return translate("trashDialog.megabytes", { n: one(bytes / (1024 * 1024)) }, language);
}
