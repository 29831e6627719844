import { t } from "./strings";

// KaTeX is large and most notes hold no math: it is fetched the first time a formula is drawn,
// once for the whole run.
type Katex = typeof import("katex").default;

let loading: Promise<Katex> | null = null;

export function loadKatex(): Promise<Katex> {
  loading ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([mod]) => mod.default);
  return loading;
}

export async function renderMath(el: HTMLElement, latex: string, block: boolean): Promise<void> {
  if (!latex.trim()) {
    el.textContent = block ? t("mathEmptyBlock") : t("mathEmptyInline");
    el.classList.add("qm-math-empty");
    return;
  }
  el.classList.remove("qm-math-empty");
  try {
    const katex = await loadKatex();
    katex.render(latex, el, { displayMode: block, throwOnError: false, output: "htmlAndMathml", strict: "ignore" });
  } catch {
    el.textContent = latex;
  }
}
