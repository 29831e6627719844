// The canvas colours, read from the document's style variables and kept until the root's theme,
// scheme or style (accent, font) changes.

export interface GraphColours {
  edge: string;
  text: string;
  muted: string;
  accent: string;
  halo: string;
  font: string;
  scheme: "dark" | "light";
}

const fallback: Omit<GraphColours, "scheme"> = {
  edge: "#5a574f",
  text: "#eae6dd",
  muted: "#948f85",
  accent: "#cdb27b",
  halo: "#151514",
  font: "system-ui, sans-serif",
};

const variables: Record<keyof typeof fallback, string> = {
  edge: "--border-strong",
  text: "--text-primary",
  muted: "--text-muted",
  accent: "--accent",
  halo: "--bg-canvas",
  font: "--font-ui",
};

// Dropped by the observer below whenever the theme, scheme, accent or font may have changed.
let cached: { colours: GraphColours } | null = null;
let watching = false;

function watch(): void {
  if (watching || typeof MutationObserver === "undefined") return;
  watching = true;
  new MutationObserver(() => (cached = null)).observe(document.documentElement, {
    attributes: true,
    attributeFilter: ["data-theme", "data-scheme", "style"],
  });
}

export function graphColours(): GraphColours {
  watch();
  if (cached) return cached.colours;
  const root = document.documentElement;
  const style = getComputedStyle(root);
  const read = (name: string) => style.getPropertyValue(name).trim();
  const colours = { scheme: root.dataset.scheme === "light" ? "light" : "dark" } as GraphColours;
  for (const name of Object.keys(variables) as (keyof typeof fallback)[]) colours[name] = read(variables[name]) || fallback[name];
  cached = { colours };
  return colours;
}
