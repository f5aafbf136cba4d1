// The window classes of the GTK backend: the frame and the page dialog.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/gtk/DialogUnits.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/ModalLoop.h"
#include "platform/gtk/WebView.h"

namespace platform::gtk {

// The page view is a member by value, so it lives as long as the frame, and references from View()
// or WebPane() must not outlive it.
class GtkFrameWindow : public FrameWindow, public GtkToplevel {
 public:
  // `onDestroyed` runs when Destroy is called (the platform ends its main loop).
  explicit GtkFrameWindow(std::function<void()> onDestroyed);
  ~GtkFrameWindow() override;

  HtmlView& View() override { return m_view; }
  // Only the pointer is kept: the receiver stays its owner's and must outlive the frame or be
  // replaced by null first.
  void SetEvents(FrameEvents* events) override { m_events = events; }
  void SetTitle(const std::string& title) override;
  void SetMenu(const std::vector<MenuPopup>& menu) override;
  void SetAccelerators(const AcceleratorTable& table) override { m_accelerators = table; }
  void Show() override;
  void Hide() override;
  Rect GetWindowRect() override;
  Rect GetPaneRect() override;
  WindowPlacement GetPlacement() override;
  void SetPlacement(const WindowPlacement& placement) override;
  void SetFullScreenGeometry(bool on, const Rect& frameRect) override;
  void SetProperty(const std::string& name, long value) override;
  void PostCommand(uint32_t command) override;
  void Destroy() override;

  GtkWindow* Toplevel() override { return GTK_WINDOW(m_window); }
  // The same object as View(), typed as the backend's class so that AttachKeys or CallForText can
  // be reached without a cast.
  GtkHtmlView& WebPane() { return m_view; }

 private:
  bool Accelerate(const Message& msg);
  void RunCommand(uint32_t command);
  void UpdateChecks();
  void MoveOuter(const Rect& rect);
  // GTK calls plain C functions, so the handlers are static and get their object through `data`.
  static void OnMenuActivate(GtkMenuItem* item, gpointer data);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data);
  static void OnMenuShow(GtkWidget*, gpointer data);

  // Declared before m_view, so it is destroyed after it: the view's destructor can still
  // disconnect its key handlers from a living toplevel.
  GObjectPtr<GtkWidget> m_windowOwner;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_box = nullptr;
  GtkWidget* m_menuBar = nullptr;
  GtkHtmlView m_view;
  FrameEvents* m_events = nullptr;
  AcceleratorTable m_accelerators;
  std::function<void()> m_onDestroyed;
  bool m_fullScreen = false;
  bool m_updatingChecks = false;
  struct Item {
    // Borrowed, with no reference held: an entry must not be used once its menu item is destroyed.
    GtkWidget* widget;
    uint32_t command;
  };
  std::vector<Item> m_items;
  // A callback that holds its own copy can still read this flag after the window is gone, when no
  // other member may be touched.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class GtkHtmlDialogWindow : public HtmlDialog, public GtkToplevel {
 public:
  // `events` is kept as a reference and `parent` as a bare pointer, so neither is kept alive by
  // the dialog.
  GtkHtmlDialogWindow(const DialogTemplate& tmpl, GtkWindow* parent, HtmlDialogEvents& events);
  ~GtkHtmlDialogWindow() override;

  HtmlView& View() override { return m_view; }
  int DoModal() override;
  void EndDialog(int result) override;
  void MoveWindow(const Rect& rect) override;
  void CenterWindow() override;
  void ShowWindow(bool show) override;
  void SetIcon() override;

  GtkWindow* Toplevel() override { return GTK_WINDOW(m_window); }
  GtkHtmlView& WebPane() { return m_view; }
  const DialogBaseUnits& BaseUnits() const { return m_units; }

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);

  DialogTemplate m_template;
  GtkWindow* m_parent;
  HtmlDialogEvents& m_events;
  DialogBaseUnits m_units;
  GObjectPtr<GtkWidget> m_windowOwner;
  GtkWidget* m_window = nullptr;
  // Members go in reverse order: first m_loop, then this view, and m_windowOwner's reference only
  // after both.
  GtkHtmlView m_view;
  ModalLoop m_loop;
  bool m_ended = false;
  // Reads 0 until a result is stored, so 0 alone does not show that the dialog has ended.
  int m_result = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The primary monitor's geometry (the first monitor when none is marked primary).
GdkRectangle PrimaryMonitorGeometry();

// The application icon, drawn once.
GdkPixbuf* ApplicationIcon(int size);

}  // namespace platform::gtk
