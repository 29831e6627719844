import { defineConfig } from "vite";

// Builds the browser benchmark page into editor/bench/dist (not part of the application).
export default defineConfig({
  root: __dirname,
  base: "./",
  logLevel: "warn",
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false }, chunkSizeWarningLimit: 4096, minify: false },
});
