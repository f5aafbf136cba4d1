// The baseline of the start-up and memory figures: a bare WebKit window in the client's own
// browser context (the page library's scheme, the same cache model) that loads the login
// page of an installation and shows itself once the page has loaded, as the login window
// does; no application, no catalogue, no page calls. Given a page name, it shows that page of
// the library instead (the memory figure's baseline shows a question page).
//   bare_login_window INSTALLATION_FOLDER [PAGE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/Os.h"
#include "platform/gtk/WebContext.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_login_window INSTALLATION_FOLDER [PAGE]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  platform::ModuleHandle module = platform::LoadModule(std::string(argv[1]) + "/res/Resource.dll");
  if (!module) {
    std::fprintf(stderr, "bare_login_window: no page library\n");
    return 1;
  }
  const std::string address = "res://" + platform::GetModulePath(module) + "/" + (argc > 2 ? argv[2] : "LOGIN1.HTML");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tarnwell");
  gtk_window_set_default_size(GTK_WINDOW(window), 417, 376);
  GtkWidget* view = webkit_web_view_new_with_context(platform::gtk::SharedWebContext());
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show_all(GTK_WIDGET(data));
                   }),
                   window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_main();
  return 0;
}
