import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { themeSheet } from "../../../scripts/themeSheet";

// Builds the task hub benchmark page into panels/taskHub/bench/dist (not part of the application).
export default defineConfig({
  root: __dirname,
  base: "./",
  logLevel: "warn",
  plugins: [react(), themeSheet()],
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false }, chunkSizeWarningLimit: 4096 },
});
