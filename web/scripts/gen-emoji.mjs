// Writes the emoji picker's two data files (English and Indonesian) from the emoji data set,
// run before the build and the tests. The data set has no Indonesian locale of its own, so the
// Indonesian names and search words come from the Unicode annotations for Indonesian, with the
// English search words after them (search in either language finds the emoji).
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(web, "node_modules");
const out = join(web, "editor", "emoji", "generated");

const readJson = (path) => JSON.parse(readFileSync(join(modules, path), "utf8"));

// Skins with one tone for the whole sequence; mixed-tone variants (two people of different
// tones) have no place in a single tone choice.
function uniformSkins(skins) {
  const seen = new Map();
  for (const skin of skins ?? []) {
    const tones = Array.isArray(skin.tone) ? skin.tone : [skin.tone];
    if (!tones.every((t) => t === tones[0]) || seen.has(tones[0])) continue;
    seen.set(tones[0], { tone: tones[0], emoji: skin.emoji });
  }
  return [...seen.values()].sort((a, b) => a.tone - b.tone);
}

function record(entry, label, tags) {
  const item = { emoji: entry.emoji, label, group: entry.group, order: entry.order, tags };
  const skins = uniformSkins(entry.skins);
  if (skins.length) item.skins = skins;
  return item;
}

const english = readJson("emojibase-data/en/data.json").filter((e) => typeof e.group === "number" && e.group !== 2);

const base = readJson("cldr-annotations-full/annotations/id/annotations.json").annotations.annotations;
const derived = readJson("cldr-annotations-derived-full/annotationsDerived/id/annotations.json").annotationsDerived.annotations;
const indonesianOf = (emoji) => {
  for (const key of [emoji, emoji.replace(/\uFE0F/g, "")]) {
    const found = base[key] ?? derived[key];
    if (found?.tts?.length) return found;
  }
  return null;
};

const en = english.map((e) => record(e, e.label, e.tags ?? []));
const id = english.map((e) => {
  const found = indonesianOf(e.emoji);
  if (!found) return record(e, e.label, e.tags ?? []);
  const tags = [...new Set([...(found.default ?? []), ...(e.tags ?? [])])];
  return record(e, found.tts[0], tags);
});

// The colour emoji font's faces, only in the compact format every supported web view reads.
const fontCss = readFileSync(join(modules, "@fontsource/noto-color-emoji/index.css"), "utf8")
  .replace(/,\s*url\(\.\/files\/[^)]*\.woff\) format\('woff'\)/g, "")
  .replaceAll("url(./files/", "url(../../../node_modules/@fontsource/noto-color-emoji/files/");

mkdirSync(out, { recursive: true });
const outputs = [
  ["en.json", JSON.stringify(en)],
  ["id.json", JSON.stringify(id)],
  ["color-emoji.css", fontCss],
];
for (const [name, text] of outputs) {
  const file = join(out, name);
  // Rewriting an unchanged file would wake file watchers for nothing.
  if (existsSync(file) && readFileSync(file, "utf8") === text) continue;
  writeFileSync(file, text);
}
