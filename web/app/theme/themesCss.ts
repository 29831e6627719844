import { THEME_TOKENS, type ThemeTokens } from "./themeTokens";

const variableName = (key: string) => `--${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

/** The style sheet of theme variables: one block per theme, selected by the root element's data-theme. */
export function themesCss(tokens: Readonly<Record<string, ThemeTokens>> = THEME_TOKENS): string {
  const blocks = Object.entries(tokens).map(
    ([id, values]) => `[data-theme="${id}"] {\n${Object.entries(values).map(([key, value]) => `  ${variableName(key)}: ${value};\n`).join("")}}\n`,
  );
  return `/* One variable block per theme, selected by the root element's data-theme. */\n${blocks.join("")}`;
}
