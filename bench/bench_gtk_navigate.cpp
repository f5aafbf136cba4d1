// Navigation from Navigate to document-complete of a small library page through the page
// view, against a bare WebKit view loading the same page through the same scheme.
// Goal: the view's median within 1.3 times the bare load's.
#include <webkit2/webkit2.h>

#include "bench_gtk_support.h"
#include "platform/gtk/WebContext.h"

namespace {

using namespace gtkbench;

void BM_NavigateViewVsBareWebKit(benchmark::State& state) {
  platform::Platform* p = ThePlatform();
  PageLibrary library;
  if (!p || !library.Ok()) {
    state.SkipWithError("no GTK platform or page library");
    return;
  }
  std::unique_ptr<platform::FrameWindow> frame = p->CreateFrameWindow();
  LoadCounter events;
  platform::HostSettings settings;
  settings.hostFlags = 0x0D;
  frame->View().SetHostSettings(settings);
  frame->View().SetEvents(&events);
  frame->Show();

  // The bare view: same context (same scheme handler), no host scripts, in its own window.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* bare = webkit_web_view_new_with_context(platform::gtk::SharedWebContext());
  gtk_container_add(GTK_CONTAINER(window), bare);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_widget_show_all(window);
  int bareFinished = 0;
  g_signal_connect(bare, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
    if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(d);
  }), &bareFinished);

  std::string url = library.Url("second.html");
  std::vector<double> viewMs, bareMs;
  for (auto _ : state) {
    int before = events.documents;
    gint64 start = g_get_monotonic_time();
    frame->View().Navigate(url);
    if (!WaitFor([&] { return events.documents > before; })) {
      state.SkipWithError("view load timed out");
      break;
    }
    viewMs.push_back(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);

    int bareBefore = bareFinished;
    start = g_get_monotonic_time();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare), url.c_str());
    if (!WaitFor([&] { return bareFinished > bareBefore; })) {
      state.SkipWithError("bare load timed out");
      break;
    }
    bareMs.push_back(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
  }
  double view = Median(viewMs), plain = Median(bareMs);
  state.counters["view_median_ms"] = view;
  state.counters["bare_median_ms"] = plain;
  state.counters["ratio"] = plain > 0 ? view / plain : 0;
  gtk_widget_destroy(window);
}
BENCHMARK(BM_NavigateViewVsBareWebKit)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) { return gtkbench::RunWithDisplay(argc, argv); }
