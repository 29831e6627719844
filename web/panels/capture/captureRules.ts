// What stays in the capture field after a capture went into today's note: text typed while the
// capture was on its way is kept, the captured part is not.

export function draftAfterCapture(draft: string, submitted: string): string {
  if (draft === submitted) return "";
  if (draft.startsWith(submitted)) return draft.slice(submitted.length);
  return draft;
}

