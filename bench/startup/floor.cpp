// The floor for the window's start-up: the least a WebKitGTK program does to paint one page. One window, one
// view and one static page served from memory by a custom scheme, with the engine set up the way the window
// sets it up (data folder, sandbox, cache model, no compositor, the same response headers). `--automation`
// lets WebKitWebDriver drive it, so it is timed exactly as the window is.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* scheme = "floor";
constexpr const char* page = R"HTML(<!doctype html>
<html lang="en">
  <head><meta charset="utf-8" /><title>Floor</title></head>
  <body><h1>Floor</h1><p>One static page.</p></body>
</html>
)HTML";
// The page holds no script, style or object, so this policy blocks nothing here; it only adds the
// work of parsing and applying it.
constexpr const char* policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                               "object-src 'none'; base-uri 'none'";

// Answers each request on the scheme with the same page, whatever path the address names.
void serve(WebKitURISchemeRequest* request, gpointer) {
  gssize size = static_cast<gssize>(std::strlen(page));
  // The stream reads straight from `page` without copying; with no destroy function nothing is
  // freed, which suits a string literal that outlives every request.
  GInputStream* stream = g_memory_input_stream_new_from_data(page, size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", policy);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  // The response takes ownership of `headers` here, so only the response and the stream are
  // released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Hands the driver the view already in the window instead of making a second one, so the page
// being timed is the one on screen.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// Destroying the window fires its "destroy" handler, which quits the main loop and lets the
// process end with the session.
void on_automation_closed(WebKitAutomationSession*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Borrowed pointers for the automation callback; the struct sits on the stack of `main` and stays
// valid because `gtk_main` runs inside that frame.
struct Views {
  GtkWidget* window;
  WebKitWebView* view;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* v = static_cast<Views*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Floor");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), v->view);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_closed), v->window);
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  // Unlike `gtk_init`, this returns false when no display opens, so the program can exit with 1.
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  std::string base = std::string(g_get_user_data_dir()) + "/zarnu-floor";
  std::string data = base + "/data";
  std::string cache = base + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The sandbox has to be chosen before the context starts a web process, hence before the view
  // exists.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The context and the automation flag can be set only at construction, so the view is built
  // through `g_object_new` with properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  Views views{window, view};
  // Connected before the main loop runs, so a session cannot start unheard.
  if (automation) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &views);

  // Loading is asynchronous: this call only queues the request, and `serve` answers it once
  // `gtk_main` is dispatching events.
  webkit_web_view_load_uri(view, "floor://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
