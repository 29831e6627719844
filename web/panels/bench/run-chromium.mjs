// Builds the notes dashboard's benchmark page and times it in headless Chromium:
// node panels/bench/run-chromium.mjs [notes] [runs]
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { runBenchPage } from "../../scripts/bench-page.mjs";

const [notes = "10000", runs = "5"] = process.argv.slice(2);
console.log(await runBenchPage(dirname(fileURLToPath(import.meta.url)), `notes=${notes}&runs=${runs}`));
