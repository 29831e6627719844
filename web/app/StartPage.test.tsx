import { render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { StartPage } from "./StartPage";
import { setTransport } from "./shell";
import { testTransport } from "./shell/testTransport";

afterEach(() => setTransport(null));

const info = {
  os: "linux",
  isMobile: false,
  supportsTray: true,
  supportsGlobalShortcut: true,
  trayActive: false,
  globalShortcutUsable: true,
};

it("prints the platform_info answer", async () => {
  setTransport(testTransport((cmd) => (cmd === "platform_info" ? info : null)));
  render(<StartPage />);
  const pre = await screen.findByText(/"os": "linux"/);
  expect(pre.id).toBe("platform-info");
  expect(JSON.parse(pre.textContent!)).toEqual(info);
});

it.each([
  ["the core's error", () => Promise.reject({ code: "io_error", message: "disk gone" }), "disk gone"],
  [
    "the shell's refusal",
    () => Promise.reject("Command platform_info not allowed by ACL"),
    "Command platform_info not allowed by ACL",
  ],
  [
    "a reply of another shape",
    () => ({ ...info, os: "beos" }),
    "platform_info: the app and its backend disagree on this reply",
  ],
])("prints %s when the call fails", async (_name, reply, text) => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  setTransport(testTransport(reply));
  render(<StartPage />);
  expect((await screen.findByRole("alert")).textContent).toBe(text);
  expect(document.getElementById("platform-info")).toBeNull();
});
