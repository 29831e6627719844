// @vitest-environment node
import { describe, expect, it } from "vitest";
import { offersInsecureHttp, webdavAddressProblem } from "./webdavAddress";

describe("the WebDAV address rule", () => {
  it.each([
    ["https://dav.example.org/remote.php/dav/files/alice", false, null],
    ["  https://dav.example.org/  ", false, null],
    ["dav.example.org/files", false, "INVALID_URL"],
    ["", false, "INVALID_URL"],
    ["https://alice:secret@dav.example.org/", true, "USERINFO_FORBIDDEN"],
    ["https://alice@dav.example.org/", false, "USERINFO_FORBIDDEN"],
    ["http://alice:secret@192.168.1.20/dav", false, "USERINFO_FORBIDDEN"],
    ["http://192.168.1.20/dav", false, "INSECURE_HTTP"],
    ["http://nas.local:8080/dav", false, "INSECURE_HTTP"],
    ["http://192.168.1.20/dav", true, null],
    ["http://localhost:8080/dav", false, null],
    ["http://127.0.0.1:8123/dav", false, null],
    ["http://[::1]:8123/dav", false, null],
    ["HTTP://LOCALHOST:81/", false, null],
  ])("%s (insecure allowed: %s) → %s", (address, allowInsecure, problem) => {
    expect(webdavAddressProblem(address, allowInsecure)).toBe(problem);
  });

  it.each([
    ["http://192.168.1.20/dav", true],
    [" http://nas.local/", true],
    ["http://localhost:8080/", false],
    ["http://127.0.0.1/", false],
    ["http://[::1]/", false],
    ["https://dav.example.org/", false],
  ])("offers the insecure-HTTP switch for %s: %s", (address, offered) => {
    expect(offersInsecureHttp(address)).toBe(offered);
  });
});
