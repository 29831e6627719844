/*
 * Drives the running page through a chain of checks and turns the outcome into the exit status. A
 * finished load starts a command call; a good reply starts a download; the saved file, once
 * checked, leads to a print request, and that request ends the test with 0. A failed check or the
 * overall timer quits with 1. Each step is started by the one before it, so a break in the chain
 * shows up as a failure or a timeout.
 */
#include "platform/gtk/self_test.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace korvane::platform::gtk {
namespace {

// Used both to make the file and to check it. It is pasted into a single-quoted script string, so
// it must hold no quote or backslash.
constexpr std::string_view kSelfTestFileText = "korvane self test download";

// The page offers a file the way the note export does; the host must save it.
void run_self_test_download(Host* host) {
    // The offered name has a folder part, while the later check compares just the last part,
    // self-test.txt.
    const std::string body =
        "const a = document.createElement('a');"
        "a.href = URL.createObjectURL(new Blob(['" +
        std::string(kSelfTestFileText) +
        "'], {type: 'text/plain'}));"
        "a.download = 'sub/self-test.txt';"
        "document.body.appendChild(a); a.click(); a.remove(); return true;";
    webkit_web_view_call_async_javascript_function(host->view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

// Asks for platform_info through the same message handler the page uses, then judges the reply as
// text.
void run_self_test_call(Host* host) {
    static constexpr const char* kBody =
        "return await window.webkit.messageHandlers.ipc.postMessage("
        "JSON.stringify({cmd: 'platform_info', args: {}}));";
    webkit_web_view_call_async_javascript_function(
        host->view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* host = static_cast<Host*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            std::string reply;
            if (value) {
                char* text = jsc_value_to_string(value);
                reply = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                // A script failure becomes the reply text, so it is printed below and fails the
                // check like a wrong answer.
                reply = error ? error->message : "no reply";
                if (error) g_error_free(error);
            }
            // Both pieces are searched for literally, so their order does not matter but their
            // spacing does: "ok": true with a space would fail.
            bool ok = reply.find(R"("ok":true)") != std::string::npos &&
                      reply.find(R"("os":"linux")") != std::string::npos;
            std::printf("self-test: %s\n", reply.c_str());
            // Flushed at once, so the line is out before the process goes on to quit.
            std::fflush(stdout);
            if (ok)
                run_self_test_download(host);
            else
                host->quit(1);
        },
        host);
}

}  // namespace

void finish_self_test_download(Host* host, const std::filesystem::path& saved) {
    std::ifstream in(saved, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty path or an unreadable file leaves the text empty and so fails here.
    const bool ok =
        !saved.empty() && saved.filename() == "self-test.txt" && text.str() == kSelfTestFileText;
    std::printf("self-test: download %s\n", ok ? "saved" : "not saved");
    std::fflush(stdout);
    std::error_code ec;
    // The whole folder holding the file is deleted, not just the file, and only after the text was
    // read. Errors go to `ec` and do not affect the result.
    if (!saved.empty()) std::filesystem::remove_all(saved.parent_path(), ec);
    if (!ok) {
        host->quit(1);
        return;
    }
    // The page's print request must reach the web view's print path (whose default handler
    // shows the print dialog); the self test takes the request without showing it.
    g_signal_connect(
        host->view, "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer data) -> gboolean {
            std::printf("self-test: print requested\n");
            std::fflush(stdout);
            static_cast<Host*>(data)->quit(0);
            return TRUE;
        }),
        host);
    // The handler above is connected first, so the request this script makes finds it in place.
    webkit_web_view_call_async_javascript_function(host->view, "window.print(); return true;", -1,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

void arm_self_test(Host& host) {
    g_signal_connect(host.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             run_self_test_call(static_cast<Host*>(data));
                     }),
                     &host);
    // The 90 s cover the whole chain, not just the first reply. The timer is not removed on
    // success, but Host::quit ignores a second call, so a late firing cannot change the exit
    // status.
    g_timeout_add_seconds(
        90,
        +[](gpointer data) -> gboolean {
            std::fprintf(stderr, "self-test: no reply from the page in time\n");
            static_cast<Host*>(data)->quit(1);
            return G_SOURCE_REMOVE;
        },
        &host);
}

}  // namespace korvane::platform::gtk
