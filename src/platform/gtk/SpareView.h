// The spare view. A page asked for twice in a row is likely asked for again (the next
// question shows the same page): where the host wants it, a hidden spare view loads that page
// in advance, behind the shown one and in a page process of its own (its load runs beside the
// shown page's calls), and takes the shown view's place when the page is asked for; its page
// then gets its fill before it is first drawn.
// Its life: armed once the shown page is filled (it starts loading), ready when its load has
// finished, swapped in when its page is asked for (or waited for, when it is asked for while
// still loading), dropped when the host no longer wants it, when a page of another address is
// asked for while it loads, or when its page process or the shown page's goes. Nothing of the
// spare reaches the host: its loads, clicks and crashes are its own. The view's part of it is
// in SpareView.cpp.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

struct SpareView {
  GObjectPtr<GtkWidget> widget;
  WebKitUserContentManager* content = nullptr;  // a reference of its own
  enum class State { None, Loading, Ready } state = State::None;
  std::string url;           // as asked for
  bool loadPending = false;  // its load awaits its policy decision
  // The host asked for its page while it was loading: swapped in once loaded, rather
  // than stopped and loaded again; the navigation it was asked in.
  bool waited = false;
  uint64_t waitedFor = 0;

  // The view or the user content is the spare's.
  bool Holds(const void* viewOrContent) const {
    return widget && (viewOrContent == widget.get() || viewOrContent == content);
  }
  bool IsLoading(const std::string& asked) const { return widget && state == State::Loading && url == asked; }
  bool IsReady(const std::string& asked) const { return widget && state == State::Ready && url == asked; }
};

}  // namespace platform::gtk
