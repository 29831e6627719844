// Services that a browser test starts for itself: a second bridge with a home of its own, a
// session bus with an unlocked keyring for the bridge's credentials, and an Apache WebDAV share
// on 127.0.0.1. Each start answers a handle whose stop() ends what it started.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

const root = process.env.KORVANE_E2E_ROOT;

/** Waits for `check` every 100 ms, failing with `what` after `timeout` ms. */
export async function until(check, what, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** A port that the system hands out now on 127.0.0.1. */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The XDG folders of a home under `dir`, as environment variables. */
export function homeEnv(dir) {
  for (const name of ["home", "config", "data", "state", "cache", "runtime"]) mkdirSync(join(dir, name), { recursive: true });
  chmodSync(join(dir, "runtime"), 0o700);
  return {
    HOME: join(dir, "home"), XDG_CONFIG_HOME: join(dir, "config"), XDG_DATA_HOME: join(dir, "data"),
    XDG_STATE_HOME: join(dir, "state"), XDG_CACHE_HOME: join(dir, "cache"), XDG_RUNTIME_DIR: join(dir, "runtime"),
  };
}

/** A session bus with an unlocked gnome-keyring on it; answers {env, stop}. */
export function startKeyring(env) {
  const out = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], { env, encoding: "utf8", timeout: 10_000 });
  const [address, pid] = out.trim().split("\n");
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], { env: busEnv, input: "korvane-test", stdio: ["pipe", "ignore", "ignore"], timeout: 10_000 });
  return {
    env: busEnv,
    // The keyring daemon leaves with its bus.
    stop: () => {
      try {
        process.kill(Number(pid), "SIGTERM");
      } catch {
        // already gone
      }
    },
  };
}

/**
 * The names of the entries the application keeps in the keyring on the session bus of `env`
 * (their `account` attribute, such as "cloud:refresh"), sorted; the secrets are not read.
 */
export function keyringEntries(env) {
  const gdbus = (...args) => execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", ...args], { env, encoding: "utf8", timeout: 10_000 });
  const found = gdbus("--object-path", "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems", "{'service': 'com.korvane.app.sync'}");
  const paths = [...found.matchAll(/objectpath '([^']+)'|'(\/org\/freedesktop\/secrets\/[^']+)'/g)].map((m) => m[1] ?? m[2]);
  const names = paths.map((path) => {
    const attributes = gdbus("--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item", "Attributes");
    return /'account': '([^']*)'/.exec(attributes)?.[1];
  });
  return names.filter((name) => name !== undefined).sort();
}

/** Starts the end-to-end bridge with `env`; answers {origin, token, pageUrl, stop}. */
export function startBridge(env) {
  const child = spawn(join(root, "build", "korvane-e2e"), ["--serve", "--port", "0"], { env, stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => (child.kill("SIGKILL"), reject(new Error("the bridge printed no address"))), 20_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/^serving ((http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+))\n/);
      if (!match) return;
      clearTimeout(timer);
      resolve({
        pageUrl: match[1],
        origin: match[2],
        token: match[3],
        stop: () => new Promise((done) => (child.exitCode !== null ? done() : (child.once("exit", () => done()), child.kill("SIGTERM")))),
      });
    });
    child.on("exit", (code) => (clearTimeout(timer), reject(new Error(`the bridge ended with ${code}`))));
  });
}

/**
 * An Apache WebDAV share at http://127.0.0.1:{port}/dav/ for `user` with `password`, everything
 * in a new folder under `base`; answers {url, folder, stop}. Run as root, Apache's workers are
 * nobody's and cannot enter the tests' private folders, so the share then lives under /tmp.
 */
export async function startDav(base, user, password) {
  mkdirSync(base, { recursive: true });
  const dir = mkdtempSync(join(process.getuid() === 0 ? "/tmp" : base, "korvane-dav-"));
  const htdocs = join(dir, "htdocs");
  const run = join(dir, "run");
  mkdirSync(join(htdocs, "dav"), { recursive: true });
  mkdirSync(run, { recursive: true });
  chmodSync(dir, 0o755);
  let userLines = "";
  if (process.getuid() === 0) {
    // Apache's workers run as nobody when the tests run as root: they must reach the share.
    userLines = "User nobody\nGroup nogroup";
    const uid = Number(execFileSync("id", ["-u", "nobody"], { encoding: "utf8" }));
    const gid = Number(execFileSync("id", ["-g", "nobody"], { encoding: "utf8" }));
    for (const path of [htdocs, join(htdocs, "dav"), run]) chownSync(path, uid, gid);
  }
  execFileSync("htpasswd", ["-bc", join(dir, "htpasswd"), user, password], { stdio: "ignore", timeout: 10_000 });
  const port = await freePort();
  const modules = ["mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dir", "dav", "dav_fs"];
  const conf = [
    `ServerRoot "${dir}"`,
    "ServerName 127.0.0.1",
    `DefaultRuntimeDir "${run}"`,
    `PidFile "${run}/httpd.pid"`,
    `Mutex file:${run} default`,
    `ErrorLog "${dir}/error.log"`,
    "LogLevel warn",
    userLines,
    ...modules.map((m) => `LoadModule ${m}_module /usr/lib/apache2/modules/mod_${m}.so`),
    "StartServers 1",
    "ServerLimit 2",
    "ThreadsPerChild 16",
    "MaxRequestWorkers 32",
    `DAVLockDB "${run}/davlock"`,
    `DocumentRoot "${htdocs}"`,
    `<Directory "${htdocs}">`,
    "  Dav On",
    "  AuthType Basic",
    '  AuthName "Korvane browser tests"',
    `  AuthUserFile "${dir}/htpasswd"`,
    "  Require valid-user",
    "  AllowOverride None",
    "  Options None",
    "</Directory>",
    `Listen 127.0.0.1:${port}`,
  ].join("\n");
  writeFileSync(join(dir, "httpd.conf"), `${conf}\n`);
  execFileSync("/usr/sbin/apache2", ["-f", join(dir, "httpd.conf"), "-k", "start"], { stdio: "ignore", timeout: 20_000 });
  const pidFile = join(run, "httpd.pid");
  await until(() => existsSync(pidFile), "Apache's pid file");
  return {
    url: `http://127.0.0.1:${port}/dav/`,
    folder: join(htdocs, "dav"),
    async stop() {
      await stopApache();
      rmSync(dir, { recursive: true, force: true });
    },
  };

  async function stopApache() {
    if (!existsSync(pidFile)) return;
    const pid = Number(readFileSync(pidFile, "utf8"));
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      return;
    }
    await until(() => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    }, "Apache to stop", 15_000);
  }
}

/**
 * Starts a stand-in service of the test build (build/tests/korvane_fake_{name}) with `args`: it
 * prints its addresses on its first line and serves until its standard input closes. Answers
 * {line, control, query, stop}: `control(line)` writes one test control line and resolves once the
 * stand-in took it (rejects when it refused the line or did not answer within 10 seconds);
 * `query(line)` resolves with the stand-in's one-line answer, parsed as JSON.
 */
function startFake(name, args) {
  const child = spawn(join(root, "build", "tests", `korvane_fake_${name}`), args, { stdio: ["pipe", "pipe", "inherit"] });
  const stop = () =>
    new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      const kill = setTimeout(() => child.kill("SIGKILL"), 5_000);
      child.once("exit", () => (clearTimeout(kill), done()));
      child.stdin.end();
    });
  // The stand-in answers its control lines in order, one line each.
  const waiting = [];
  const ask = (line) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the fake ${name} did not answer ${JSON.stringify(line)}`)), 10_000);
      waiting.push((answer) => (clearTimeout(timer), resolve(answer)));
      child.stdin.write(`${line}\n`);
    });
  const control = async (line) => {
    const answer = await ask(line);
    if (answer !== "ok") throw new Error(`the fake ${name} answered ${JSON.stringify(answer)} to ${JSON.stringify(line)}`);
  };
  const query = async (line) => JSON.parse(await ask(line));
  return new Promise((resolve, reject) => {
    let out = "";
    let started = false;
    const timer = setTimeout(() => (child.kill("SIGKILL"), reject(new Error(`the fake ${name} printed no address`))), 20_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      let end;
      while ((end = out.indexOf("\n")) >= 0) {
        const line = out.slice(0, end).trim();
        out = out.slice(end + 1);
        if (started) {
          waiting.shift()?.(line);
          continue;
        }
        started = true;
        clearTimeout(timer);
        resolve({ line, control, query, stop });
      }
    });
    child.on("exit", (code) => (clearTimeout(timer), reject(new Error(`the fake ${name} ended with ${code}`))));
  });
}

/**
 * The stand-in Korvane Cloud (`korvane_fake_cloud`) on 127.0.0.1 with `args`; answers
 * {url, control, stop} with its base address, which a bridge takes as KORVANE_CLOUD_URL.
 */
export async function startFakeCloud(args = []) {
  const { line, control, query, stop } = await startFake("cloud", args);
  if (!/^http:\/\/127\.0\.0\.1:\d+\/api\/v1$/.test(line)) {
    await stop();
    throw new Error(`the fake cloud printed ${line}`);
  }
  return { url: line, control, query, stop };
}

/**
 * The stand-in Google Drive and its OAuth endpoints for `email`, accepting `refreshToken` too;
 * answers {base, env (the bridge's settings pointing at it), stop}.
 */
export async function startFakeGoogleDrive(email, refreshToken) {
  const { line: base, stop } = await startFake("gdrive", [`--email=${email}`, `--refresh-token=${refreshToken}`]);
  const env = {
    KORVANE_GOOGLE_CLIENT_ID: "test-client.apps.example",
    KORVANE_GOOGLE_CLIENT_SECRET: "test-secret",
    ...Object.fromEntries(["AUTH", "TOKEN", "API", "UPLOAD", "USERINFO"].map((name) => [`KORVANE_GOOGLE_${name}_URL`, base])),
  };
  return { base, env, stop };
}

/**
 * The stand-in Dropbox for `email` with the app key `appKey`, accepting `refreshToken` too;
 * answers {api, content, env (the bridge's settings pointing at it), stop}.
 */
export async function startFakeDropbox(appKey, email, refreshToken) {
  const { line, stop } = await startFake("dropbox", [`--app-key=${appKey}`, `--email=${email}`, `--refresh-token=${refreshToken}`]);
  const [api, content, auth] = line.split(" ");
  const env = { KORVANE_DROPBOX_APP_KEY: appKey, KORVANE_DROPBOX_API_URL: api, KORVANE_DROPBOX_CONTENT_URL: content, KORVANE_DROPBOX_AUTH_URL: auth };
  return { api, content, env, stop };
}
