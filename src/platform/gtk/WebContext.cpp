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

// A proxy that points at nothing: whatever a page might still try to reach (a link the
// candidate clicks, a preconnect, a prefetch) goes to a closed port of this machine instead
// of the network, and names are never looked up for it. The commentary exchange does not
// go through WebKit and is not affected.
constexpr const char* kNowhereProxy = "http://127.0.0.1:1";

// Page processes are ended by WebKit itself once one grows past this, long before the
// kernel would pick a victim; a page of the library needs a small fraction of it.
constexpr guint kPageMemoryLimitMb = 1024;

WebKitMemoryPressureSettings* PageMemorySettings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  // The poll interval stays WebKit's own: a two-second poll cost the soak of a long exam
  // time on a small machine.
  return settings;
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
    WebKitMemoryPressureSettings* memory = PageMemorySettings();
    // Before any process of the context starts.
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kNowhereProxy, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy);
    webkit_network_proxy_settings_free(proxy);
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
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
