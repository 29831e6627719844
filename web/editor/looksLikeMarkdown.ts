const kStrong = [
  /^#{1,6}[ \t]+\S/m,
  /^[ \t]*```/m,
  /^[ \t]*(?:[-*+]|\d{1,3}[.)])[ \t]+\[[ xX]\][ \t]+\S/m,
  /^\|.*\|[ \t]*\n[ \t]*\|?[ \t]*:?-{2,}:?[ \t]*(?:\|[ \t]*:?-{2,}:?[ \t]*)+\|?[ \t]*$/m,
  /^\$\$/m,
  /^>[ \t]*\[![A-Za-z]+\]/m,
];
const kListLine = /^[ \t]*(?:[-*+]|\d{1,3}[.)])[ \t]+\S/;
const kWeak = [/^[ \t]*[-*+][ \t]+\S/m, /^[ \t]*\d{1,3}[.)][ \t]+\S/m, /^>[ \t]?\S/m];
const kInline = [
  /\*\*[^*\n]+\*\*/,
  /(?<![\w*])_[^_\n]+_(?![\w*])/,
  /`[^`\n]+`/,
  /\[[^\]\n]*\]\([^)\n]*\)/,
  /!\[[^\]\n]*\]\([^)\n]*\)/,
  /\[\[[^\]\n]+\]\]/,
  /~~[^~\n]+~~/,
];

/** Whether pasted plain text reads as Markdown rather than as prose. */
export function looksLikeMarkdown(pasted: string): boolean {
  const text = pasted.trim();
  if (text.length < 3) return false;
  if (kStrong.some((re) => re.test(text))) return true;
  if (text.split("\n").filter((l) => kListLine.test(l)).length >= 2) return true;
  const weak = kWeak.filter((re) => re.test(text)).length;
  const signs = kInline.filter((re) => re.test(text)).length;
  return (weak >= 1 && signs >= 1) || signs >= 2;
}
