/*
 * Tests the in-process cloud server that stands in for the real service, by sending it raw HTTP
 * requests. Most tests first trade a refresh token for an access token, then use that token with a
 * vault generation to reach manifests, blobs or members. Tokens and manifest tags are numbered in
 * order, so the expected values can be written out in full. Each test makes its own server, which
 * keeps that numbering predictable.
 */
#include <gtest/gtest.h>

#include "fakes/cloud_server.hpp"
#include "host/raw_http.hpp"

namespace korvane::testing {
namespace {

// Opens a new connection for each request and asks the server to close it afterwards. Extra
// headers must each end in CRLF, because the blank line that ends the head is added right after
// them. If no reply arrives, a default RawReply is returned, so the caller's own checks still run.
RawReply send(FakeCloud& cloud, const std::string& method, const std::string& path,
              const std::string& headers = "", const std::string& body = "") {
    RawConnection c(cloud.port());
    EXPECT_TRUE(c.ok());
    std::string req = method + " /api/v1/" + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "X-Korvane-Client: korvane/test (linux)\r\nConnection: close\r\n" +
                      headers;
    // PUT and POST state their length even when the body is empty, so the server can tell an empty
    // body from a missing one.
    if (!body.empty() || method == "PUT" || method == "POST")
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    EXPECT_TRUE(c.send(req));
    auto reply = c.read_reply();
    return reply ? *reply : RawReply{};
}

std::string refresh_body(const std::string& token) {
    return "{\"refresh\":\"" + token + "\"}";
}

TEST(FakeCloud, RefreshRotatesAndDetectsReuse) {
    FakeCloud cloud;
    cloud.add_refresh_token("r0");
    auto first = send(cloud, "POST", "auth/refresh", "Content-Type: application/json\r\n",
                      refresh_body("r0"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"access":"acc1","refresh":"ref1"})");
    // A refresh token works once. Sending r0 again looks like a stolen copy, so the server answers
    // with TOKEN_REVOKED and not with another pair.
    auto reused = send(cloud, "POST", "auth/refresh", "", refresh_body("r0"));
    EXPECT_EQ(reused.status, 401);
    EXPECT_NE(reused.body.find("TOKEN_REVOKED"), std::string::npos);
    // Reuse revoked the whole family, the rotated token included.
    EXPECT_EQ(send(cloud, "POST", "auth/refresh", "", refresh_body("ref1")).status, 401);

    FakeCloud lenient;
    // With detection off, replaying r0 does no harm to its successor: ref1 still refreshes. Under
    // the strict server the same sequence ended in 401.
    lenient.set_reuse_detection(false);
    lenient.add_refresh_token("r0");
    send(lenient, "POST", "auth/refresh", "", refresh_body("r0"));
    send(lenient, "POST", "auth/refresh", "", refresh_body("r0"));
    EXPECT_EQ(send(lenient, "POST", "auth/refresh", "", refresh_body("ref1")).status, 200);
}

TEST(FakeCloud, ManifestCompareAndSwapGenerationAndInjectedFailures) {
    FakeCloud cloud;
    cloud.add_refresh_token("r0");
    // The first refresh on a new server hands out acc1, which is why the headers below can name it
    // without reading the reply.
    send(cloud, "POST", "auth/refresh", "", refresh_body("r0"));
    const std::string auth = "Authorization: Bearer acc1\r\nX-Korvane-Token: acc1\r\n";
    const std::string gen = "X-Vault-Generation: 1\r\n";
    // The checks show in the statuses: without a token the answer is 401, with one but no manifest
    // stored it is 404, and a wrong generation gives 409 even though nothing stands in the way of
    // creating the manifest.
    EXPECT_EQ(send(cloud, "GET", "vault/manifest", gen).status, 401);
    EXPECT_EQ(send(cloud, "GET", "vault/manifest", auth + gen).status, 404);
    EXPECT_EQ(send(cloud, "PUT", "vault/manifest",
                   auth + "X-Vault-Generation: 2\r\nIf-None-Match: *\r\n", "m")
                  .status,
              409);
    // If-None-Match with a star means create only. The first write succeeds and gets the tag m1;
    // the same request again finds a manifest and fails with 412.
    auto created = send(cloud, "PUT", "vault/manifest", auth + gen + "If-None-Match: *\r\n", "one");
    EXPECT_EQ(created.status, 200);
    EXPECT_NE(created.head.find("\"m1\""), std::string::npos);
    EXPECT_EQ(
        send(cloud, "PUT", "vault/manifest", auth + gen + "If-None-Match: *\r\n", "two").status,
        412);
    EXPECT_EQ(
        send(cloud, "PUT", "vault/manifest", auth + gen + "If-Match: \"m0\"\r\n", "two").status,
        412);
    // Only the current tag m1 allows the replacement; the stale m0 above was refused, so a writer
    // cannot overwrite a version it has not seen.
    EXPECT_EQ(
        send(cloud, "PUT", "vault/manifest", auth + gen + "If-Match: \"m1\"\r\n", "two").status,
        200);
    EXPECT_EQ(cloud.manifest(), "two");

    // The injected failure is used up by one matching request: the next GET gets it and the one
    // after reads the manifest again. Body and header carry different delays, 3 and 9, so a test
    // can tell which one a client followed.
    cloud.fail_next({"GET", "vault/manifest", 429,
                     R"({"error":{"code":"RATE_LIMITED","message":"slow","retry_after":3}})", "9"});
    auto limited = send(cloud, "GET", "vault/manifest", auth + gen);
    EXPECT_EQ(limited.status, 429);
    EXPECT_NE(limited.head.find("Retry-After: 9"), std::string::npos);
    EXPECT_EQ(send(cloud, "GET", "vault/manifest", auth + gen).body, "two");
    // While rekeying is on, even a read with valid token and generation is answered with 423.
    cloud.set_rekeying(true);
    EXPECT_EQ(send(cloud, "GET", "vault/manifest", auth + gen).status, 423);
}

TEST(FakeCloud, BlobsPageExistAndDeleteUnderTheManifestTag) {
    FakeCloud cloud;
    cloud.add_refresh_token("r0");
    send(cloud, "POST", "auth/refresh", "", refresh_body("r0"));
    const std::string h =
        "Authorization: Bearer acc1\r\nX-Korvane-Token: acc1\r\nX-Vault-Generation: 1\r\n";
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    for (const auto& n : {a, b, c})
        EXPECT_EQ(send(cloud, "PUT", "vault/blobs/" + n, h, "x").status, 200);
    EXPECT_EQ(send(cloud, "PUT", "vault/blobs/NotHex", h, "x").status, 400);
    // Three blobs at two per page: the first page ends with b and gives it as the cursor, the
    // second continues after b with c, and a null cursor marks the end.
    cloud.set_page_size(2);
    auto page1 = send(cloud, "GET", "vault/blobs", h);
    EXPECT_NE(page1.body.find("\"next_cursor\":\"" + b + "\""), std::string::npos) << page1.body;
    auto page2 = send(cloud, "GET", "vault/blobs?cursor=" + b, h);
    EXPECT_NE(page2.body.find(c), std::string::npos);
    EXPECT_NE(page2.body.find("\"next_cursor\":null"), std::string::npos);
    // The reply lists only names the server lacks, so a, uploaded above, is left out.
    auto exists = send(cloud, "POST", "vault/blobs/exists", h,
                       "{\"names\":[\"" + a + "\",\"" + std::string(64, 'd') + "\"]}");
    EXPECT_EQ(exists.body, "{\"missing\":[\"" + std::string(64, 'd') + "\"]}");
    // The tag compared here belongs to the manifest, not to the blob. No manifest was written in
    // this test, so it is still m0: m5 is refused, m0 allows the delete, and the blob uploads have
    // not moved it.
    EXPECT_EQ(send(cloud, "DELETE", "vault/blobs/" + a, h + "If-Match: \"m5\"\r\n").status, 412);
    EXPECT_EQ(send(cloud, "DELETE", "vault/blobs/" + a, h + "If-Match: \"m0\"\r\n").status, 204);
    // After the delete, b and c hold one byte each. Two more bytes would make 4, above the quota
    // of 3.
    cloud.set_quota(3);
    EXPECT_EQ(send(cloud, "PUT", "vault/blobs/" + a, h, "xy").status, 413);
}

// A browser test seeds a member's accepted invitation; the owner then sees the member waiting.
TEST(FakeCloud, ControlLinesSeedAMemberWaitingForTheOwnersApproval) {
    FakeCloud cloud;
    FakeCloud::Account owner;
    owner.id = "usr_o";
    owner.email = "o@x.io";
    owner.vault_id = "vlt_o";
    cloud.put_account(owner);
    // A join line needs four words after the verb: owner's email, member's id, member's email and
    // public key. These lines have an unknown owner, a missing key, an unknown verb and one word
    // too many; each is refused, and the exact comparison below shows that they left no member
    // behind.
    for (const char* line : {"join nobody@x.io usr_m m@x.io abcd", "join o@x.io usr_m m@x.io",
                             "leave o@x.io usr_m m@x.io abcd", "join o@x.io a b c d"})
        EXPECT_FALSE(cloud.apply_control_line(line)) << line;
    EXPECT_TRUE(cloud.apply_control_line("join o@x.io usr_m m@x.io abcd"));

    // The token is tied to the owner's email, so the requests below see the vault as its owner
    // does.
    cloud.add_refresh_token("r0", "o@x.io");
    auto tokens = send(cloud, "POST", "auth/refresh", "", refresh_body("r0"));
    ASSERT_EQ(tokens.status, 200);
    const std::string h = "Authorization: Bearer acc1\r\nX-Korvane-Token: acc1\r\n";
    EXPECT_EQ(
        send(cloud, "GET", "vault/grants/pending", h).body,
        R"({"pending":[{"member_id":"usr_m","email":"m@x.io","public_key":"abcd","key_changed":false}]})");
    EXPECT_NE(send(cloud, "GET", "me", h).body.find(R"("pending_approvals_count":1)"),
              std::string::npos);
    // The pattern stops after the status, so fields that follow it in the member's entry do not
    // affect the test.
    EXPECT_NE(
        send(cloud, "GET", "vault/members", h)
            .body.find(R"({"user_id":"usr_m","email":"m@x.io","role":"member","status":"pending")"),
        std::string::npos);
}

}  // namespace
}  // namespace korvane::testing
