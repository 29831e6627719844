import { splitHighlight } from "./searchRules";

/** A text with the searched words marked; note text only ever becomes text nodes. */
export function Highlighted({ text, terms }: { text: string; terms: readonly string[] }) {
  return (
    <>
      {splitHighlight(text, terms).map((piece, i) =>
        piece.mark ? (
          <mark key={i} className="qm-search-mark">
            {piece.text}
          </mark>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}
