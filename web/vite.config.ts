/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { themeSheet } from "./scripts/themeSheet";

// The page runs under `script-src 'self'`: no inline script, no module preload polyfill
// injected into index.html, and no code built from text at run time.
// The production bundle carries its build day for the version label (SOURCE_DATE_EPOCH, when set,
// gives a reproducible one).
const builtOn = new Date(process.env.SOURCE_DATE_EPOCH ? Number(process.env.SOURCE_DATE_EPOCH) * 1000 : Date.now()).toISOString().slice(0, 10);

// The running version that the update notice compares against is the application's own.
const appVersion = (JSON.parse(readFileSync(new URL("../app/identity.json", import.meta.url), "utf8")) as { version: string }).version;

export default defineConfig(({ command }) => ({
  plugins: [react(), themeSheet()],
  define: {
    __KORVANE_APP_VERSION__: JSON.stringify(appVersion),
    ...(command === "build" ? { __KORVANE_BUILD_DATE__: JSON.stringify(builtOn) } : {}),
  },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    restoreMocks: true,
    setupFiles: ["testSetup.ts"],
    reporters: ["default", "./app/testing/stuckReporter.ts"],
    // A hook or test that never settles fails on its own instead of holding the run; the bounds
    // leave room for a machine busy with builds.
    testTimeout: 15_000,
    hookTimeout: 30_000,
    teardownTimeout: 30_000,
    // Loaded by Node, the bubble menu would get tippy's CommonJS build, whose default export it
    // cannot call; through Vite it gets the ES module build.
    server: { deps: { inline: ["@tiptap/react", "@tiptap/extension-bubble-menu"] } },
  },
}));
