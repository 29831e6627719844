import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const script = join(dirname(fileURLToPath(import.meta.url)), "../../scripts/check-web-layers");
const folders: string[] = [];

/** Runs the import check over a small web folder of these files. */
function check(files: Record<string, string>): { code: number | null; faults: string } {
  const root = mkdtempSync(join(tmpdir(), "web-layers-"));
  folders.push(root);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  const run = spawnSync("python3", [script, root], { encoding: "utf8" });
  return { code: run.status, faults: run.stderr };
}

afterEach(() => {
  for (const root of folders.splice(0)) rmSync(root, { recursive: true, force: true });
});

const clean = {
  "main.tsx": 'import { start } from "./app/boot/start";\nimport { installPanels } from "./panels/install";\n',
  "app/boot/start.ts": 'import { Button } from "../ui/Button";\nimport { Editor } from "../../editor/Editor";\nexport const start = () => [Button, Editor];\n',
  "app/ui/Button.tsx": "export const Button = 1;\n",
  "app/stores/notes.ts": "export const notes = 1;\n",
  "editor/Editor.tsx": 'import { Button } from "../app/ui/Button";\nexport const Editor = Button;\n',
  "panels/install.ts": 'import { notes } from "../app/stores/notes";\nimport { Editor } from "../editor/Editor";\nexport const installPanels = () => [notes, Editor];\n',
};

// Each case starts the checker as a process of its own, which is slow on a busy machine.
describe("the web import check", { timeout: 60_000 }, () => {
  it("passes folders that import downward only", () => {
    expect(check(clean)).toEqual({ code: 0, faults: "" });
  });

  it.each([
    ["app imports a panel", { "app/ui/Menu.ts": 'import { installPanels } from "../../panels/install";\n' }, "app/ui/Menu.ts (app) imports panels/install.ts (panels)"],
    ["a type-only import from app into panels", { "app/ui/Menu.ts": 'import type { X } from "../../panels/install";\n' }, "app/ui/Menu.ts (app) imports panels/install.ts (panels)"],
    ["the editor imports a store", { "editor/Menu.ts": 'export { notes } from "../app/stores/notes";\n' }, "editor/Menu.ts (editor) imports app/stores/notes.ts (app)"],
    ["the editor loads a panel lazily", { "editor/Menu.ts": 'const m = () => import("../panels/install");\n' }, "editor/Menu.ts (editor) imports panels/install.ts (panels)"],
  ])("refuses: %s", (_, extra, fault) => {
    const result = check({ ...clean, ...extra });
    expect(result.code).toBe(1);
    expect(result.faults).toContain(fault);
  });

  it("refuses files that import one another in a circle, even within one folder", () => {
    const result = check({
      ...clean,
      "app/ui/Button.tsx": 'import { Menu } from "./Menu";\nexport const Button = Menu;\n',
      "app/ui/Menu.ts": 'import type { Button } from "./Button";\nexport const Menu = 1;\n',
    });
    expect(result.code).toBe(1);
    expect(result.faults).toContain("files import one another in a circle: app/ui/Button.tsx, app/ui/Menu.ts");
  });

  it("ignores imports written in comments and packages", () => {
    const result = check({ ...clean, "app/ui/Menu.ts": '// import { x } from "../../panels/install";\nimport { useState } from "react";\n' });
    expect(result).toEqual({ code: 0, faults: "" });
  });
});
