// The address typed into the bubble menu's link field: a bare domain gets "https://", and only
// web and mail addresses are accepted (never a script or a local file).

const kKnownScheme = /^(?:https?:\/\/|mailto:)/i;
const kDomainStart = /^[a-z0-9.-]+\.[a-z]{2,}/i;
const kAllowed = new Set(["http:", "https:", "mailto:"]);

/** The address to store, or null when it is not a valid web or mail address. */
export function normalizeLinkUrl(input: string): string | null {
  let url = input.trim();
  if (!url) return null;
  if (!kKnownScheme.test(url)) {
    if (!kDomainStart.test(url)) return null;
    url = `https://${url}`;
  }
  try {
    return kAllowed.has(new URL(url).protocol) ? url : null;
  } catch {
    return null;
  }
}
