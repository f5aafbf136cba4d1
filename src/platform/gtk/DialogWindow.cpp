/*
 * Builds the still hidden toplevel that a dialog runs in and returns it with a reference of its
 * own; the caller adds the content and shows it. The inspector is already refused on it, so the
 * caller has no second call to make.
 */
#include "platform/gtk/DialogWindow.h"

namespace platform::gtk {

void RefuseInspector(GtkWidget* window) {
  // The window's own handler runs after ours and would open the inspector: the emission
  // ends here.
  g_signal_connect(window, "enable-debugging",
                   G_CALLBACK(+[](GtkWindow* w, gboolean, gpointer) -> gboolean {
                     g_signal_stop_emission_by_name(w, "enable-debugging");
                     return TRUE;
                   }),
                   nullptr);
}

GObjectPtr<GtkWidget> NewDialogWindow(const DialogTemplate& tmpl, GtkWindow* parent) {
  // GTK owns a toplevel from its creation, so Ref adds a second reference: the pointer stays valid
  // even after gtk_widget_destroy.
  auto owner = GObjectPtr<GtkWidget>::Ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(owner.get());
  gtk_window_set_title(window, tmpl.caption.c_str());
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_decorated(window, tmpl.hasCaption);
  gtk_window_set_deletable(window, tmpl.systemMenu);
  gtk_window_set_keep_above(window, tmpl.topMost);
  gtk_window_set_skip_taskbar_hint(window, !tmpl.ownTaskbarEntry);
  gtk_window_set_resizable(window, FALSE);
  if (parent != nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  RefuseInspector(owner.get());
  return owner;
}

}  // namespace platform::gtk
