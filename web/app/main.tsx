import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { StartPage } from "./StartPage";
import { appWindow, installShell } from "./shell";
import "./start.css";

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function startInterface(): void {
  installShell();
  const root = document.getElementById("root");
  if (!root) throw new Error("the page has no #root element");
  createRoot(root).render(
    <StrictMode>
      <StartPage />
    </StrictMode>,
  );
  // The window is created hidden; it is shown once the first two frames are drawn.
  void nextFrame()
    .then(nextFrame)
    .then(() => appWindow.show())
    .then(() => appWindow.setFocus())
    .catch(() => undefined);
}

startInterface();
