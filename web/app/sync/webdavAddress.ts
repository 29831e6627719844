// The interface's own check of a WebDAV server address before it is used; the core applies its
// stricter rules when it builds the provider.

export type WebdavAddressProblem = "INVALID_URL" | "USERINFO_FORBIDDEN" | "INSECURE_HTTP";

const loopbackHosts = new Set(["localhost", "127.0.0.1", "[::1]", "::1"]);

/** The first rule the address breaks, or null when it passes. */
export function webdavAddressProblem(address: string, allowInsecureHttp: boolean): WebdavAddressProblem | null {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return "INVALID_URL";
  }
  if (url.username !== "" || url.password !== "") return "USERINFO_FORBIDDEN";
  if (url.protocol === "http:" && !loopbackHosts.has(url.hostname) && !allowInsecureHttp) return "INSECURE_HTTP";
  return null;
}

/** The settings text of each problem. */
export const webdavProblemText: Record<WebdavAddressProblem, string> = {
  INVALID_URL: "settings.sync.invalidWebdavUrl",
  USERINFO_FORBIDDEN: "settings.sync.userinfoForbidden",
  INSECURE_HTTP: "settings.sync.insecureHttpWarning",
};

/** Whether the page offers the insecure-HTTP check box for this address. */
export function offersInsecureHttp(address: string): boolean {
  const text = address.trim();
  return text.startsWith("http://") && !["http://localhost", "http://127.0.0.1", "http://[::1]"].some((p) => text.startsWith(p));
}
