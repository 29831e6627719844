/**
 * A safety number as people compare it: letters and digits only, upper case, in groups of five,
 * at most six groups. A text with no letters or digits is shown as it is.
 */
export function formatSafetyNumber(fingerprint: string): string {
  const symbols = fingerprint.replace(/[^A-Za-z0-9]/g, "").toUpperCase();
  if (symbols === "") return fingerprint;
  const groups = symbols.match(/.{1,5}/g) ?? [];
  return groups.slice(0, 6).join(" ");
}
