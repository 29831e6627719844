import { drawAllHeldBlocks } from "../holdBack";
import { editorLanguage } from "../strings";
import { cleanEditorHtml } from "./cleanEditorHtml";
import { offerDownload } from "./download";
import { exportStyleSheet } from "./exportStyles";

// Taking the open note out of the application as it is shown: formatted on the clipboard, as an
// HTML file, or printed.

const escapeText = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeQuoted = (s: string) => escapeText(s).replace(/"/g, "&quot;");

/** The note's title: the file name without ".md". */
export const noteTitle = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");

/** A note's text as paragraphs, for when no rich editor is showing it. */
export function plainTextHtml(text: string): string {
  return escapeText(text)
    .split("\n\n")
    .map((part) => `<p>${part.replace(/\n/g, "<br/>")}</p>`)
    .join("");
}

/** The note's HTML: the live editor's content when it is on the page, else its text. */
export function noteHtml(editorElement: Element | null, rawText: string): string {
  // The page holds no content for the blocks of a long note far below the view until they are drawn.
  drawAllHeldBlocks(editorElement);
  return editorElement ? cleanEditorHtml(editorElement.innerHTML) : plainTextHtml(rawText);
}

function plainText(html: string): string {
  if (typeof DOMParser === "undefined") return html.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ");
  return new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
}

export async function copyNoteFormatted(title: string, html: string): Promise<boolean> {
  try {
    const rich = (
      `<div style="font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; line-height: 1.6; color: #1f2937;">` +
      `<h1 style="font-size: 1.75em; border-bottom: 1px solid #e5e7eb; padding-bottom: 6px; margin-bottom: 16px;">${escapeQuoted(title)}</h1>` +
      `${html}</div>`
    ).trim();
    const plain = `${title}\n\n${plainText(html)}`.trim();
    const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
    if (!clipboard) return false;
    if (typeof ClipboardItem !== "undefined" && typeof clipboard.write === "function") {
      await clipboard.write([
        new ClipboardItem({
          "text/html": new Blob([rich], { type: "text/html" }),
          "text/plain": new Blob([plain], { type: "text/plain" }),
        }),
      ]);
      return true;
    }
    if (typeof clipboard.writeText === "function") {
      await clipboard.writeText(plain);
      return true;
    }
    return false;
  } catch (error) {
    console.error("Failed to copy formatted HTML:", error);
    return false;
  }
}

/** The file name of an exported note. */
export function exportFileName(title: string): string {
  return `${title.replace(/[/\\?%*:|"<>]/g, "-").trim() || "Untitled"}.html`;
}

export function exportDocument(title: string, html: string, language = editorLanguage()): string {
  return (
    `<!DOCTYPE html>\n<html lang="${language}">\n<head>\n<meta charset="UTF-8">\n` +
    `<meta name="viewport" content="width=device-width, initial-scale=1.0">\n` +
    `<title>${escapeText(title)} - Korvane</title>\n<style>${exportStyleSheet}</style>\n</head>\n` +
    `<body>\n<article>\n${html}\n</article>\n</body>\n</html>\n`
  );
}

export function exportNoteHtml(title: string, html: string): void {
  offerDownload(exportFileName(title), new Blob([exportDocument(title, html)], { type: "text/html;charset=utf-8" }));
}

/** Opens the web view's print dialog, when the page has one. */
export function printNote(): void {
  if (typeof window !== "undefined" && typeof window.print === "function") window.print();
}
