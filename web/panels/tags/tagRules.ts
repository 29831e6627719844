/** The search text that finds the notes of a tag; a tag with a space is quoted. */
export function tagSearchText(tag: string): string {
  return /\s/.test(tag) ? `tag:"${tag}"` : `tag:${tag}`;
}
