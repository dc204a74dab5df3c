#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/router.hpp"
#include "main/shell.hpp"
#include "main/startup.hpp"
#include "main/table.hpp"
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

struct App {
  Config config;
  zarnu::commands::AppState state;
  zarnu::main::Pool pool;
  std::optional<zarnu::main::Router> router;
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
  auto setup = zarnu::main::start_up(GTK_APPLICATION(gapp), app->config, app->state, *app->router, app->automation);
  if (!setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    app->status = 1;
    g_application_quit(gapp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing here parses the command line for the toolkit: arguments that begin with "-" are not ours to refuse.
  auto* app = new App{};
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == zarnu::main::automation_switch) app->automation = true;
  // An installed update starts again with this run's arguments.
  auto* restart = new zarnu::updates::ExecRestart(std::vector<std::string>(argv, argv + argc));
  app->router.emplace(zarnu::main::command_table(), zarnu::main::Context{app->state, app->config, nullptr, restart},
                      app->pool);
  app->config = build_config_on_thread();

  if (!gtk_init_check(nullptr, nullptr)) stop("error while starting Zarnu: the display cannot be opened");
  // A driven window is always its own process, so parallel test runs never meet.
  auto flags = app->automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  GtkApplication* gtk_app = gtk_application_new(app->config.identifier.c_str(), flags);
  if (gtk_app == nullptr) stop("error while starting Zarnu: the application identifier is not valid");
  g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), app);

  char* only_program[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(gtk_app), 1, only_program);
  std::fflush(nullptr);
  // Threads still at work may hold engine handles: leave without running destructors.
  std::_Exit(status != 0 ? status : app->status);
}
