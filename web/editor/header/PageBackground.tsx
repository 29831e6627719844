import { useMemo } from "react";
import { splitFrontmatter } from "../frontmatter";
import { headerHost } from "./headerHost";
import { notePageStyle, pageGeometry, type PageStyle } from "./pageStyle";

/** The lines, grid, dots or paper tint drawn behind a note's text (or its drawing). */
export function PageBackground({ pageStyle, fontSize }: { pageStyle: PageStyle; fontSize: number }) {
  if (pageStyle === "plain") return null;
  const { spacing: a, offset: y } = pageGeometry(fontSize);
  const id = `qm-page-pattern-${pageStyle}`;
  const className = `qm-page-bg qm-page-bg-${pageStyle}`;
  if (pageStyle === "paper") {
    return (
      <svg className={className} aria-hidden="true" width="100%" height="100%">
        <rect width="100%" height="100%" fill="var(--page-paper)" />
      </svg>
    );
  }
  return (
    <svg className={className} aria-hidden="true" width="100%" height="100%">
      <defs>
        <pattern id={id} width={pageStyle === "ruled" ? "100%" : a} height={a} y={y} patternUnits="userSpaceOnUse">
          {pageStyle === "ruled" && <line x1="0" x2="100%" y1={a - 0.5} y2={a - 0.5} stroke="var(--page-rule)" strokeWidth="1" />}
          {pageStyle === "grid" && <path d={`M ${a - 0.5} 0 V ${a} M 0 ${a - 0.5} H ${a}`} fill="none" stroke="var(--page-rule)" strokeWidth="1" />}
          {pageStyle === "dots" && <circle cx={a / 2} cy={a / 2} r="1" fill="var(--page-rule)" />}
        </pattern>
      </defs>
      <rect width="100%" height="100%" fill={`url(#${id})`} />
      {pageStyle === "ruled" && <line x1="60" x2="60" y1="0" y2="100%" stroke="var(--page-margin)" strokeWidth="1" />}
    </svg>
  );
}

/** A note's page style: its own `page` style, else the configured default. */
export function useNotePageStyle(text: string): PageStyle {
  const page = useMemo(() => splitFrontmatter(text).data.page, [text]);
  return notePageStyle(page, headerHost().pageStyle());
}

/** Whether text on this page keeps to its lines (see editor.css). */
export const isLinedPage = (style: PageStyle) => style === "ruled" || style === "grid" || style === "dots";

/** The page background of a note: its own `page` style, else the configured default. */
export function NotePageBackground({ text, fontSize }: { text: string; fontSize: number }) {
  return <PageBackground pageStyle={useNotePageStyle(text)} fontSize={fontSize} />;
}
