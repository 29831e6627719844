import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
// @ts-expect-error: a plain Node module of the build scripts, without type declarations
import { bundledPackages, noticesText } from "./notices.mjs";

let root = "";
afterEach(() => root && rmSync(root, { recursive: true, force: true }));

function write(path: string, content: unknown) {
  const file = join(root, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, typeof content === "string" ? content : JSON.stringify(content));
}

describe("bundled packages", () => {
  it("follows runtime dependencies, nested copies and required peers, and nothing of the dev tools", () => {
    root = mkdtempSync(join(tmpdir(), "notices-"));
    write("package.json", { dependencies: { app: "1" }, devDependencies: { tool: "1" } });
    write("node_modules/app/package.json", { name: "app", version: "1.0.0", license: "MIT", dependencies: { lib: "2" }, peerDependencies: { peer: "1", extra: "1" }, peerDependenciesMeta: { extra: { optional: true } } });
    write("node_modules/app/LICENSE", "MIT text of app");
    write("node_modules/app/node_modules/lib/package.json", { name: "lib", version: "2.0.0", license: { type: "ISC" } });
    write("node_modules/lib/package.json", { name: "lib", version: "1.0.0", license: "ISC" });
    write("node_modules/peer/package.json", { name: "peer", version: "1.0.0", licenses: [{ type: "MIT" }, "Apache-2.0"], optionalDependencies: { missing: "1" } });
    write("node_modules/peer/COPYING.txt", "peer copying");
    write("node_modules/peer/NOTICE", "peer notice");
    write("node_modules/extra/package.json", { name: "extra", version: "1.0.0", license: "MIT" });
    write("node_modules/tool/package.json", { name: "tool", version: "1.0.0", license: "MIT" });

    const found = bundledPackages(root).map((p: { name: string; version: string; licence: string; texts: string[] }) => [p.name, p.version, p.licence, p.texts]);
    expect(found.sort()).toEqual([
      ["app", "1.0.0", "MIT", ["MIT text of app"]],
      ["lib", "2.0.0", "ISC", []],
      ["peer", "1.0.0", "MIT OR Apache-2.0", ["peer copying", "peer notice"]],
    ]);
  });
});

describe("notices text", () => {
  it("lists packages with the same licence texts under one entry, and names the licence where no file came", () => {
    const text: string = noticesText([
      { name: "b", version: "1.0.0", licence: "MIT", texts: ["Same text\r\n"] },
      { name: "a", version: "2.0.0", licence: "MIT", texts: ["Same text"] },
      { name: "c", version: "1.0.0", licence: "ISC", texts: [] },
      { name: "d", version: "1.0.0", licence: "ISC", texts: [] },
    ]);
    const entries = text.split(/\n-{72}\n/).map((e) => e.trim());
    expect(entries).toEqual([
      "Korvane bundles the following 4 open-source packages in its interface.",
      "a 2.0.0 (MIT)\nb 1.0.0 (MIT)\n\nSame text",
      "c 1.0.0 (ISC)\nd 1.0.0 (ISC)\n\nThe package carries no licence file; its licence is named above.",
    ]);
  });
});
