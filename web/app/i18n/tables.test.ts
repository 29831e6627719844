// @vitest-environment node
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { en, type StringTable } from "./en";
import { id } from "./id";

// The keys the code asks for exist in both tables, and the Indonesian table holds Indonesian:
// a text left in English there is shown in English to an Indonesian user.

const web = join(__dirname, "..", "..");
const roots = ["app", "panels", "editor"].map((folder) => join(web, folder));
const callees = new Set(["t", "translate", "plural", "tr"]);

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(name) && !name.includes(".test.")) out.push(path);
  }
  return out;
}

// Every text an expression can take: literals, followed through choices and fallbacks.
function alternatives(node: ts.Expression): string[] | undefined {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
  if (ts.isParenthesizedExpression(node)) return alternatives(node.expression);
  if (ts.isConditionalExpression(node)) {
    const [a, b] = [alternatives(node.whenTrue), alternatives(node.whenFalse)];
    return a && b ? [...a, ...b] : undefined;
  }
  if (ts.isTemplateExpression(node)) {
    let out = [node.head.text];
    for (const span of node.templateSpans) {
      const parts = alternatives(span.expression);
      if (!parts) return undefined;
      out = out.flatMap((head) => parts.map((part) => head + part + span.literal.text));
    }
    return out;
  }
  return undefined;
}

// Keys asked for in `text`; a key built from a value the code computes is given by its fixed start.
function keysIn(text: string): { keys: string[]; prefixes: string[] } {
  const source = ts.createSourceFile("x.tsx", text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const keys: string[] = [];
  const prefixes: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && node.arguments.length > 0) {
      const callee = ts.isIdentifier(node.expression) ? node.expression.text : ts.isPropertyAccessExpression(node.expression) ? node.expression.name.text : "";
      const first = node.arguments[0]!;
      if (callees.has(callee)) {
        const found = alternatives(first);
        if (found) keys.push(...found.filter((k) => /^[a-zA-Z]\w*(\.\w+)+$/.test(k)));
        else if (ts.isTemplateExpression(first) && /^[a-zA-Z]\w*(\.\w+)*\.?\w*$/.test(first.head.text) && first.head.text.includes("."))
          prefixes.push(first.head.text);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { keys, prefixes };
}

function lookup(table: StringTable, key: string): unknown {
  let node: unknown = table;
  for (const step of key.split(".")) node = typeof node === "object" && node !== null ? (node as Record<string, unknown>)[step] : undefined;
  return node;
}
const isEntry = (value: unknown) =>
  typeof value === "string" || (typeof value === "object" && value !== null && ("one" in value || "other" in value));
const hasPrefix = (table: StringTable, prefix: string) => {
  const cut = prefix.lastIndexOf(".");
  const group = lookup(table, prefix.slice(0, cut));
  return typeof group === "object" && group !== null && Object.keys(group).some((k) => k.startsWith(prefix.slice(cut + 1)));
};

function leaves(table: StringTable, prefix = ""): [string, string][] {
  return Object.entries(table).flatMap(([k, v]) => (typeof v === "string" ? [[prefix + k, v] as [string, string]] : leaves(v, `${prefix}${k}.`)));
}

// Texts that read the same in both languages: names of products, languages, fonts and keys,
// examples in placeholders, words Indonesian uses as they are, and the texts of the side panels,
// the graph and the password hints that stay in English by design.
const sameInBoth = new Set([
  "graph.local.noNote",
  "graph.local.lonely",
  "graph.local.lonelyHint",
  "graph.local.labelOne",
  "graph.local.labelTwo",
  "graph.widget.empty",
  "search.firstLimit",
  "tagsPanel.empty",
  "outlinePanel.noHeadings",
  "outlinePanel.noNote",
  "outlinePanel.jumpTo",
  "detailsPanel.words",
  "detailsPanel.readingTime",
  "detailsPanel.minutes",
  "detailsPanel.headings",
  "detailsPanel.tasks",
  "detailsPanel.characters",
  "linksPanel.noNote",
  "linksPanel.noLinks",
  "linksPanel.noLinksHint",
  "linksPanel.noneYet",
  "linksPanel.showMore",
  "linksPanel.showFewer",
  "linksPanel.mentionTooltip",
  "common.appName",
  "common.folder.one",
  "common.folder.other",
  "languages.en",
  "languages.id",
  "onboarding.syncSetup.korvaneCloud",
  "onboarding.syncSetup.webdavUrlPlaceholder",
  "onboarding.syncSetup.folderCount.one",
  "coreErrors.where.googleDrive",
  "coreErrors.where.dropbox",
  "coreErrors.where.cloud",
  "toasts.sync.targetKorvaneCloud",
  "fonts.categories.display",
  "fonts.categories.mono",
  "fonts.categories.sans",
  "fonts.categories.serif",
  "home.widget.sizeReadout",
  "home.widget.textPercent",
  "settings.sync.folderLabel",
  "settings.sync.serverAddressPlaceholder",
  "settings.sync.accountNamePlaceholder",
  "settings.sync.storedPasswordHint",
  "settings.sync.newPasswordHint",
  "settings.account.email",
  "settings.account.recoveryKeyPlaceholder",
  "settings.sections.editor",
  "settings.about.beta",
  "common.beta",
  "mobile.home.title",
  "mobile.settings.mode",
  "mobile.settings.folder",
  "mobile.settings.languageTitle",
  "quickCapture.enter",
  "quickCapture.shiftEnter",
  "noteCards.columns.folder",
  "graph.dialog.folder",
  "graph.dialog.tag",
  "trashDialog.count.one",
  "trashDialog.kilobytes",
  "trashDialog.megabytes",
  "cheatsheet.sections.mouse",
  "feedback.bug",
  "sync.cloud.title",
]);

describe("string tables", () => {
  it("hold every key the code asks for, in both languages", () => {
    const missing: string[] = [];
    for (const path of roots.flatMap((root) => sources(root))) {
      const { keys, prefixes } = keysIn(readFileSync(path, "utf8"));
      for (const [name, table] of [["en", en], ["id", id as StringTable]] as const) {
        for (const key of keys) if (!isEntry(lookup(table, key))) missing.push(`${relative(web, path)}: ${key} (${name})`);
        for (const prefix of prefixes) if (!hasPrefix(table, prefix)) missing.push(`${relative(web, path)}: ${prefix}… (${name})`);
      }
    }
    expect([...new Set(missing)]).toEqual([]);
  });

  it("finds keys behind choices in a built key", () => {
    const code = 'const a = t(`mobile.settings.scheme${mode === "light" ? "Light" : "Dark"}`); plural("common.note", 2); t(`x.${v}`);';
    expect(keysIn(code)).toEqual({ keys: ["mobile.settings.schemeLight", "mobile.settings.schemeDark", "common.note"], prefixes: ["x."] });
  });

  it("hold Indonesian in the Indonesian table, except texts that read the same in both", () => {
    const english = new Map(leaves(en));
    const same = leaves(id as StringTable)
      .filter(([key, text]) => english.get(key) === text && /\p{L}{2,}/u.test(text.replace(/\{\w+\}/g, "")) && !sameInBoth.has(key))
      .map(([key, text]) => `${key}: ${text}`);
    expect(same).toEqual([]);
  });
});
