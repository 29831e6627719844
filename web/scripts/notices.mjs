// Which npm packages the page bundles, read from node_modules, and the text of their licence
// notices. Packages with the same texts share one entry, so that one licence file copied into
// fifty packages is shown once with all their names.

import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";

const readJson = (file) => JSON.parse(readFileSync(file, "utf8"));

/** The folder a dependency of the package in `from` resolves to, as Node resolves it. */
function resolveFrom(root, from, name) {
  for (let dir = from; ; dir = dirname(dir)) {
    const candidate = join(dir, "node_modules", name);
    if (existsSync(join(candidate, "package.json"))) return candidate;
    if (dir === root || dirname(dir) === dir) return null;
  }
}

const licenceFile = /^(licen[cs]e|copying|notice)([-._].*)?$/i;

function licenceTexts(dir) {
  return readdirSync(dir)
    .filter((name) => licenceFile.test(name) && statSync(join(dir, name)).isFile())
    .sort()
    .map((name) => readFileSync(join(dir, name), "utf8"));
}

function licenceName(manifest) {
  const field = manifest.license ?? manifest.licenses;
  if (typeof field === "string") return field;
  if (Array.isArray(field)) return field.map((l) => (typeof l === "string" ? l : l?.type)).filter(Boolean).join(" OR ");
  if (field && typeof field === "object" && field.type) return field.type;
  return "not stated";
}

/** The packages bundled from the project in `root`: its runtime dependencies and theirs. */
export function bundledPackages(root) {
  const seen = new Map();
  const pending = Object.keys(readJson(join(root, "package.json")).dependencies ?? {}).map((name) => [root, name]);
  while (pending.length > 0) {
    const [from, name] = pending.pop();
    const dir = resolveFrom(root, from, name);
    if (!dir) continue; // an optional dependency that is not installed here
    const manifest = readJson(join(dir, "package.json"));
    const key = `${manifest.name}@${manifest.version}`;
    if (seen.has(key)) continue;
    seen.set(key, { name: manifest.name, version: manifest.version, licence: licenceName(manifest), texts: licenceTexts(dir) });
    const needs = { ...(manifest.dependencies ?? {}), ...(manifest.optionalDependencies ?? {}) };
    // A peer the package uses is bundled when it is installed (the editor's ProseMirror parts).
    for (const peer of Object.keys(manifest.peerDependencies ?? {})) if (!manifest.peerDependenciesMeta?.[peer]?.optional) needs[peer] = "";
    for (const dep of Object.keys(needs)) pending.push([dir, dep]);
  }
  return [...seen.values()];
}

const rule = "-".repeat(72);

/** @param {{name: string, version: string, licence: string, texts: string[]}[]} packages */
export function noticesText(packages) {
  const groups = new Map();
  for (const pkg of [...packages].sort((a, b) => a.name.localeCompare(b.name, "en") || a.version.localeCompare(b.version, "en"))) {
    const texts = pkg.texts.map((t) => t.replace(/\r\n?/g, "\n").trim()).filter(Boolean);
    const key = texts.length ? texts.join("\n\n") : `\u0000${pkg.licence}`;
    if (!groups.has(key)) groups.set(key, { texts, packages: [] });
    groups.get(key).packages.push(pkg);
  }
  const entries = [...groups.values()].map(({ texts, packages: members }) => {
    const names = members.map((p) => `${p.name} ${p.version} (${p.licence})`).join("\n");
    const body = texts.length ? texts.join("\n\n") : "The package carries no licence file; its licence is named above.";
    return `${names}\n\n${body}`;
  });
  const count = packages.length;
  const head = `Korvane bundles the following ${count} open-source ${count === 1 ? "package" : "packages"} in its interface.`;
  return [head, ...entries].join(`\n\n${rule}\n\n`) + "\n";
}
