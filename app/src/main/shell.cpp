/*
 * Opens the main WebKitGTK window and connects its page to the command router. One Window record
 * is handed to the signal callbacks and the scheme handler, which share its pointers and crash
 * count. A page call runs from the injected script through on_call to Router::handle; its answer
 * returns through WebReply, which moves it to the main thread and settles the page's Promise.
 * Assets are served from memory by serve, while on_decide_policy holds navigation to the entry
 * page. Scheme, channel and script must be registered before the page is loaded.
 */
#include "main/shell.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "main/assets.hpp"

namespace zarnu::main {

namespace {

// The page-side entry point of the command layer: one command name and one JSON object in, a Promise of one
// JSON value or one error text out. Values travel as JSON text so that nothing is converted on the way.
constexpr const char* bridge_script = R"JS(
(() => {
  const channel = window.webkit.messageHandlers.zarnu;
  // Half of a surrogate pair is not text the back end can read: it travels as U+FFFD. JSON.stringify writes
  // a lone one as an escape (and a whole pair as itself), so every surrogate escape it wrote is a lone one.
  const wellFormed = (s) => (typeof s.toWellFormed === "function" ? s.toWellFormed() : s);
  const loneEscape = /(?<!\\)((?:\\\\)*)\\u[dD][89a-fA-F][0-9a-fA-F]{2}/g;
  const payload = (args) => (JSON.stringify(args === undefined ? {} : args) ?? "{}").replace(loneEscape, "$1\\ufffd");
  const invoke = (name, args) =>
    channel.postMessage({ name: wellFormed(String(name)), payload: payload(args) }).then(
      (text) => JSON.parse(text),
      (error) => { throw error instanceof Error ? error.message : String(error); });
  Object.defineProperty(window, "__zarnu", { value: Object.freeze({ invoke }), enumerable: false });
})();
)JS";

// State behind the callbacks. The config and router are borrowed, so both must outlive it. The
// window and view pointers are null until created and again once the window is destroyed, so a
// late callback has to test them.
struct Window {
  const Config* config = nullptr;
  Router* router = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string csp;
  // The one page a navigation may go to: the interface's entry page.
  std::string entry_path;
  // When the web process last ended, and how many times in a row it did so soon after the one before.
  gint64 last_crash = 0;
  int crashes = 0;
};

// The engine takes error texts as C strings: a NUL would cut the sentence short.
std::string without_nul(std::string text) {
  // Each NUL becomes the three bytes of U+FFFD, so "a", NUL, "b" grows from 3 bytes to 5; the
  // reserve is a starting size, not a bound.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

// Answers an interface call on the main thread, whichever thread the router's answer came from.
class WebReply final : public Reply {
 public:
  // Takes its own references on the reply and the script context, because the answer may come long
  // after on_call has returned.
  WebReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A call released unanswered, such as a job the pool dropped for want of a thread, still fails
  // its Promise instead of leaving it pending. The base destructor would be too late, as deliver
  // is out of reach there.
  ~WebReply() override {
    if (!answered()) fail("Something went wrong. Try again.");
  }

 protected:
  // Runs at most once, as Reply::answer lets a single answer through. Both references move into
  // Pending and the members are cleared, so each has one owner. From a worker the send is queued
  // on the default main context; on the thread that owns that context it runs at once.
  void deliver(bool ok, std::string text) override {
    auto* pending = new Pending{reply_, context_, ok, std::move(text)};
    reply_ = nullptr;
    context_ = nullptr;
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &Pending::send, pending, &Pending::drop);
  }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool ok;
    std::string text;

    static gboolean send(gpointer data) {
      auto* p = static_cast<Pending*>(data);
      if (p->ok) {
        JSCValue* value = jsc_value_new_string(p->context, p->text.c_str());
        webkit_script_message_reply_return_value(p->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(p->reply, without_nul(std::move(p->text)).c_str());
      }
      return G_SOURCE_REMOVE;
    }
    // GLib calls this when it is done with send, whether that ran directly or from the queue, so
    // cleanup belongs here.
    static void drop(gpointer data) {
      auto* p = static_cast<Pending*>(data);
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    }
  };

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// A missing property, or one that is not a string, gives an empty string. For a task command an
// empty payload then fails to parse as JSON and is refused as unreadable arguments.
std::string text_property(JSCValue* object, const char* name) {
  std::string out;
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (v != nullptr && jsc_value_is_string(v)) {
    // Read with its length: a name is matched byte for byte, and a NUL inside must not cut it short.
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.assign(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// Receives what window.__zarnu.invoke posts. The origin comes from the address the view shows, not
// from the message, so a page cannot state its own. TRUE tells WebKit the reply is taken care of,
// even if a worker answers later.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Only the program's own pages may call commands.
  if (!on_asset_origin(webkit_web_view_get_uri(w->view), w->config->development) || !jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "Commands are available only to Zarnu's own pages.");
    return TRUE;
  }
  Call call{text_property(message, "name"), text_property(message, "payload"),
            std::make_shared<WebReply>(reply, jsc_value_get_context(message))};
  std::string name = call.name;
  if (!w->router->handle(call)) call.reply->fail(not_found(name));  // NULs are replaced on the way out
  return TRUE;
}

// Answers asset requests from memory. Leading slashes are dropped before the lookup, so "/a/b.js"
// is sought as "a/b.js" and a bare "/" becomes index.html. A foreign origin gets the same 404 as
// an unknown asset.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  bool ours = on_asset_origin(webkit_uri_scheme_request_get_uri(request));
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  const Asset* asset = ours ? find_asset(path) : nullptr;

  static const char not_found_body[] = "Not found";
  const void* bytes = asset ? static_cast<const void*>(asset->data) : not_found_body;
  gssize size = asset ? static_cast<gssize>(asset->size) : static_cast<gssize>(sizeof not_found_body - 1);
  // The stream borrows the bytes without copying them and has no free function, so they must
  // outlast it; the fallback body is static for that reason.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  if (!asset) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  // The header set replaces every header, the content type included, so it carries all of them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string type(asset ? content_type(asset->path) : "text/plain; charset=utf-8");
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", w->csp.c_str());
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes ownership of the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// TRUE means the decision was made here; FALSE leaves the remaining kinds, such as response
// decisions, to WebKit's default. New windows are ignored, and a navigation goes ahead when
// is_entry_page accepts its address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_entry_page(uri, w->entry_path, w->config->development))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Plain-text copy and paste is part of the interface; nothing else is granted.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// The interface draws its own menus; the engine's (Back, Forward, Reload) would throw its state away.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

constexpr int crash_limit = 3;
constexpr gint64 crash_window_us = 60 * G_USEC_PER_SEC;

// A web process that ended leaves its last frame on screen with nothing behind it: the interface is loaded
// again, unless it keeps ending, when one sentence takes the view's place.
void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::fprintf(stderr, "the window's web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                    : "ended");
  gint64 now = g_get_monotonic_time();
  // The gap is measured from the previous ending, not the first: endings at 100 s, 150 s and 200 s
  // count 1, 2, 3, and the third stops the reloading. A gap of 60 s or more starts again at 1.
  w->crashes = (w->last_crash != 0 && now - w->last_crash < crash_window_us) ? w->crashes + 1 : 1;
  w->last_crash = now;
  if (w->crashes < crash_limit) {
    // Builds the same address that open_main_window loads first, so on_decide_policy lets the
    // reload through.
    std::string page = std::string(asset_scheme) + "://" + asset_host + w->entry_path;
    if (w->config->development) page = std::string("http://") + dev_server + w->entry_path;
    webkit_web_view_load_uri(view, page.c_str());
    return;
  }
  if (w->window == nullptr) return;
  GtkWidget* label = gtk_label_new(crash_sentence);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Removing the view drops the window's reference; the extra one taken in open_main_window keeps
  // it alive, as w->view still points to it.
  gtk_container_remove(GTK_CONTAINER(w->window), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(w->window), label);
  gtk_widget_show(label);
}

void on_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(data)->window));
}

// An automation session asking for a view is given the one on screen, which open_main_window
// created as controlled by automation.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_closed(WebKitAutomationSession*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->window != nullptr) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* w = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, w->config->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), w);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_closed), w);
}

// GTK lets go of the window after this signal, so the pointers are cleared for callbacks that can
// still arrive, such as a late end of the web process.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->window = nullptr;
  w->view = nullptr;
}

}  // namespace

// The parser splits off query and fragment, so with entry path "/index.html" an address ending in
// "/index.html?x=1" matches and "/other.html" does not. The origin check also stops a null uri
// before it is parsed.
bool is_entry_page(const char* uri, const std::string& entry_path, bool development) {
  if (!on_asset_origin(uri, development)) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  std::string_view path = g_uri_get_path(parsed);
  // The origin itself stands for its entry page.
  bool ok = path == entry_path || path.empty() || path == "/";
  g_uri_unref(parsed);
  return ok;
}

// Scheme and host are compared ignoring case. An address without a host, such as about:blank, is
// refused, as are null and text that does not parse.
bool on_asset_origin(const char* uri, bool development) {
  if (uri == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme != nullptr && host != nullptr &&
            ((g_ascii_strcasecmp(scheme, asset_scheme) == 0 && g_ascii_strcasecmp(host, asset_host) == 0) ||
             (development && g_ascii_strcasecmp(scheme, "http") == 0 && g_ascii_strcasecmp(host, "localhost") == 0));
  g_uri_unref(parsed);
  return ok;
}

// Works in dependency order: context, scheme and channel, then the view that uses them, then the
// window, and the load last. It belongs on the GTK main thread. Further configured windows are
// ignored.
std::expected<GtkWindow*, std::string> open_main_window(GtkApplication* app, const Config& config, Router& router,
                                                        const WindowOptions& options) {
  if (config.windows.empty()) return std::unexpected("the configuration has no window");
  const WindowEntry& entry = config.windows.front();
  // Lives as long as the process: the scheme handler and the bridge refer to it.
  auto* w = new Window{&config, &router, nullptr, nullptr, config.content_security_policy, "/" + entry.page};

  std::string data = (options.storage / "data").string();
  std::string cache = (options.storage / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // WebKit requires the sandbox to be set before the context starts any web process, so this
  // precedes the view.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, asset_scheme, serve, w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), w);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name must match the signal detail below and messageHandlers.zarnu in the bridge script.
  // The variant with a reply is what makes postMessage return a Promise.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "zarnu", nullptr))
    return std::unexpected("the command channel could not be registered");
  g_signal_connect(content, "script-message-with-reply-received::zarnu", G_CALLBACK(on_call), w);
  // Injected at document start, so __zarnu exists before the page's own scripts run, and in the
  // top frame alone.
  WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, config.development);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The interface is plain pages and a grid: drawn without the compositor, its web process needs about 100 MB
  // less and paints the same pixels.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context, content manager and automation flag can be set at construction and not later, so
  // they are passed here.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation",
                                         options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission), w);
  g_signal_connect(w->view, "close", G_CALLBACK(on_close), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
  // The view is kept when it leaves the window, so a crash sentence can take its place.
  g_object_ref(w->view);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_ended), w);

  GtkWidget* window = gtk_application_window_new(app);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, entry.title.c_str());
  gtk_window_set_default_size(w->window, static_cast<int>(entry.width), static_cast<int>(entry.height));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), w);

  // With "index.html" as the page, the path is "/index.html", equal to entry_path, so the
  // navigation check accepts this first load.
  std::string page = config.development ? std::string("http://") + dev_server + "/" + entry.page
                                        : std::string(asset_scheme) + "://" + asset_host + "/" + entry.page;
  webkit_web_view_load_uri(w->view, page.c_str());
  gtk_widget_show_all(window);
  return w->window;
}

}  // namespace zarnu::main
