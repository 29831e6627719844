/*
 * Decides which downloads may go ahead and where their files land. route_page_download turns a
 * fitting navigation into a download; WebKit then announces it through the context's
 * "download-started", where address and view are checked before any handler is connected to it. An
 * accepted download next asks for its destination, which is the unattended folder at once or the
 * user's later answer to a save dialog. The handlers on the context and on its downloads share one
 * DownloadHooks, which the context owns.
 */
#include "platform/gtk/downloads.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "platform/downloads.hpp"

namespace korvane::platform {

namespace {

// Used by both route_page_download and on_download_started, so the two apply the same test to an
// address.
constexpr std::string_view kAppOrigin = "korvane://localhost";

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    char* file = response == GTK_RESPONSE_ACCEPT
                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                     : nullptr;
    // Null means the user cancelled or chose a place without a local path; either way the download
    // is cancelled, since it would otherwise stay waiting for a destination.
    if (file) {
        // The dialog has already asked before replacing a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, file);
        g_free(file);
    } else {
        webkit_download_cancel(download);
    }
    // Releases the reference taken when this handler was connected, which kept the download alive
    // while the dialog was open.
    g_object_unref(download);
    g_object_unref(dialog);
}

// Returning TRUE tells WebKit the signal is handled; otherwise it would choose a destination
// itself.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* hooks = static_cast<DownloadHooks*>(data);
    const std::string name = download_file_name(suggested ? suggested : "");
    if (!hooks->unattended_folder.empty()) {
        // An absolute right-hand side would replace the folder in this join, so the name has to be
        // a bare file name.
        const std::string path = (hooks->unattended_folder / name).string();
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, path.c_str());
        return TRUE;
    }
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Save file", hooks->parent ? hooks->parent() : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        gtk_file_chooser_set_current_folder(file_chooser, folder);
    gtk_file_chooser_set_current_name(file_chooser, name.c_str());
    // The download waits, without a destination, until the user has answered.
    g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;
}

// Cancelling also raises "failed", so a dismissed save dialog or a refused download is filtered
// out here and only real errors are logged.
void on_failed(WebKitDownload*, GError* error, gpointer) {
    if (error &&
        !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        spdlog::warn("download failed: {}", error->message);
}

// The path says where the file was meant to go and can be set even after a failed transfer, so the
// receiver has to look at the file itself.
void on_unattended_finished(WebKitDownload* download, gpointer data) {
    auto* hooks = static_cast<DownloadHooks*>(data);
    const char* destination = webkit_download_get_destination(download);
    if (hooks->unattended_done)
        hooks->unattended_done(destination ? std::filesystem::path(destination)
                                           : std::filesystem::path());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* hooks = static_cast<DownloadHooks*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    WebKitWebView* view = webkit_download_get_web_view(download);
    // The null tests come first because a download started without a web view has none to pass on.
    // shows_app_page is called unchecked and must be set, unlike parent and unattended_done.
    if (!uri || !view || !hooks->shows_app_page(view) || !is_page_made_download(uri, kAppOrigin)) {
        // The address itself may hold note text: only say that one was refused.
        spdlog::warn("download refused: not offered by the application's own page");
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), hooks);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), hooks);
    // "finished" also follows a failure; the self test then finds no file.
    if (!hooks->unattended_folder.empty())
        g_signal_connect(download, "finished", G_CALLBACK(on_unattended_finished), hooks);
}

}  // namespace

// Call once per context: a second call would replace the stored hooks and free the first set while
// its signal handler still points to it.
void install_download_handling(WebKitWebContext* context, DownloadHooks hooks) {
    // Owned by the context: freed with it.
    auto* owned = new DownloadHooks(std::move(hooks));
    g_object_set_data_full(G_OBJECT(context), "korvane-download-hooks", owned,
                           [](gpointer p) { delete static_cast<DownloadHooks*>(p); });
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), owned);
}

// True means the decision has been answered and the caller must not answer it again; false leaves
// it untouched for the caller.
bool route_page_download(WebKitPolicyDecision* decision, const char* uri, bool page_is_local) {
    if (!uri || !page_is_local || !is_page_made_download(uri, kAppOrigin)) return false;
    webkit_policy_decision_download(decision);
    return true;
}

}  // namespace korvane::platform
