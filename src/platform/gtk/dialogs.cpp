/*
 * Shows native file choosers and hands links to the desktop's opener. Both dialogs work
 * asynchronously: the chooser is shown, and its "response" handler later reads the choice, passes
 * it on and releases the boxed state and the chooser. open_dialog returns at once and answers
 * through its callback, while save_dialog blocks its caller on a future that the main loop
 * fulfils. open_url keeps no such state and reports its result directly.
 */
#include "platform/gtk/dialogs.hpp"

#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace korvane::platform::gtk {

// Must run on the main thread, because it calls GTK directly. A cancelled dialog still calls the
// answer, with an empty list.
void open_dialog(Host* host, const DialogOptions& options, DialogAnswer answer) {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                    GTK_WINDOW(host->window), action, nullptr, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
    if (options.default_path)
        gtk_file_chooser_set_current_folder(file_chooser, options.default_path->c_str());
    for (const auto& filter : options.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        // Extensions are given without the dot: "md" becomes the pattern "*.md".
        for (const auto& ext : filter.extensions)
            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(file_chooser, f);
    }
    // The handler is a plain C callback without captures, so the answer travels as its data
    // pointer. It lives on the heap because the response arrives after this function has returned.
    auto* boxed = new DialogAnswer(std::move(answer));
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* answer = static_cast<DialogAnswer*>(data);
            std::vector<std::string> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                // The caller owns both the list and the names in it: each name is copied and freed
                // before the list nodes go.
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* it = files; it; it = it->next) {
                    paths.emplace_back(static_cast<char*>(it->data));
                    g_free(it->data);
                }
                g_slist_free(files);
            }
            (*answer)(std::move(paths));
            delete answer;
            // GTK does not own a native chooser, so this drops the reference that
            // gtk_file_chooser_native_new gave; without it the chooser would leak.
            g_object_unref(dialog);
        }),
        boxed);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Call this from a thread other than the main one. On the main thread run_on_main would show the
// dialog at once, and the wait would then block the loop that has to deliver the response. A
// cancel is a success holding nullopt, not an error.
Result<std::optional<std::filesystem::path>> save_dialog(Host* host,
                                                         const cloud::SaveDialogRequest& request) {
    using Chosen = Result<std::optional<std::filesystem::path>>;
    auto answer = std::make_shared<std::promise<Chosen>>();
    auto chosen = answer->get_future();
    run_on_main([host, request, answer] {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(nullptr, host->window ? GTK_WINDOW(host->window) : nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* file_chooser = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        gtk_file_chooser_set_current_name(file_chooser, request.default_name.c_str());
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
        gtk_file_chooser_add_filter(file_chooser, filter);
        // The signal data is a raw pointer, so a heap copy of the shared pointer keeps the promise
        // alive until the response handler has set its value.
        auto* boxed = new std::shared_ptr<std::promise<Chosen>>(answer);
        g_signal_connect(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                auto* held = static_cast<std::shared_ptr<std::promise<Chosen>>*>(data);
                Chosen path = std::nullopt;
                if (response == GTK_RESPONSE_ACCEPT) {
                    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                    // An accepted location may have no local path, which gives null here. It
                    // becomes an error so that the caller does not take it for a cancel.
                    if (name != nullptr)
                        path = std::filesystem::path(name);
                    else
                        path = fail(ErrorKind::Io, "The chosen location is not a local file.");
                    g_free(name);
                }
                (*held)->set_value(std::move(path));
                delete held;
                g_object_unref(dialog);
            }),
            boxed);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    try {
        return chosen.get();
    } catch (const std::future_error&) {
        // The window closed before the dialog could be shown.
        return fail(ErrorKind::Io, "The save dialog could not be shown.");
    }
}

Status open_url(Host* host, const std::string& url) {
    GError* error = nullptr;
    GtkWindow* parent = host->window ? GTK_WINDOW(host->window) : nullptr;
    if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
        // The message belongs to the GError, so it is copied before the error is freed.
        std::string text = error ? error->message : "cannot open the link";
        if (error) g_error_free(error);
        return fail(ErrorKind::Io, text);
    }
    return {};
}

}  // namespace korvane::platform::gtk
