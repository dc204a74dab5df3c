/*
 * Shows the open, save and message dialogs with GTK, which must be used from the main thread. Each
 * method of GtkDialogs hands its whole work to on_main, so it may be called from any thread and
 * blocks until the user has answered. An empty optional means that the dialog was dismissed. The
 * file dialogs share the helpers for filters, starting folder and reading the choice.
 */
#include "main/gtk_dialogs.hpp"

#include <filesystem>
#include <functional>
#include <future>

#include "text/utf8.hpp"

namespace zarnu::main {

namespace {

// Runs `work` on the main thread and waits for it; on the main thread itself it runs at once.
template <typename T>
T on_main(std::function<T()> work) {
  // Waiting here for a job queued to this same thread would never end, so the work is called
  // directly.
  if (g_main_context_is_owner(g_main_context_default())) return work();
  // The job lives on this stack frame and is passed by address. That holds only because
  // result.get() below keeps the frame alive until the answer is set.
  struct Job {
    std::function<T()> work;
    std::promise<T> done;
  } job{std::move(work), {}};
  auto result = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->done.set_value(j->work());
        // Removes the source after one run; otherwise the dialog would be shown again and the
        // promise set twice.
        return G_SOURCE_REMOVE;
      },
      &job);
  return result.get();
}

void add_filters(GtkFileChooser* chooser, const std::vector<commands::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    // The chooser takes over the new filter's floating reference, so the filter is not released
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The starting folder and proposed name from the default path the pickers made: a folder ends in a separator.
void start_at(GtkFileChooser* chooser, const std::optional<std::string>& default_path, bool propose_name) {
  if (!default_path) return;
  std::filesystem::path path(*default_path);
  // "/data/out/" has the parent "/data/out" and no file name, so it sets only the folder;
  // "/data/out/report.csv" sets the same folder and can propose "report.csv".
  if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  // Open dialogs pass false, since GTK accepts a proposed name only in a chooser that saves.
  if (propose_name && path.has_filename()) {
    std::string name = text::lossy_utf8(path.filename().native());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  }
}

std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  // The list and the file references in it belong to this function, hence the full free at the
  // end.
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it != nullptr; it = it->next) {
    auto* file = G_FILE(it->data);
    // A chosen item that is no local file is handed on as its address; the pickers refuse it.
    char* path = g_file_get_path(file);
    char* text = path != nullptr ? path : g_file_get_uri(file);
    out.emplace_back(text);
    // Both the path and the address are newly allocated by GIO, and the text has been copied into
    // out by now.
    g_free(text);
  }
  g_slist_free_full(files, g_object_unref);
  return out;
}

// Null when the application has no active window; the dialog then opens without a parent.
GtkWindow* parent(GtkApplication* app) {
  return gtk_application_get_active_window(app);
}

}  // namespace

// GTK's patterns distinguish case, so each ASCII letter becomes a pair: "csv" gives
// "*.[cC][sS][vV]" and "7z" gives "*.7[zZ]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Glob characters in an extension are taken as themselves.
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
      pattern += c;
      continue;
    }
    // Upper and lower case ASCII letters differ only in bit 0x20: 'C' is 0x43 and 'c' is 0x63.
    char lower = static_cast<char>(c | 0x20);
    char upper = static_cast<char>(lower & ~0x20);
    pattern += '[';
    pattern += lower;
    pattern += upper;
    pattern += ']';
  }
  return pattern;
}

std::expected<std::optional<std::vector<std::string>>, std::string> GtkDialogs::open(const commands::OpenDialog& d) {
  return on_main<std::optional<std::vector<std::string>>>([&]() -> std::optional<std::vector<std::string>> {
    auto action = d.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(d.title.empty() ? nullptr : d.title.c_str(),
                                                               parent(app_), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    // Several items can be chosen only among files; a folder dialog gives one folder even if
    // multiple is set.
    gtk_file_chooser_set_select_multiple(chooser, d.multiple && !d.folder);
    if (!d.folder) add_filters(chooser, d.filters);
    start_at(chooser, d.default_path, false);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    std::optional<std::vector<std::string>> answer;
    // Read before the dialog is released below. Any other response leaves the answer empty.
    if (response == GTK_RESPONSE_ACCEPT) answer = chosen(chooser);
    g_object_unref(native);
    return answer;
  });
}

std::expected<std::optional<std::string>, std::string> GtkDialogs::save(const commands::SaveDialog& d) {
  return on_main<std::optional<std::string>>([&]() -> std::optional<std::string> {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        d.title.empty() ? nullptr : d.title.c_str(), parent(app_), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    // As save panels elsewhere do, an existing file gets the system's own replace question.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, d.filters);
    start_at(chooser, d.default_path, true);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    std::optional<std::string> answer;
    if (response == GTK_RESPONSE_ACCEPT) {
      auto files = chosen(chooser);
      // Keeps the answer empty when the dialog was accepted but gave no file.
      if (!files.empty()) answer = files.front();
    }
    g_object_unref(native);
    return answer;
  });
}

std::expected<std::optional<std::string>, std::string> GtkDialogs::message(const commands::MessageDialog& d) {
  return on_main<std::optional<std::string>>([&]() -> std::optional<std::string> {
    // The message is passed as an argument to "%s", so a percent sign in it is shown as it is and
    // not read as a format.
    GtkWidget* box = gtk_message_dialog_new(parent(app_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                            "%s", d.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), d.title.c_str());
    // Added last to first, so the first (the one that accepts) sits rightmost, as GTK places it.
    for (std::size_t i = d.buttons.size(); i-- > 0;)
      gtk_dialog_add_button(GTK_DIALOG(box), d.buttons[i].c_str(), static_cast<gint>(i));
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Each button's response is its index in d.buttons. Closing the box gives one of GTK's
    // negative responses, such as -4 for the window's close button, and counts as no answer.
    if (response < 0 || static_cast<std::size_t>(response) >= d.buttons.size()) return std::nullopt;
    return d.buttons[static_cast<std::size_t>(response)];
  });
}

}  // namespace zarnu::main
