/*
 * Pins how a WebDAV address is normalised, accepted or refused, and how it appears in messages.
 * Normalising brings different spellings to one form and refuses nothing; the check is the step
 * that accepts an address or gives one sentence saying why not. The last test tells a rejected
 * certificate from other connection failures. The functions are called with plain strings or a
 * hand-built error, so no server is needed.
 */
#include "sync/providers/webdav/address.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

TEST(WebdavAddress, NormalizesToOneIdentity) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {
             // Shows most steps at once: blanks trimmed, scheme and host lower-cased, doubled and
             // trailing slashes removed, query dropped. The port and the case of the path stay,
             // since they can name a different place.
             Case{" HTTP://LocalHost:8080//dav//Notes/?allow_insecure_http=1 ",
                  "http://localhost:8080/dav/Notes"},
             Case{"127.0.0.1/dav", "https://127.0.0.1/dav"},
             Case{"https://10.0.0.2/a/b/", "https://10.0.0.2/a/b"},
             Case{"HTTPS://10.0.0.2//a/b", "https://10.0.0.2/a/b"},
             Case{"https://10.0.0.2/A", "https://10.0.0.2/A"},
             Case{"https://u:p@Host/x#frag", "https://host/x"},
             Case{"https://", "https://"},
         })
        EXPECT_EQ(normalize_webdav_url(c.in), c.out) << c.in;
}

TEST(WebdavAddress, RefusesUnsafeAddressesInOrder) {
    const std::string creds =
        "WebDAV URL must not contain username or password. Use the username and password fields "
        "instead.";
    const std::string plain =
        "Unencrypted HTTP is refused because it sends passwords in cleartext. Use HTTPS or a local "
        "loopback server (localhost/127.0.0.1), or append ?allow_insecure_http=true to opt in.";
    const std::string scheme = "The server address must start with http:// or https://";
    const std::string nameless =
        "The server address has no server name. Write it as https://server/folder.";
    const std::string space =
        "The server address has a space in it. Write a space in a folder name as %20.";
    const std::string character =
        "The server address holds a character that an address cannot carry (such as < > \" { } | "
        "or \\).";
    const std::string badhost = "The server name in the address is not valid.";
    const std::string port = "The port in the server address must be a number from 1 to 65535.";
    const std::string empty = "Enter the server address of the WebDAV folder.";
    struct Case {
        std::string address, refusal;  // empty: accepted
    };
    // Plain HTTP passes for localhost, full 127.x.x.x addresses and "::1" in its short or long
    // form; "127.1" does not count as one. Elsewhere it needs the opt-in in the query, where the
    // case of name and value is ignored, "yes" is not enough and a flag behind "#" is not seen.
    // "localhost:8080/dav" shows that a host with a port is not mistaken for a scheme.
    for (const Case& c : {
             Case{"http://localhost:8080/dav", ""},
             Case{"http://127.5.6.7/dav", ""},
             Case{"http://[::1]:8080/dav", ""},
             Case{"http://[0:0:0:0:0:0:0:1]/dav", ""},
             Case{"http://[::2]/dav", plain},
             Case{"http://10.0.0.2/dav", plain},
             Case{"http://127.1/dav", plain},
             Case{"http://192.168.1.5/dav?ALLOW_INSECURE_HTTP=TRUE", ""},
             Case{"http://192.168.1.5/dav?x=1&insecure=true", ""},
             Case{"http://192.168.1.5/dav?allow_insecure_http=yes", plain},
             Case{"http://192.168.1.5/dav#?allow_insecure_http=1", plain},
             Case{"ftp://host/dav", scheme},
             Case{"webdav://host/dav", scheme},
             Case{"https://", nameless},
             Case{"htp:/bad url", scheme},
             Case{"https:/host/dav", scheme},
             Case{"localhost:8080/dav", ""},
             Case{"https://host/my notes", space},
             Case{"https://host/a|b", character},
             Case{"https://bad_host!/dav", badhost},
             Case{"https://[::1/dav", badhost},
             Case{"https://host:80a/dav", port},
             Case{"https://host:/dav", port},
             Case{"https://host:70000/dav", port},
             Case{"  ", empty},
             Case{"https://[::1]:8443/dav", ""},
             Case{"http://u@192.168.1.5/dav", creds},
             Case{"https://u:p@host/dav", creds},
         }) {
        auto checked = check_webdav_address(c.address);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << c.address << ": " << checked.error().detail;
        } else {
            // Stops the test here, because an accepted address has no error for the comparison
            // below to read.
            ASSERT_FALSE(checked) << c.address;
            EXPECT_EQ(checked.error(), (CoreError{ErrorKind::Sync, c.refusal})) << c.address;
        }
    }
}

TEST(WebdavAddress, RedactsUserInfoAndQuery) {
    EXPECT_EQ(redact_url_credentials("https://u:p@h/x?y=1"),
              "https://[REDACTED]@host/x?[query redacted]");
    EXPECT_EQ(redact_url_credentials("https://h/x"), "https://h/x");
    // Text without a scheme comes back unchanged.
    EXPECT_EQ(redact_url_credentials("no scheme here"), "no scheme here");
    EXPECT_TRUE(url_has_credentials(" https://u@h/"));
    // An "@" in the path is part of a file name and not user information.
    EXPECT_FALSE(url_has_credentials("https://h/a@b"));
}

TEST(WebdavAddress, AnUntrustedCertificateGetsItsOwnSentence) {
    net::HttpError error;
    // The failure is an ordinary connect error in both halves of the test; only the certificate
    // flag differs, so the flag and not the transport's text decides the outcome.
    error.failure = {HttpFailure::Kind::Connect, 0, "https://h/dav",
                     "SSL peer certificate was not OK"};
    error.untrusted_certificate = true;
    CoreError e = webdav_tls_error_message("PROPFIND", "https://h/dav?k=v", error);
    // The message names the method and the address with "k=v" hidden, and leaves out the
    // transport's own wording. Its kind is Sync, whereas the same failure without the flag is
    // reported as Network.
    EXPECT_EQ(e, (CoreError{ErrorKind::Sync,
                            "PROPFIND https://h/dav?[query redacted] failed: the server's security "
                            "certificate was not accepted. The server's certificate is not trusted "
                            "by this computer. Use a server with a publicly trusted HTTPS "
                            "certificate."}));
    error.untrusted_certificate = false;
    EXPECT_EQ(webdav_tls_error_message("PROPFIND", "https://h/dav", error).kind,
              ErrorKind::Network);
}

}  // namespace
}  // namespace korvane::sync
