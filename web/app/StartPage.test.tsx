import { render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { StartPage } from "./StartPage";
import { setTransport } from "./shell";
import { testTransport } from "./shell/testTransport";

afterEach(() => setTransport(null));

it("prints the platform_info answer", async () => {
  const info = { os: "linux", isMobile: false, supportsTray: true, supportsGlobalShortcut: true, trayActive: false, globalShortcutUsable: true };
  setTransport(testTransport((cmd) => (cmd === "platform_info" ? info : null)));
  render(<StartPage />);
  const pre = await screen.findByText(/"os": "linux"/);
  expect(pre.id).toBe("platform-info");
  expect(JSON.parse(pre.textContent!)).toEqual(info);
});

it.each([
  [{ code: "io_error", message: "disk gone" }, '{"code":"io_error","message":"disk gone"}'],
  ["Command platform_info not allowed by ACL", "Command platform_info not allowed by ACL"],
])("prints the failure %j", async (error, text) => {
  setTransport(
    testTransport(() => {
      throw error;
    }),
  );
  render(<StartPage />);
  expect((await screen.findByRole("alert")).textContent).toBe(text);
  expect(document.getElementById("platform-info")).toBeNull();
});
