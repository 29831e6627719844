// @vitest-environment node
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { SECTION_REGISTRY } from "../model/sections";
import { kEnglishOnly } from "./englishOnly";

// Every text a component of the shell and the panels shows goes through the string tables, so
// that Indonesian is whole on screen. This reads each component's source and lists the texts
// written into it directly: words between tags, and the string values of the attributes and
// object fields that end up on screen. Only the texts pinned as English in both languages may
// stay (the section titles of the registry among them).

const web = join(__dirname, "..", "..");
const roots = ["app", "panels"].map((folder) => join(web, folder));
const shownAttributes = new Set(["title", "aria-label", "placeholder", "alt", "label", "description", "confirmLabel", "cancelLabel"]);
const shownFields = new Set(["title", "description", "label", "confirmLabel", "cancelLabel", "body"]);

function components(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) components(path, out);
    else if (name.endsWith(".tsx") && !name.includes(".test.")) out.push(path);
  }
  return out;
}

// Words of two letters or more, and not a string-table key handed on to be translated.
const hasWords = (text: string) => /\p{L}{2,}/u.test(text) && !/^[a-z]\w*(\.\w+)+$/.test(text);

/**
 * The texts an expression can show: its string and template parts, followed through choices
 * and fallbacks, but not into calls (a key given to `t` is no text) nor comparisons.
 */
function shownStrings(node: ts.Node | undefined, out: string[]): void {
  if (!node) return;
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) out.push(node.text);
  else if (ts.isTemplateExpression(node)) out.push(node.head.text + node.templateSpans.map((span) => `{}${span.literal.text}`).join(""));
  else if (ts.isConditionalExpression(node)) [node.whenTrue, node.whenFalse].forEach((n) => shownStrings(n, out));
  else if (ts.isBinaryExpression(node) && [ts.SyntaxKind.BarBarToken, ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.AmpersandAmpersandToken].includes(node.operatorToken.kind)) {
    shownStrings(node.right, out);
    if (node.operatorToken.kind !== ts.SyntaxKind.AmpersandAmpersandToken) shownStrings(node.left, out);
  } else if (ts.isParenthesizedExpression(node) || ts.isJsxExpression(node)) shownStrings(node.expression, out);
}

function literalsIn(text: string): string[] {
  const source = ts.createSourceFile("component.tsx", text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    const strings: string[] = [];
    if (ts.isJsxText(node)) strings.push(node.text.trim());
    else if (ts.isJsxExpression(node) && node.parent && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) shownStrings(node.expression, strings);
    else if (ts.isJsxAttribute(node) && shownAttributes.has(node.name.getText(source))) shownStrings(node.initializer, strings);
    else if (ts.isPropertyAssignment(node) && shownFields.has(node.name.getText(source))) shownStrings(node.initializer, strings);
    found.push(...strings.filter(hasWords));
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe("texts on screen", () => {
  it("come from the string tables, except the texts pinned as English", () => {
    const allowed = new Set<string>([...kEnglishOnly, ...Object.values(SECTION_REGISTRY).map((s) => s.title)]);
    const stray = roots
      .flatMap((root) => components(root))
      .flatMap((path) => literalsIn(readFileSync(path, "utf8")).filter((text) => !allowed.has(text)).map((text) => `${relative(web, path)}: ${text}`));
    expect(stray).toEqual([]);
  });

  it("sees words between tags, shown attributes and toast fields, not keys or class names", () => {
    const component = `const A = () => <p title="Hello there" className="qm-big">Plain words {t("common.save")}<b aria-label={"Shown label"}>{n > 1 ? \`\${n} cards\` : "One card"}</b></p>;
      addToast({ title: ok ? t("a.b") : "Saved it", variant: "success" }); <Row label="mobile.nav.home" />;`;
    expect(literalsIn(component)).toEqual(["Hello there", "Plain words", "Shown label", "{} cards", "One card", "Saved it"]);
  });
});
