// Script call round trip through the real WebKit view: a page function called by name with
// two texts and a flag, waited for synchronously. Goal: median under 1 ms.
#include "bench_gtk_support.h"

namespace {

using namespace gtkbench;

// Loads main.html into a frame's page view, then times CallFunction on its document once per
// iteration. The load is waited for first because the page has to hold its echo function before
// the first timed call. Samples are kept apart from the library's own mean, so that a few slow
// calls do not move the reported median.
void BM_ScriptCallTwoTexts(benchmark::State& state) {
  platform::Platform* p = ThePlatform();
  PageLibrary library;
  if (!p || !library.Ok()) {
    state.SkipWithError("no GTK platform or page library");
    return;
  }
  std::unique_ptr<platform::FrameWindow> frame = p->CreateFrameWindow();
  LoadCounter events;
  frame->View().SetEvents(&events);
  frame->Show();
  frame->View().Navigate(library.Url("main.html"));
  if (!WaitFor([&] { return events.documents > 0; })) {
    state.SkipWithError("page did not load");
    return;
  }
  platform::Document* doc = frame->View().GetDocument();
  std::vector<platform::ScriptArg> args = {platform::ScriptArg::Text(U8(u8"第一题：下列说法正确的是")),
                                           platform::ScriptArg::Text(U8(u8"选项 A")),
                                           platform::ScriptArg::Bool(false)};
  std::vector<double> samples;
  for (auto _ : state) {
    gint64 start = g_get_monotonic_time();
    platform::HRESULT hr = doc->CallFunction("echo", args);
    // Monotonic time is in microseconds: a call of 850 gives a sample of 0.85 ms. The clock is
    // read before the result is checked, so the check is not timed.
    samples.push_back(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
    if (hr != platform::S_OK) {
      state.SkipWithError("call failed");
      break;
    }
  }
  state.counters["median_ms"] = Median(samples);
}
BENCHMARK(BM_ScriptCallTwoTexts)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return gtkbench::RunWithDisplay(argc, argv); }
