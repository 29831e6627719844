import type { ReactNode } from "react";
import { expressionCore, findSigil, iconKind, monochromeEmoji } from "./sigils";

export type IconSize = "xs" | "sm" | "md" | "lg" | number;

const sizes = { xs: 12, sm: 14, md: 16, lg: 28 } as const;
export const iconPixels = (size: IconSize = "sm") => (typeof size === "number" ? size : sizes[size]);

const R = 7.25;
const ring = <circle cx="10" cy="10" r={R} />;

/** The line drawing of each sigil of the set; the seals draw the ring and a letter or the mark. */
function sigilShape(id: string): ReactNode {
  switch (id) {
    case "ring":
      return ring;
    case "half":
      return <path d={`M2.75 10 A${R} ${R} 0 0 1 17.25 10 Z`} />;
    case "quarter":
      return <path d={`M10 2.75 A${R} ${R} 0 0 1 17.25 10 L10 10 Z`} />;
    case "ring-dot":
      return (
        <>
          {ring}
          <rect x="9" y="9" width="2" height="2" fill="currentColor" />
        </>
      );
    case "nested-squares":
      return (
        <>
          <rect x="3" y="3" width="14" height="14" />
          <rect x="6.5" y="6.5" width="7" height="7" />
        </>
      );
    case "lozenge":
      return <path d="M10 2.75 L17.25 10 L10 17.25 L2.75 10 Z" />;
    case "cross":
      return <path d="M2.75 10 H17.25 M10 2.75 V17.25" />;
    case "triple-line":
      return <path d="M3 5.5 H17 M3 10 H17 M3 14.5 H17" />;
    case "seal":
      return (
        <>
          {ring}
          <path d="M10 0.75 V2 M10 18 V19.25 M0.75 10 H2 M18 10 H19.25" />
        </>
      );
    case "delta":
      return <path d="M10 3 L17 16.5 H3 Z" />;
    case "wave":
      return <path d="M2.5 10 Q6 6 10 10 T17.5 10" />;
    case "peak":
      return <path d="M2.5 16 L8 6 L11 11 L13 8 L17.5 16 Z" />;
    case "drop":
      return <path d="M10 2.75 C14 8 15 10.5 15 12.5 A5 5 0 0 1 5 12.5 C5 10.5 6 8 10 2.75 Z" />;
    case "crescent":
      return <path d={`M13 3.4 A${R} ${R} 0 1 0 13 16.6 A6 6 0 0 1 13 3.4 Z`} />;
    case "sun":
      return (
        <>
          <circle cx="10" cy="10" r="4" />
          <path d="M10 1.5 V4 M10 16 V18.5 M1.5 10 H4 M16 10 H18.5" />
        </>
      );
    case "compass":
      return (
        <>
          <circle cx="10" cy="4" r="1.5" />
          <path d="M9.25 5.5 L5 17.25 M10.75 5.5 L15 17.25 M6.5 13 Q10 15 13.5 13" />
        </>
      );
    case "hourglass":
      return <path d="M5 2.75 H15 M5 17.25 H15 M6 2.75 L14 17.25 M14 2.75 L6 17.25" />;
    case "key":
      return (
        <>
          <circle cx="6.25" cy="10" r="3.5" />
          <path d="M9.75 10 H17.25 M14.5 10 V13 M17.25 10 V12.5" />
        </>
      );
    case "scales":
      return <path d="M10 3 V17 M6.5 17 H13.5 M3.5 5.5 H16.5 M3.5 5.5 L1.75 11 H5.25 Z M16.5 5.5 L14.75 11 H18.25 Z" />;
    case "nib":
      return (
        <>
          <path d="M10 2.75 L15 9 L10 17.25 L5 9 Z M10 17.25 V11" />
          <circle cx="10" cy="9.75" r="1.25" />
        </>
      );
    case "loupe":
      return <path d="M3 3 H13 V13 H3 Z M13 13 L17.25 17.25" />;
    case "dial":
      return (
        <>
          {ring}
          <path d="M10 10 L13.75 6.25 M10 4.25 V5.75 M4.25 10 H5.75 M15.75 10 H14.25 M5.9 5.9 L7 7" />
        </>
      );
    case "anchor":
      return (
        <>
          <circle cx="10" cy="3.75" r="1.25" />
          <path d="M10 5 V17 M6.5 8 H13.5 M3.5 12 Q4.5 17 10 17 Q15.5 17 16.5 12" />
        </>
      );
    case "leaf":
      return <path d="M3.5 16.5 C3.5 8.5 8.5 4 16.5 3.5 C16 11.5 11.5 16.5 3.5 16.5 Z M3.5 16.5 L11.5 8.5" />;
    case "tree":
      return <path d="M10 2.75 L15.5 9.5 H12.5 L16.5 14 H3.5 L7.5 9.5 H4.5 Z M10 14 V17.25" />;
    case "flame":
      return <path d="M10 2.75 C13.5 6.5 15.5 9 15.5 12.25 A5.5 5.5 0 0 1 4.5 12.25 C4.5 10 5.75 8.5 7 7 C7.25 9 8.25 10.25 9.5 10.25 C9.25 7.75 9.25 5.5 10 2.75 Z" />;
    case "section":
      return <path d="M13 4.75 C12 2.5 7 2.5 7 5.5 C7 8.5 13 8 13 11.5 C13 13 11.5 13.75 10 13.75 M7 15.25 C8 17.5 13 17.5 13 14.5 C13 11.5 7 12 7 8.5 C7 7 8.5 6.25 10 6.25" />;
    case "pilcrow":
      return <path d="M13.25 3 V17.25 M9.75 3 V17.25 M15.25 3 H9.75 A3.5 3.5 0 0 0 9.75 10" />;
    case "asterism":
      return <path d="M8 5.5 H12 M10 3.5 V7.5 M8.6 4.1 L11.4 6.9 M8.6 6.9 L11.4 4.1 M3.5 13.5 H7.5 M5.5 11.5 V15.5 M4.1 12.1 L6.9 14.9 M4.1 14.9 L6.9 12.1 M12.5 13.5 H16.5 M14.5 11.5 V15.5 M13.1 12.1 L15.9 14.9 M13.1 14.9 L15.9 12.1" />;
    case "infinity":
      return <path d="M10 10 C7.5 6 2.75 6 2.75 10 C2.75 14 7.5 14 10 10 C12.5 6 17.25 6 17.25 10 C17.25 14 12.5 14 10 10 Z" />;
    case "loop":
      return (
        <>
          <path d="M7 7 H13 V13 H7 Z" />
          <circle cx="5" cy="5" r="2" />
          <circle cx="15" cy="5" r="2" />
          <circle cx="5" cy="15" r="2" />
          <circle cx="15" cy="15" r="2" />
        </>
      );
    case "knot":
      return (
        <>
          <circle cx="7.5" cy="10" r="4.75" />
          <circle cx="12.5" cy="10" r="4.75" />
        </>
      );
    default:
      return ring;
  }
}

const mark = (
  <>
    <path d="M10 2 L17 6 L10 10 L3 6 Z" fill="currentColor" fillOpacity={0.3} stroke="none" />
    <path d="M3 6 L10 10 L10 18 L3 14 Z" fill="currentColor" fillOpacity={0.6} stroke="none" />
    <path d="M17 6 L10 10 L10 18 L17 14 Z" fill="currentColor" fillOpacity={0.8} stroke="none" />
    <path d="M10 10 L13.5 8 L13.5 12 L10 14 Z" fill="currentColor" stroke="none" />
  </>
);

export function SigilIcon(props: { value: string; size?: IconSize; strokeWidth?: number; title?: string; label?: string }) {
  const { value, size, strokeWidth = 1.25 } = props;
  const sigil = findSigil(value);
  const seal = /^seal-([a-z0-9])$/i.exec(value.trim().replace(/^sigil:/i, "").trim());
  if (!sigil && !seal) return null;
  const letter = sigil?.letter ?? (sigil ? undefined : seal?.[1].toUpperCase());
  const label = props.label ?? props.title ?? sigil?.name ?? `Seal ${letter}`;
  const px = iconPixels(size);
  return (
    <svg
      className="qm-sigil"
      width={px}
      height={px}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="square"
      strokeLinejoin="miter"
      role="img"
      aria-label={label}
    >
      <g vectorEffect="non-scaling-stroke">
        {sigil?.id === "seal-q" ? mark : letter ? ring : sigilShape(sigil?.id ?? "ring")}
        {letter && (
          <text x="10" y="10.5" textAnchor="middle" dominantBaseline="central" fontFamily="var(--font-serif)" fontSize="10.5" fontWeight={500} fill="currentColor" stroke="none">
            {letter}
          </text>
        )}
      </g>
    </svg>
  );
}

export function NoteIcon(props: { value?: string | null; size?: IconSize; active?: boolean; fallback?: ReactNode }) {
  const { value, size, active, fallback = null } = props;
  const px = iconPixels(size);
  const v = (value ?? "").trim();
  const colour = active ? "var(--accent)" : undefined;
  switch (iconKind(v)) {
    case "none":
      return <>{fallback}</>;
    case "sigil":
      return (
        <span className="qm-note-icon" style={{ color: colour, width: px, height: px }}>
          <SigilIcon value={v} size={px} />
        </span>
      );
    case "expression": {
      const small = px <= 14;
      const fontSize = small ? (px <= 12 ? 9 : 10) : px >= 24 ? 13 : 11;
      return (
        <span className="qm-note-icon qm-note-icon--expr" title={v} style={{ fontFamily: "var(--font-mono)", letterSpacing: "-0.02em", fontSize, color: colour ?? "var(--text-secondary)" }}>
          {small ? expressionCore(v) : v}
        </span>
      );
    }
    case "numeral": {
      const chars = [...v].length;
      const ui = chars === 1 && "ΩΔ§¶".includes(v);
      return (
        <svg className="qm-note-icon" width={px} height={px} viewBox="0 0 20 20" role="img" aria-label={v} style={{ color: colour }}>
          <circle cx="10" cy="10" r={R} fill="none" stroke="currentColor" strokeWidth={1.25} />
          <text x="10" y="10.5" textAnchor="middle" dominantBaseline="central" fill="currentColor" fontWeight={500} fontSize={chars === 1 ? 9.5 : chars === 2 ? 8 : 6.5} fontFamily={ui ? "var(--font-ui)" : "var(--font-serif)"}>
            {v}
          </text>
        </svg>
      );
    }
    case "symbol":
      return (
        <span className="qm-note-icon" title={v} style={{ fontSize: Math.max(10, px - 1), color: colour ?? "var(--text-primary)" }}>
          {v}
        </span>
      );
    default: {
      const mono = typeof document !== "undefined" && document.documentElement.dataset.emojiStyle === "monochrome";
      return (
        <span className="qm-note-icon qm-emoji" style={{ fontSize: px, lineHeight: 1 }}>
          {mono ? monochromeEmoji(v) : v}
        </span>
      );
    }
  }
}
