import type { ReactNode } from "react";
import { expressionCore, findSigil, iconKind, monochromeEmoji } from "./sigils";

export type IconSize = "xs" | "sm" | "md" | "lg" | number;

const sizes = { xs: 12, sm: 14, md: 16, lg: 28 } as const;
export const iconPixels = (size: IconSize = "sm") => (typeof size === "number" ? size : sizes[size]);

const R = 7.25;
const ring = <circle cx="10" cy="10" r={R} />;

/** The drawings the rest of the set shares; sigils not drawn here show the ring with a centre mark. */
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
    default:
      return (
        <>
          {ring}
          <circle cx="10" cy="10" r="1.5" />
        </>
      );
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
