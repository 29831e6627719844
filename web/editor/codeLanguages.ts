import { t } from "./strings";

export interface CodeLanguage {
  id: string;
  label: string;
}

const kLanguages: [string, string][] = [
  ["bash", "Bash"], ["c", "C"], ["cpp", "C++"], ["csharp", "C#"], ["css", "CSS"], ["diff", "Diff"],
  ["go", "Go"], ["graphql", "GraphQL"], ["ini", "INI / TOML"], ["java", "Java"], ["javascript", "JavaScript"],
  ["json", "JSON"], ["kotlin", "Kotlin"], ["less", "Less"], ["lua", "Lua"], ["makefile", "Makefile"],
  ["markdown", "Markdown"], ["objectivec", "Objective-C"], ["perl", "Perl"], ["php", "PHP"], ["python", "Python"],
  ["r", "R"], ["ruby", "Ruby"], ["rust", "Rust"], ["scss", "SCSS"], ["shell", ""], ["sql", "SQL"],
  ["swift", "Swift"], ["typescript", "TypeScript"], ["xml", "HTML / XML"], ["yaml", "YAML"],
];

const kAliases: Record<string, string> = {
  js: "javascript", jsx: "javascript", mjs: "javascript", node: "javascript", ts: "typescript", tsx: "typescript",
  py: "python", python3: "python", sh: "bash", zsh: "bash", console: "shell", html: "xml", svg: "xml",
  yml: "yaml", toml: "ini", md: "markdown", "c++": "cpp", cs: "csharp", "c#": "csharp", rb: "ruby", rs: "rust",
  golang: "go", kt: "kotlin", objc: "objectivec", jsonc: "json", patch: "diff", gql: "graphql", mk: "makefile",
  pl: "perl",
};

let sorted: { shellLabel: string; list: CodeLanguage[] } | null = null;

/** The picker's languages, sorted by label (kept until the interface language changes). */
export function codeLanguages(): CodeLanguage[] {
  const shellLabel = t("shellSession");
  if (sorted?.shellLabel !== shellLabel) {
    const collator = new Intl.Collator("en", { numeric: true });
    const list = kLanguages
      .map(([id, label]) => ({ id, label: id === "shell" ? shellLabel : label }))
      .sort((a, b) => collator.compare(a.label, b.label));
    sorted = { shellLabel, list };
  }
  return sorted.list;
}

export function findCodeLanguage(value: string | null | undefined): CodeLanguage | null {
  const key = (value ?? "").trim().toLowerCase();
  if (!key) return null;
  const id = kLanguages.some(([l]) => l === key) ? key : kAliases[key];
  return id ? (codeLanguages().find((l) => l.id === id) ?? null) : null;
}
