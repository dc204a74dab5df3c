#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/gtk_dialogs.hpp"
#include "main/os_files.hpp"
#include "main/pool.hpp"
#include "main/prepare.hpp"
#include "main/resources.hpp"
#include "main/router.hpp"
#include "main/shell.hpp"
#include "main/startup.hpp"
#include "main/table.hpp"
#include "text/utf8.hpp"
#include "updates/restart.hpp"

namespace {

using zarnu::main::Config;

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The configuration is built on a thread of its own with a large stack, as the shell's builder expects.
Config build_config_on_thread() {
  struct Job {
    std::optional<Config> config;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "config");
        try {
          j->config = zarnu::main::build_config();
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.config) stop("the application configuration failed during its creation");
  return std::move(*job.config);
}

// An installed update starts again once the event loop has ended and the single-instance claim is given up,
// so the new run comes up as the running instance.
class WindowRestart final : public zarnu::updates::Restart {
 public:
  WindowRestart(GApplication* app, std::filesystem::path program, std::vector<std::string> arguments)
      : app_(app), exec_(std::move(arguments)), program_(std::move(program)) {}

  std::string restart(const std::filesystem::path& installed) override {
    std::filesystem::path target = program_.empty() ? installed : program_;
    if (::access(target.c_str(), X_OK) != 0) return std::strerror(errno);
    {
      std::lock_guard lock(mutex_);
      pending_ = target;
    }
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          g_application_quit(G_APPLICATION(data));
          return G_SOURCE_REMOVE;
        },
        app_);
    // The process is replaced; if the exec fails the main thread reports it and the program ends.
    std::unique_lock lock(mutex_);
    for (;;) done_.wait(lock);
  }

  // Called on the main thread after the loop: execs when a restart was asked for, else returns.
  void carry_out() {
    std::optional<std::filesystem::path> target;
    {
      std::lock_guard lock(mutex_);
      target = pending_;
    }
    if (!target) return;
    if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
    std::string why = exec_.restart(*target);
    std::fprintf(stderr, "could not restart after the update: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }

 private:
  GApplication* app_;
  zarnu::updates::ExecRestart exec_;
  std::filesystem::path program_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<std::filesystem::path> pending_;
};

struct App {
  Config config;
  zarnu::commands::AppState state;
  zarnu::main::Pool pool;
  std::optional<zarnu::main::Router> router;
  std::vector<std::string> arguments;
  zarnu::main::Handover* handover = nullptr;
  bool automation = false;
  bool started = false;
  int status = 0;
};

void on_activate(GApplication* gapp, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->started) {
    // A second launch brings the window forward.
    if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(gapp))) gtk_window_present(window);
    return;
  }
  app->started = true;
  auto setup = zarnu::main::start_up(GTK_APPLICATION(gapp), app->config, app->state, *app->router, app->arguments,
                                     app->automation);
  if (!setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    app->status = 1;
    g_application_quit(gapp);
    return;
  }
  app->handover->start();
}

// Files a later launch handed over: each turned into a path, then opened in order off the main thread.
void on_open(GApplication* gapp, gpointer files, gint count, gchar*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The user just asked for the program: its window comes forward while the files open.
  if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(gapp))) gtk_window_present(window);
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    GFile* file = static_cast<GFile**>(files)[i];
    char* path = g_file_has_uri_scheme(file, "file") ? g_file_get_path(file) : nullptr;
    if (path == nullptr) {
      std::fprintf(stderr, "%s\n", zarnu::main::not_local_line);
      continue;
    }
    paths.push_back(zarnu::text::lossy_utf8(path));
    g_free(path);
  }
  app->handover->post(std::move(paths));
}

// In a later launch: hands this launch's files to the running one, or with none brings its window forward.
[[noreturn]] void hand_over(GApplication* gapp, const std::vector<std::string>& arguments) {
  std::vector<GFile*> files;
  // Resolved against this launch's working folder, not the running one's.
  for (const auto& a : zarnu::main::command_line_files(arguments))
    files.push_back(g_file_new_for_commandline_arg(a.c_str()));
  if (files.empty())
    g_application_activate(gapp);
  else
    g_application_open(gapp, files.data(), static_cast<gint>(files.size()), "");
  for (GFile* f : files) g_object_unref(f);
  if (GDBusConnection* bus = g_application_get_dbus_connection(gapp))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The window's preparation waits for the engine's memory limit; it is read while the toolkit starts.
  zarnu::main::read_budget_early();
  // Nothing here parses the command line for the toolkit: arguments that begin with "-" are not ours to refuse.
  auto* app = new App{};
  app->arguments.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == zarnu::main::automation_switch) app->automation = true;
  app->config = build_config_on_thread();
#ifdef ZARNU_UPDATE_TEST_OPTIONS
  // Only the update tests' own build of the window reaches a test server on this machine.
  std::string update_trust;
  std::vector<std::string> update_connect_to;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--update-trust")
      update_trust = std::filesystem::absolute(argv[++i]).string();
    else if (a == "--update-key")
      app->config.updater.pubkey = argv[++i];
    else if (a == "--update-connect-to")
      update_connect_to.emplace_back(argv[++i]);
  }
  for (const auto& c : update_connect_to)
    if (c.find(":443:127.0.0.1:") == std::string::npos) stop("--update-connect-to takes HOST:443:127.0.0.1:PORT");
#endif

  if (!gtk_init_check(nullptr, nullptr)) stop("error while starting Zarnu: the display cannot be opened");
  // One instance per user session; without a session bus every launch runs on its own.
  GtkApplication* gtk_app = gtk_application_new(app->config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  if (gtk_app == nullptr) stop("error while starting Zarnu: the application identifier is not valid");
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app), nullptr, &error)) {
    std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    stop("error while starting Zarnu: " + why);
  }
  if (g_application_get_is_remote(G_APPLICATION(gtk_app))) hand_over(G_APPLICATION(gtk_app), app->arguments);

  auto* dialogs = new zarnu::main::GtkDialogs(gtk_app);
  auto* restart =
      new WindowRestart(G_APPLICATION(gtk_app), zarnu::main::executable_path().value_or(""), app->arguments);
  zarnu::main::Context context{app->state, app->config, dialogs, restart};
#ifdef ZARNU_UPDATE_TEST_OPTIONS
  context.update_trust_file = update_trust;
  context.update_connect_to = update_connect_to;
#endif
  app->router.emplace(zarnu::main::command_table(), context, app->pool);
  app->handover = new zarnu::main::Handover(
      [state = &app->state](const std::string& path) { zarnu::main::open_from_os(path, *state); });
  g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), app);
  g_signal_connect(gtk_app, "open", G_CALLBACK(on_open), app);

  char* only_program[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(gtk_app), 1, only_program);
  restart->carry_out();
  std::fflush(nullptr);
  // Threads still at work may hold engine handles: leave without running destructors.
  std::_Exit(status != 0 ? status : app->status);
}
