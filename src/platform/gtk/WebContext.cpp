#include "platform/gtk/WebContext.h"

#include "platform/gtk/PageScheme.h"

namespace platform::gtk {
namespace {

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Nothing a page offers is ever saved.
  webkit_download_cancel(download);
}

void OnInitializeNotificationPermissions(WebKitWebContext* context, gpointer) {
  // No origin may show notifications.
  webkit_web_context_initialize_notification_permissions(context, nullptr, nullptr);
}

}  // namespace

void ClearInspectorEnvironment() {
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  g_unsetenv("GTK_DEBUG");
}

WebKitWebContext* SharedWebContext() {
  static WebKitWebContext* context = [] {
    ClearInspectorEnvironment();
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    RegisterResScheme(c);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    // Pages of the library may use their own scripts and styles from the same scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "res");
    g_signal_connect(c, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    g_signal_connect(c, "initialize-notification-permissions",
                     G_CALLBACK(OnInitializeNotificationPermissions), nullptr);
    return c;
  }();
  return context;
}

}  // namespace platform::gtk
