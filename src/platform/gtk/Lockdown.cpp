/*
 * Confines a WebKitGTK view to the res: pages that ResolveResPath knows and turns down what a page
 * may ask of the browser around it. The settings object fixes what the engine offers from the
 * start, and the signal handlers answer requests a running page makes. The navigation predicates
 * only judge an address and a navigation kind, both resting on the same res: check, so their
 * caller has to act on the result. Nothing here keeps state between calls.
 */
#include "platform/gtk/Lockdown.h"

#include <string>

#include "platform/Guard.h"
#include "platform/gtk/PageScheme.h"

namespace platform::gtk {

// Each call makes a new settings object and hands its one reference to the caller, so a later
// change for one view does not reach views built from another call.
WebKitSettings* NewLockedSettings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_fullscreen(s, FALSE);
  webkit_settings_set_enable_caret_browsing(s, FALSE);
  webkit_settings_set_enable_spatial_navigation(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(s, FALSE);
  webkit_settings_set_allow_modal_dialogs(s, FALSE);
  webkit_settings_set_enable_smooth_scrolling(s, FALSE);
  // Applies only to content that names no charset of its own.
  webkit_settings_set_default_charset(s, "utf-8");
  // Nothing is looked up or loaded ahead for a page: a <link> or a link that got into a page
  // must not reach out. (The old DNS-prefetch setting no longer acts; these features do.)
  // LinkPreconnect stays on: switched off, the page process grew by 100 to 700 MB over the
  // 2,000-question soak in three runs of nine (none in six with it on). Paper texts reach a
  // page without any <link>, and a preconnect that got there would reach only the web
  // context's proxy, which points at nothing.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  // Features are matched by identifier, so a WebKit build that lacks one of them simply skips it.
  // Each feature is borrowed from the list, which is therefore released only after the loop.
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string id = webkit_feature_get_identifier(feature);
    if (id == "LinkDNSPrefetch" || id == "LinkPreload")
      webkit_settings_set_feature_enabled(s, feature, FALSE);
  }
  webkit_feature_list_unref(features);
  // Exam rooms run on plain hardware and under virtual displays: no GPU paths.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return s;
}

bool IsLibraryPageUri(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!parsed) return false;
  bool ok = g_strcmp0(g_uri_get_scheme(parsed), "res") == 0 &&
            (!g_uri_get_host(parsed) || !*g_uri_get_host(parsed));
  // Copied because the path belongs to the parsed URI, which is released on the next line.
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (!ok) return false;
  // The parser was told to leave the path encoded, so this is the one place it is decoded; a
  // second decoding would turn "%2541" into "A" instead of "%41". Null comes back for a malformed
  // escape or an encoded zero byte.
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  if (!decoded) return false;
  std::string plain = decoded;
  g_free(decoded);
  auto target = ResolveResPath(plain, IsLoadedPageModule, IsPageModuleFolder);
  return target && target->kind == ResTarget::Kind::Page;
}

// Of WebKit's navigation kinds this leaves link clicks and OTHER; history moves, reloads and form
// posts are refused even when they lead to a library page.
bool MayShowNavigation(const char* uri, WebKitNavigationType kind) {
  return IsLibraryPageUri(uri) && kind != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
         kind != WEBKIT_NAVIGATION_TYPE_RELOAD && kind != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
         kind != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

bool SameAddress(const char* uri, const std::string& asked) {
  if (!uri) return false;
  if (asked == uri) return true;
  char* a = g_uri_unescape_string(uri, nullptr);
  char* b = g_uri_unescape_string(asked.c_str(), nullptr);
  const bool same = a && b && g_strcmp0(a, b) == 0;
  g_free(a);
  g_free(b);
  return same;
}

// Stricter than MayShowNavigation: a link click is refused too.
bool MaySpareNavigate(const char* uri, WebKitNavigationType kind) {
  return IsLibraryPageUri(uri) && kind == WEBKIT_NAVIGATION_TYPE_OTHER;
}

// Settles every decision it is given, so the caller must not answer it again. Only a response
// whose type WebKit can display goes on; the type is tested first because the cast holds only for
// response decisions.
void DecideOtherPolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
      webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    webkit_policy_decision_use(decision);
    return;
  }
  webkit_policy_decision_ignore(decision);
}

namespace {

// Returning no view makes the page's request for a new window fail.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
// TRUE here and in the handlers below marks the signal as handled, which keeps WebKit's default
// handling from running.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  // The request is answered as well as claimed, since after TRUE WebKit leaves the answer to the
  // handler. TRUE is returned outside the guard, so the default chooser stays shut even if the
  // call throws.
  RunCaught("file chooser", [&] { webkit_file_chooser_request_cancel(request); });
  return TRUE;
}
gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  RunCaught("permission", [&] { webkit_permission_request_deny(request); });
  return TRUE;
}
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Pages speak through the system's own dialogs; the browser's boxes stay shut.
  RunCaught("script dialog", [&] {
    // Only these two kinds accept a yes or no, so the type is checked before answering no. An
    // alert just closes, and a prompt returns without text.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  });
  return TRUE;
}
gboolean OnEnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }
gboolean OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer) { return TRUE; }
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  RunCaught("authentication", [&] { webkit_authentication_request_cancel(request); });
  return TRUE;
}

}  // namespace

// Call once per view: a second call would connect every handler again, and each request would be
// answered twice where the first handler does not end the emission. Navigation policy is not
// connected here.
void RefusePageRequests(WebKitWebView* view) {
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnFileChooser), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermission), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(OnShowNotification), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
}

}  // namespace platform::gtk
