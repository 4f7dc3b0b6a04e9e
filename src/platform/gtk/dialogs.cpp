/*
 * Shows GTK native file choosers for saving and opening, and modal message dialogs, each without
 * blocking: the call returns at once and the answer comes later through the caller's done
 * callback. Each call heap-allocates a request that holds the completion callback and, for file
 * choosers, the chooser's own reference, and passes it as the "response" signal's data. The
 * file-chooser response handlers take that request back into a unique_ptr, read the chosen files,
 * destroy the dialog, drop the chooser reference and call done last. A message request is instead
 * freed through the connection's destroy notify, and its destructor reports false when no answer
 * came.
 */
#include "platform/gtk/dialogs.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"

namespace platform::gtk {
namespace {

// Allocated by run_save_dialog and deleted by on_save_response, which is its only owner once the
// dialog is shown.
struct SaveRequest {
  GtkFileChooserNative* chooser = nullptr;  // owned until the answer
  std::function<void(std::optional<SaveLocation>)> done;
};

// A local path where the file has one, else its URI.
SaveLocation location_of(GFile* file) {
  // g_file_get_path gives null for a file with no local path; the first field is false for a path
  // and true for a URI.
  if (GCharPtr path{g_file_get_path(file)}) return SaveLocation{false, path.get()};
  GCharPtr uri{g_file_get_uri(file)};
  return SaveLocation{true, uri ? uri.get() : ""};
}

std::optional<SaveLocation> chosen_location(GtkFileChooser* chooser) {
  // gtk_file_chooser_get_file returns a full reference, so it is adopted rather than ref'd;
  // nothing chosen gives null and so nullopt.
  GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  return location_of(file.get());
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the request allocated in run_save_dialog; it is deleted when this handler returns,
  // so the handler must run at most once per request.
  std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(data));
  std::optional<SaveLocation> location;
  // Every other response, such as cancel or closing the window, leaves the location empty, so done
  // gets nullopt.
  if (response == GTK_RESPONSE_ACCEPT) location = chosen_location(as_file_chooser(dialog));
  gtk_native_dialog_destroy(dialog);
  // The callback is moved out and called last, after the dialog is destroyed and the chooser
  // reference released, so it runs with none of this dialog's state left.
  auto done = std::move(request->done);
  // Drops the full reference from gtk_file_chooser_native_new, held in the request until the
  // answer.
  g_object_unref(request->chooser);
  done(std::move(location));
}

struct OpenRequest {
  GtkFileChooserNative* chooser = nullptr;  // owned until the answer
  std::function<void(std::optional<std::vector<SaveLocation>>)> done;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  std::optional<std::vector<SaveLocation>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<SaveLocation> locations;
    // The list holds a reference on each GFile; paths are copied out before g_slist_free_full
    // releases them all.
    GSList* files = gtk_file_chooser_get_files(as_file_chooser(dialog));
    for (GSList* item = files; item; item = item->next) locations.push_back(location_of(static_cast<GFile*>(item->data)));
    g_slist_free_full(files, g_object_unref);
    // An accepted dialog with no files gives nullopt, the same as a cancel.
    if (!locations.empty()) chosen = std::move(locations);
  }
  gtk_native_dialog_destroy(dialog);
  auto done = std::move(request->done);
  g_object_unref(request->chooser);
  done(std::move(chosen));
}

// Each filter becomes one GtkFileFilter with one glob per extension, the extensions being given
// without their dot: {"png", "jpg"} gives "*.png" and "*.jpg".
void add_filters(GtkFileChooser* files, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(files, file_filter);  // takes the floating reference
  }
}

// Lives as long as the dialog's response connection and is deleted by free_message_request when
// that connection ends, so a dialog destroyed unanswered still reports false.
struct MessageRequest {
  std::function<void(bool)> done;
  bool answered = false;
  ~MessageRequest() {
    if (!answered && done) done(false);
  }
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<MessageRequest*>(data);
  // Only the first response calls done.
  if (!request->answered) {
    request->answered = true;
    // Moving done out leaves the request with no callback, so its later destruction calls nothing.
    auto done = std::move(request->done);
    done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  }
  // Destroying the dialog ends its response connection, which deletes the request through
  // free_message_request.
  gtk_widget_destroy(as_widget(dialog));
}

void free_message_request(gpointer data, GClosure*) { delete static_cast<MessageRequest*>(data); }

// Info, and any value not listed, gives GTK_MESSAGE_INFO.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

// Ok, and any value not listed, gives GTK_BUTTONS_OK.
GtkButtonsType buttons_type(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel: return GTK_BUTTONS_OK_CANCEL;
    case MessageButtons::YesNo: return GTK_BUTTONS_YES_NO;
    case MessageButtons::Ok: break;
  }
  return GTK_BUTTONS_OK;
}

}  // namespace

void run_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec,
                     std::function<void(std::optional<SaveLocation>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      spec.title ? spec.title->c_str() : nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* files = as_file_chooser(chooser);
  // Asks before replacing a file that already exists, so done only gets an existing name the user
  // agreed to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (spec.folder) gtk_file_chooser_set_current_folder(files, spec.folder->c_str());
  if (spec.default_name) gtk_file_chooser_set_current_name(files, spec.default_name->c_str());
  add_filters(files, spec.filters);
  // connect_for_life passes no destroy notify, so on_save_response is the only place this request
  // is freed.
  auto* request = new SaveRequest{chooser, std::move(done)};
  connect_for_life(chooser, "response", &on_save_response, request);
  gtk_native_dialog_show(as_native_dialog(chooser));
}

void run_open_dialog(GtkWindow* parent, const OpenDialogSpec& spec,
                     std::function<void(std::optional<std::vector<SaveLocation>>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      spec.title ? spec.title->c_str() : nullptr, parent,
      spec.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* files = as_file_chooser(chooser);
  gtk_file_chooser_set_select_multiple(files, spec.multiple ? TRUE : FALSE);
  if (spec.folder) gtk_file_chooser_set_current_folder(files, spec.folder->c_str());
  // Filters apply only when choosing files, not folders.
  if (!spec.directory) add_filters(files, spec.filters);
  auto* request = new OpenRequest{chooser, std::move(done)};
  connect_for_life(chooser, "response", &on_open_response, request);
  gtk_native_dialog_show(as_native_dialog(chooser));
}

void run_message_dialog(GtkWindow* parent, const MessageDialogSpec& spec, std::function<void(bool)> done) {
  // The message goes through "%s" so any % in it is shown as text and never read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(spec.kind), buttons_type(spec.buttons), "%s",
                                             spec.message.c_str());
  if (spec.title) gtk_window_set_title(as_gtk_window(dialog), spec.title->c_str());
  auto* request = new MessageRequest{std::move(done)};
  // Unlike the file choosers, the request is freed by the destroy notify, which covers a dialog
  // that goes without a response.
  g_signal_connect_data(dialog, "response", reinterpret_cast<GCallback>(&on_message_response), request,
                        &free_message_request, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace platform::gtk
