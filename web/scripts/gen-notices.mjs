// Writes the licence notices of the npm packages that the page bundles: the runtime dependencies
// of package.json and everything they depend on, as installed in node_modules (no network).
// Packages whose licence texts are the same share one entry. Run before the build and the tests.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundledPackages, noticesText } from "./notices.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(web, "app", "preferences", "licences", "generated");

mkdirSync(out, { recursive: true });
writeFileSync(join(out, ".gitignore"), "*\n");
writeFileSync(join(out, "notices.txt"), noticesText(bundledPackages(web)));
