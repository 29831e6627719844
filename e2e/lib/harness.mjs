// Shared set-up of the browser tests: the bridge address, its test-control endpoints, and a
// fresh headless Chromium per test file.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before } from "node:test";

const root = process.env.KORVANE_E2E_ROOT;
const pageUrl = process.env.KORVANE_E2E_URL;
if (!root || !pageUrl) throw new Error("run the browser tests through e2e/run");

// playwright-core is installed with the web project, not beside these tests.
const { chromium } = createRequire(join(root, "web", "package.json"))("playwright-core");

export const bridge = {
  pageUrl,
  origin: new URL(pageUrl).origin,
  token: new URL(pageUrl).searchParams.get("token"),

  async control(method, path, body) {
    const response = await fetch(`${this.origin}${path}`, {
      method,
      headers: { "x-korvane-token": this.token, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: HTTP ${response.status} ${await response.text()}`);
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  },

  /** The bridge's log of command calls, as [{cmd, args}]. */
  calls() {
    return this.control("GET", "/test/calls");
  },

  emit(event, payload = null) {
    return this.control("POST", "/test/emit", { event, payload });
  },
};

/** Starts Chromium with a fresh profile; returns {context, page, problems, close}. */
export async function openBrowser() {
  const profile = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", "chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // Console errors (a refused script or style under the policy shows up here) and page faults.
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  return {
    context,
    page,
    problems,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * One browser for the whole test file: opened before its first test (then `setup`, if given,
 * runs with it) and closed after its last. The record it answers is filled in by then with
 * {context, page, problems, close}.
 */
export function useBrowser(setup) {
  const browser = {};
  before(async () => {
    Object.assign(browser, await openBrowser());
    await setup?.(browser);
  });
  after(async () => {
    await browser.close?.();
  });
  return browser;
}

/** Polls `check` every 100 ms until it holds, failing with `what` after `timeout` ms. */
export async function waitFor(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * Counts, in the page, the core calls that have been answered, by command name: the bridge's call
 * log lists a call as it starts, this once its answer is back. Answers a function reading the
 * count for one command.
 */
export async function countAnsweredCalls(page) {
  await page.evaluate(() => {
    if (window.__korvaneAnswered) return;
    const answered = (window.__korvaneAnswered = {});
    const fetch = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const url = typeof input === "string" ? input : input.url;
      const name = /\/ipc\/([^/?]+)/.exec(new URL(url, location.href).pathname)?.[1];
      try {
        return await fetch(input, init);
      } finally {
        if (name) answered[decodeURIComponent(name)] = (answered[decodeURIComponent(name)] ?? 0) + 1;
      }
    };
  });
  return (cmd) => page.evaluate((name) => window.__korvaneAnswered[name] ?? 0, cmd);
}

/**
 * Resolves once `locator`'s box has stayed the same over three animation frames: layout that
 * follows a resize or a click has settled. Fails after `timeout` ms of movement.
 */
export async function settledBox(locator, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  let last = null;
  let same = 0;
  while (Date.now() < deadline) {
    await locator.page().evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const box = await locator.boundingBox();
    if (box && last && ["x", "y", "width", "height"].every((k) => Math.abs(box[k] - last[k]) < 0.5)) {
      if (++same >= 3) return box;
    } else same = 0;
    last = box;
  }
  throw new Error("timed out waiting for a box to stop moving");
}

/**
 * Loads the page on a fresh bridge and creates a vault called `name` from the first-run screen,
 * in a new folder under the test's work folder; answers that parent folder.
 */
export async function createVault(page, name) {
  await page.goto(bridge.pageUrl);
  await page.getByRole("heading", { name: "Where should your notes live?" }).waitFor({ timeout: 30_000 });
  return fillNewVault(page, name);
}

/**
 * On the first-run screen already shown: creates a vault called `name` in a new folder under the
 * test's work folder (named from `prefix`); answers that parent folder.
 */
export async function fillNewVault(page, name, prefix = "vaults-") {
  const parent = mkdtempSync(join(process.env.KORVANE_E2E_WORK ?? "/tmp", prefix));
  await page.getByRole("button", { name: /^(Change|Choose)…$/ }).first().click();
  const form = page.getByRole("form", { name: "Choose where to save" });
  await form.locator("input[name=location]").fill(parent);
  await form.locator("input[name=name]").fill(name);
  await form.getByRole("button", { name: "Create" }).click();
  return parent;
}

/**
 * Saves a screenshot named `name` (".png" added when missing) into KORVANE_E2E_SHOTS when it is
 * set, for a person to look at; does nothing otherwise.
 */
/**
 * A screenshot taken once the page has stopped changing: shots are taken one after another until
 * two in a row are the same (transitions, hover fades and late layout are over). Fails after
 * `timeout` ms of change.
 */
export async function steadyScreenshot(page, options = {}, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  let last = await page.screenshot(options);
  while (Date.now() < deadline) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    const next = await page.screenshot(options);
    if (next.equals(last)) return next;
    last = next;
  }
  throw new Error(`the page was still changing after ${timeout} ms`);
}

export async function shot(page, name) {
  const folder = process.env.KORVANE_E2E_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, name.endsWith(".png") ? name : `${name}.png`), await steadyScreenshot(page));
}

/**
 * The core commands this build does not offer yet, by name. The page may call them and log their
 * refusal; the refusal of any other command is a fault. Drop a name as its command lands (the
 * start test fails while a listed command is in fact offered).
 */
export const notBuiltCommands = Object.freeze([
  // cloud account
]);

const notAvailable = /Command ([a-z_]+) is not available in this build/;

/** The problems a test should fail on: all of them, less the refusals of the listed commands. */
export function unexpectedProblems(problems) {
  return problems.filter((problem) => !notBuiltCommands.includes(problem.match(notAvailable)?.[1]));
}
