// The scroll cue of the real pages in the real host view: a scrolling region whose content
// does not fit shows a slim bar, its thumb seen at the top and, once the region is scrolled
// to its end, at the bottom; a region whose content fits shows no bar. Read from pictures
// of the view, as the candidate sees it.
#include <cairo.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::ScriptArg;
using platform::S_OK;

// Where the bar's thumb was seen in a column of the view: its first and last rows (-1 when
// not seen at all).
struct ThumbRows {
  int first = -1;
  int last = -1;
};

class ScrollCueTest : public GtkFixture {
 protected:
  std::string PageLibrary() const override { return TARNWELL_BINARY_DIR "/res/Resource.dll"; }

  // The rows of column `x` between `top` and `bottom` that show the thumb's colour, in a
  // picture of what the view shows now.
  ThumbRows ThumbInColumn(int x, int top, int bottom) {
    cairo_surface_t* surface = nullptr;
    bool done = false;
    struct Pending {
      cairo_surface_t** surface;
      bool* done;
    } pending{&surface, &done};
    webkit_web_view_get_snapshot(
        Pane().WebView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          *p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
          *p->done = true;
        },
        &pending);
    WaitFor([&] { return done; });
    ThumbRows rows;
    if (!surface) {
      ADD_FAILURE() << "no picture of the view";
      return rows;
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = std::max(top, 0); data && x >= 0 && x < width && y < std::min(bottom, height); ++y) {
      // ARGB32 in native order: blue, green, red on a little-endian machine.
      const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      // The thumb's colour, #8797aa.
      if (std::abs(r - 0x87) <= 10 && std::abs(g - 0x97) <= 10 && std::abs(b - 0xaa) <= 10) {
        if (rows.first < 0) rows.first = y;
        rows.last = y;
      }
    }
    cairo_surface_destroy(surface);
    return rows;
  }

  struct Region {
    int left = 0, top = 0, right = 0, bottom = 0;
    int barWidth = 0;  // what the bar takes of the region's width
  };

  Region Measure(const std::string& selector) {
    const std::string text = Eval("(e => { var r = e.getBoundingClientRect(); return [Math.round(r.left),"
                                  " Math.round(r.top), Math.round(r.right), Math.round(r.bottom),"
                                  " e.offsetWidth - e.clientWidth].join(' '); })(document.querySelector('" +
                                  selector + "'))");
    Region region;
    if (std::sscanf(text.c_str(), "%d %d %d %d %d", &region.left, &region.top, &region.right, &region.bottom,
                    &region.barWidth) != 5)
      ADD_FAILURE() << selector << ": " << text;
    return region;
  }
};

std::vector<ScriptArg> Texts(std::initializer_list<std::string> texts) {
  std::vector<ScriptArg> args;
  for (const std::string& text : texts) args.push_back(ScriptArg::Text(text));
  return args;
}

// The calls that fill a page: `count` review tables, papers or comments.
std::vector<std::pair<std::string, std::vector<ScriptArg>>> Fill(const std::string& page, int count) {
  std::vector<std::pair<std::string, std::vector<ScriptArg>>> calls;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    if (page == "result.html") {
      calls.push_back({"makeTable", Texts({"q" + n})});
      calls.push_back({"set_tiWen", Texts({"Question " + n})});
      calls.push_back({"set_canSelOption", Texts({"A.one"})});
      calls.push_back({"set_canSelOption", Texts({"B.two"})});
    } else if (page == "LOGIN1.HTML") {
      calls.push_back({"AddPaper", Texts({"Paper " + n, "radio" + std::to_string(i)})});
    } else if (page == "TISHI_COMMENT.HTML") {
      calls.push_back({"AddComment", Texts({"user" + n, "Comment number " + n + " on this question."})});
    }
  }
  return calls;
}

TEST_F(ScrollCueTest, LongListsShowABarWhoseThumbReachesTheEndShortOnesShowNone) {
  struct Row {
    const char* page;
    int items;
    const char* region;
    bool scrolls;
  } rows[] = {
      {"result.html", 12, ".page-body", true},       {"result.html", 1, ".page-body", false},
      {"LOGIN1.HTML", 16, ".paper-list", true},      {"LOGIN1.HTML", 3, ".paper-list", false},
      {"TISHI_COMMENT.HTML", 20, ".page-body", true}, {"HELP.HTML", 0, ".page-body", false},
  };
  RecordingEvents events;
  platform::FrameWindow& frame = OpenFrame(events, "HELP.HTML");
  platform::WindowPlacement placement;
  placement.normal = {0, 0, 1024, 768};
  frame.SetPlacement(placement);
  ASSERT_TRUE(WaitFor([&] { return Eval("String(window.innerWidth)") == "1024"; })) << Eval("window.innerWidth");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page) + " with " + std::to_string(row.items));
    LoadPage(frame.View(), events, row.page);
    platform::Document* doc = frame.View().GetDocument();
    ASSERT_NE(doc, nullptr);
    for (const auto& [function, args] : Fill(row.page, row.items)) ASSERT_EQ(doc->CallFunction(function, args), S_OK) << function;
    const Region region = Measure(row.region);
    const int column = region.right - 5;  // the middle of a 10-pixel bar
    if (!row.scrolls) {
      EXPECT_EQ(region.barWidth, 0);
      const ThumbRows thumb = ThumbInColumn(column, region.top, region.bottom);
      EXPECT_EQ(thumb.first, -1) << "a thumb from row " << thumb.first << " to " << thumb.last;
      continue;
    }
    EXPECT_GE(region.barWidth, 8) << "no bar";
    // At the top the thumb starts at the top of the bar and ends well above its bottom...
    ThumbRows thumb;
    EXPECT_TRUE(WaitFor([&] {
      thumb = ThumbInColumn(column, region.top, region.bottom);
      return thumb.first >= 0 && thumb.first <= region.top + 4 && thumb.last < region.bottom - 20;
    }, 5000)) << "thumb from " << thumb.first << " to " << thumb.last << " in " << region.top << ".." << region.bottom;
    // ...and at the end it sits at the bottom, its top well below the bar's.
    Eval("(e => { e.scrollTop = e.scrollHeight; return ''; })(document.querySelector('" + std::string(row.region) +
         "'))");
    EXPECT_TRUE(WaitFor([&] {
      thumb = ThumbInColumn(column, region.top, region.bottom);
      return thumb.last >= region.bottom - 4 && thumb.first > region.top + 20;
    }, 5000)) << "thumb from " << thumb.first << " to " << thumb.last << " in " << region.top << ".." << region.bottom;
  }
  // The window itself shows none.
  EXPECT_EQ(Eval("getComputedStyle(document.documentElement).overflow"), "hidden");
}

}  // namespace
}  // namespace gtktest
