import { describe, expect, it, vi } from "vitest";
import { translate, type Language } from "../i18n/translate";
import { AppError, errorText } from "./appError";

// The failures sync meets, as the core replies with them (code and message, after the core has
// put them in plain words), for each provider: what the user reads for each must be a sentence
// of the interface language, free of the client's, the server's and the parser's raw texts, with
// no address beyond the one typed, and naming the place the failure is about.

const typed = "https://dav.example.com/notes";
const replies: [string, string, string][] = [
  // localFolder
  ["io_error", "The sync location's manifest stays locked by laptop-2; try again later", "local"],
  ["io_error", "The sync location's manifest stays locked; try again later", "local"],
  ["io_error", "The sync folder is read-only, so nothing can be written there. Choose a folder this account may write to.", "local"],
  ["io_error", "The drive of the sync folder is full. Free up space there, then sync again.", "local"],
  ["io_error", "The sync location is a file, not a folder. Choose a folder in Settings → Sync.", "local"],
  ["io_error", "The vault folder is read-only, so synced notes cannot be written there.", "local"],
  ["io_error", "The drive of the vault is full. Free up space there, then sync again.", "local"],
  ["io_error", "Korvane may not write to the sync folder or the vault.", "local"],
  ["io_error", "A file stands where the sync location needs a folder.", "local"],
  ["precondition_failed", "Another device wrote to the sync folder at the same time. Sync again to pick up its changes.", "local"],
  ["sync_error", "The list of synced notes at the sync folder is damaged and cannot be read.", "local"],
  ["too_large", "Syncing would bring the vault to 100001 notes; at most 50000 notes can be synced", "local"],
  ["too_large", "Vault has too many notes to sync", "local"],
  ["mass_delete_blocked", "12 of 20 notes would be deleted", "local"],
  ["remote_mass_delete_blocked", "12 of 20 notes", "local"],
  ["no_vault", "No vault is currently open", "local"],
  // webdav
  ["not_found", "That folder was not found on the server. Check the address and the folder name.", "webdav"],
  ["auth_required", "The username or app password was not accepted by the WebDAV server. Check them in Settings → Sync.", "webdav"],
  ["sync_error", "A folder on the WebDAV server is locked by another device or program. Sync will try again shortly.", "webdav"],
  ["sync_error", "This account may not use that folder on the WebDAV server.", "webdav"],
  ["sync_error", "The address does not point to a WebDAV folder. Check the address.", "webdav"],
  ["sync_error", "A folder above the sync folder does not exist on the WebDAV server.", "webdav"],
  ["sync_error", "An error was reported by the WebDAV server. Sync will try again shortly.", "webdav"],
  ["sync_error", "The request was refused by the WebDAV server.", "webdav"],
  ["quota_exceeded", "The WebDAV server is out of space. Free up space there, then sync again.", "webdav"],
  ["rate_limited", "Too many requests were sent to the WebDAV server. Sync will try again shortly.", "webdav"],
  ["network_error", "No answer came from the WebDAV server in time. Check the connection; sync will try again.", "webdav"],
  ["network_error", "Korvane could not connect to the WebDAV server. Check the address and the internet connection.", "webdav"],
  ["sync_error", "The connection to the WebDAV server broke off during a transfer. Sync will try again.", "webdav"],
  ["sync_error", "An answer from the WebDAV server was too large or could not be read.", "webdav"],
  ["network_error", "The server name in the address could not be found. Check the address.", "webdav"],
  ["sync_error", "The server's security certificate was not accepted. The server's certificate is not trusted by this computer. Use a server with a publicly trusted HTTPS certificate.", "webdav"],
  ["precondition_failed", "Another device wrote to the WebDAV server at the same time. Sync again to pick up its changes.", "webdav"],
  ["sync_error", "The list of synced notes at the WebDAV server is damaged and cannot be read.", "webdav"],
  ["sync_error", `No stored password for ${typed}. Add an app password in Settings → Sync.`, "webdav"],
  ["sync_error", "The server address must start with http:// or https://", "webdav"],
  ["validation", "The server address must start with http:// or https://", "webdav"],
  ["validation", "Put the username and password in their own fields, not in the address.", "webdav"],
  ["sync_error", "WebDAV URL must not contain username or password. Use the username and password fields instead.", "webdav"],
  ["sync_error", "Unencrypted HTTP is refused because it sends passwords in cleartext. Use HTTPS or a local loopback server (localhost/127.0.0.1), or append ?allow_insecure_http=true to opt in.", "webdav"],
  ["validation", "The server address has a space in it. Write a space in a folder name as %20.", "webdav"],
  ["validation", "The server address has no server name. Write it as https://server/folder.", "webdav"],
  ["validation", "The server name in the address is not valid.", "webdav"],
  ["validation", "The port in the server address must be a number from 1 to 65535.", "webdav"],
  ["validation", "Enter the server address of the WebDAV folder.", "webdav"],
  ["validation", "Only a WebDAV account takes a typed password", "webdav"],
  // googleDrive, dropbox, korvaneCloud
  ...(["Google Drive", "Dropbox", "Korvane Cloud"] as const).flatMap((where): [string, string, string][] => [
    ["network_error", `No answer came from ${where} in time. Check the connection; sync will try again.`, where],
    ["network_error", `Korvane could not connect to ${where}. Check the address and the internet connection.`, where],
    ["sync_error", `The connection to ${where} broke off during a transfer. Sync will try again.`, where],
    ["sync_error", `An answer from ${where} could not be read. Sync will try again.`, where],
    ["sync_error", `An error was reported by ${where}. Sync will try again shortly.`, where],
    ["sync_error", `The request was refused by ${where}.`, where],
    ["rate_limited", `Too many requests were sent to ${where}. Sync will try again shortly.`, where],
    ["precondition_failed", `Another device wrote to ${where} at the same time. Sync again to pick up its changes.`, where],
    ["sync_error", `Syncing with ${where} failed. Sync will try again.`, where],
  ]),
];

const raw = [
  /line \d+ column \d+/i,
  /utf-8 sequence/i,
  /recursion limit/i,
  /EOF while/i,
  /Timeout was reached|Operation too slow|Transferred a partial file|for url \(/i,
  /\b(PROPFIND|MKCOL|PUT|GET|DELETE)\b/,
  /returned \d{3}|\b\d{3} (Unauthorized|Locked|Forbidden|Not Found)\b/,
  /\bcurl\b|\bHTTP status\b/i,
];
const places: Record<Language, RegExp> = {
  en: /sync folder|sync location|this device|address|https:\/\/|WebDAV|Google Drive|Dropbox|Korvane Cloud|vault|server|folder|drive/i,
  id: /folder sinkronisasi|lokasi sinkronisasi|perangkat ini|alamat|https:\/\/|WebDAV|Google Drive|Dropbox|Korvane Cloud|brankas|server|folder|drive/i,
};
// Words that give an English sentence away inside the Indonesian interface.
const english = /\b(the|was|could|not|with|failed|error|would|please|check|sync|again)\b/i;
const urls = (text: string) => text.match(/[a-z]+:\/\/\S*/gi) ?? [];

describe("the failures sync meets, as shown", () => {
  it.each(replies.flatMap(([code, message, provider]) => (["en", "id"] as const).map((lang) => [lang, provider, code, message] as const)))(
    "%s, %s: %s %s",
    (lang, _provider, code, message) => {
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      const shown = errorText(new AppError(code, message), (key) => translate(key, undefined, lang), lang);
      expect(shown).toMatch(/[.!?…]$/);
      for (const pattern of raw) expect(shown).not.toMatch(pattern);
      expect(shown).toMatch(places[lang]);
      for (const url of urls(shown)) expect(url.replace(/[.,;]$/, "").length).toBeLessThanOrEqual(typed.length);
      if (lang === "id") expect(shown.replace(/https?:\/\/\S+|allow_insecure_http=true|Korvane Cloud|Google Drive|Dropbox|WebDAV/g, "")).not.toMatch(english);
    },
  );

  it("keeps the code's own text as the title and adds the core's sentence", () => {
    const locked = new AppError("io_error", "The sync location's manifest stays locked by laptop-2; try again later");
    expect(errorText(locked, (key) => translate(key, undefined, "en"), "en")).toBe(
      "A disk read or write error occurred. The sync location's manifest stays locked by laptop-2; try again later.",
    );
    expect(errorText(locked, (key) => translate(key, undefined, "id"), "id")).toBe(
      "Terjadi kesalahan saat membaca atau menulis ke disk. Daftar catatan di lokasi sinkronisasi masih dikunci oleh laptop-2; coba lagi nanti.",
    );
  });

  it.each([
    ["network_error", "feedback request failed: timeout", "Could not reach the server. Check your connection."],
    ["sync_error", "PROPFIND https://dav.example.com/notes/Korvane/x returned 423 Locked", "Sync error occurred."],
    ["io_error", "Permission denied (os error 13)", "A disk read or write error occurred."],
    ["sync_error", "EOF while parsing a string at line 8 column 24", "Sync error occurred."],
  ])("spares the user a raw %s text that reaches it: %s", (code, message, shown) => {
    expect(errorText(new AppError(code, message), (key) => translate(key, undefined, "en"), "en")).toBe(shown);
  });

  it("leaves an English sentence it does not know out of the Indonesian text, and keeps it in English", () => {
    const unknown = new AppError("io_error", "Something the list has never seen happened");
    expect(errorText(unknown, (key) => translate(key, undefined, "id"), "id")).toBe("Terjadi kesalahan saat membaca atau menulis ke disk.");
    expect(errorText(unknown, (key) => translate(key, undefined, "en"), "en")).toBe(
      "A disk read or write error occurred. Something the list has never seen happened",
    );
  });
});
