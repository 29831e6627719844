import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// Builds the graph's browser benchmark page into panels/bench/graph/dist (not part of the application).
export default defineConfig({
  root: __dirname,
  base: "./",
  logLevel: "warn",
  plugins: [react()],
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false }, chunkSizeWarningLimit: 8192, minify: false },
});
