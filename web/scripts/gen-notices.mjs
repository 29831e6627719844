// Writes the licence notices of the npm packages that the page bundles: the runtime dependencies
// of package.json and everything they depend on, as installed in node_modules (no network).
// Packages whose licence texts are the same share one entry. Run before the build and the tests;
// the file lands next to the front end's source, where the About page's failure text points.
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundledPackages, noticesText } from "./notices.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
writeFileSync(join(web, "THIRD_PARTY_NOTICES.md"), noticesText(bundledPackages(web)));
