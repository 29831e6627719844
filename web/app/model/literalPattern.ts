// Text the user typed, as a regular expression that matches it literally. Only the characters
// that mean something outside a character class are escaped: with the "u" flag an escape of any
// other character ("\-", "\/") is a syntax error, and the pattern would not build at all.

const kSpecial = /[.*+?^${}()|[\]\\]/g;

export function escapeRegExp(text: string): string {
  return text.replace(kSpecial, "\\$&");
}
