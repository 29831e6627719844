import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "./core";
import { installShell } from "./index";
import { testTransport, type TestTransport } from "./testTransport";

let host: TestTransport;
let uninstall: () => void;

beforeEach(() => {
  host = testTransport();
  setTransport(host);
  uninstall = installShell(window);
});

afterEach(() => {
  uninstall();
  setTransport(null);
  document.body.innerHTML = "";
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("external link clicks", () => {
  type Case = [string, string, string | null, MouseEventInit, boolean];
  const cases: Case[] = [
    ["https link in a new window", "https://example.com/a?b=1", "_blank", {}, true],
    ["mail link in a new window", "mailto:ana@example.com", "_blank", {}, true],
    ["tel link in a new window (upper-case scheme)", "TEL:+62123", "_blank", {}, true],
    ["http link with Ctrl", "http://example.com/", null, { ctrlKey: true }, true],
    ["http link with Shift", "http://example.com/", null, { shiftKey: true }, true],
    ["plain click on a same-window link", "https://example.com/", null, {}, false],
    ["file link in a new window", "file:///etc/passwd", "_blank", {}, false],
    ["javascript link in a new window", "javascript:void(0)", "_blank", {}, false],
    ["click with Alt", "https://example.com/", "_blank", { altKey: true }, false],
    ["click with Meta", "https://example.com/", "_blank", { metaKey: true }, false],
    ["middle button", "https://example.com/", "_blank", { button: 1 }, false],
  ];

  it.each(cases)("%s", async (_name, href, target, init, opens) => {
    document.body.innerHTML = `<a href="${href}"${target ? ` target="${target}"` : ""}><span>link</span></a>`;
    const inner = document.querySelector("span")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...init });
    // Keep jsdom from trying to navigate for the cases the page is left to handle.
    document.addEventListener("click", (e) => opens || e.preventDefault(), { once: true });
    inner.dispatchEvent(click);
    await flush();
    const opened = host.calls.filter((c) => c.cmd === "plugin:opener|open_url");
    if (opens) {
      expect(opened).toEqual([{ cmd: "plugin:opener|open_url", args: { url: new URL(href).href } }]);
      expect(click.defaultPrevented).toBe(true);
    } else {
      expect(opened).toEqual([]);
    }
  });

  it("leaves a click that the page already cancelled alone", async () => {
    document.body.innerHTML = `<a href="https://example.com/" target="_blank">x</a>`;
    const link = document.querySelector("a")!;
    link.addEventListener("click", (e) => e.preventDefault());
    link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    await flush();
    expect(host.calls).toEqual([]);
  });
});

describe("drag regions", () => {
  it.each([
    ["a single press on the region starts dragging", "#bar", 0, 1, ["plugin:window|start_dragging"]],
    ["the press of a double click toggles maximise", "#bar", 0, 2, ["plugin:window|internal_toggle_maximize"]],
    ["a press on a button inside the region is the button's", "#bar button", 0, 1, []],
    ["a press with another button does nothing", "#bar", 2, 1, []],
    ["a region switched off does nothing", "#off", 0, 1, []],
    ["a third press of a triple click does nothing", "#bar", 0, 3, []],
  ])("%s", async (_name, selector, button, detail, expected) => {
    document.body.innerHTML = `<header id="bar" data-korvane-drag-region><button>x</button></header><div id="off" data-korvane-drag-region="false"></div>`;
    document
      .querySelector(selector)!
      .dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button, detail }));
    await flush();
    expect(host.calls.map((c) => c.cmd)).toEqual(expected);
  });
});
