// The page view's key filter on real key presses in a real WebKit view: the browser's own
// shortcuts never act on the page.
#include <gtest/gtest.h>

#include "app/ExamApp.h"
#include "pages/DHtmlViewSpec.h"
#include "test_gtk_support.h"

using namespace platform;
using namespace gtktest;

namespace {

class FilterOnlyView : public CDHtmlViewSpec {
 public:
  using CDHtmlViewSpec::CDHtmlViewSpec;
  int documents = 0;
  void OnDocumentComplete(const std::string& url) override {
    CDHtmlViewSpec::OnDocumentComplete(url);
    ++documents;
  }
};

class ViewFilterTest : public GtkFixture {
 protected:
  void SetUp() override {
    GtkFixture::SetUp();
    if (IsSkipped()) return;
    m_app = std::make_unique<CExamApp>(*m_platform);
    m_app->m_strPageModulePath = m_modulePath;
    m_frame = m_platform->CreateFrameWindow();
    m_frame->SetTitle("Tarnwell");
    m_view = std::make_unique<FilterOnlyView>(*m_platform, m_app->Pages().pageAddress);
    m_view->Create(m_frame->View());
    m_frame->Show();
    Show("main.html");
    FocusFrame();
  }
  void TearDown() override {
    if (m_view) m_view->OnDestroy();
    m_view.reset();
    m_frame.reset();
    m_app.reset();
    GtkFixture::TearDown();
  }
  void Show(const std::string& page) {
    int before = m_view->documents;
    ASSERT_TRUE(m_view->ShowPage(page));
    ASSERT_TRUE(WaitFor([&] { return m_view->documents > before; })) << page;
  }
  std::string Value() { return Eval("document.getElementById('out').value"); }
  std::string Page() { return Eval("location.pathname.split('/').pop()"); }

  std::unique_ptr<CExamApp> m_app;
  std::unique_ptr<FilterOnlyView> m_view;
};

}  // namespace

TEST_F(ViewFilterTest, FunctionKeysEnterEscapeAndBackspaceDoNothingOnThePage) {
  m_frame->View().GetDocument()->CallFunction("focusOut", {});
  ASSERT_TRUE(Xdotool("type --delay 30 ab"));
  ASSERT_TRUE(WaitFor([&] { return Value() == "ab"; }, 5000)) << "value: " << Value();
  ASSERT_TRUE(Xdotool(
      "key --delay 40 BackSpace Return KP_Enter Escape F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11"));
  Pump(300);
  EXPECT_EQ(Value(), "ab");  // no key reached the field
  EXPECT_EQ(Page(), "main.html");
  // F12 is not the filter's: it passes (typing continues to work after it).
  ASSERT_TRUE(Xdotool("key --delay 40 F12 c"));
  ASSERT_TRUE(WaitFor([&] { return Value() == "abc"; }, 5000));
}

TEST_F(ViewFilterTest, CtrlShortcutsOpenNothingAndAltArrowsKeepHistory) {
  Show("second.html");
  ASSERT_EQ(Page(), "second.html");
  FocusFrame();
  ASSERT_TRUE(Xdotool("key --delay 60 alt+Left ctrl+n ctrl+p ctrl+d alt+Right"));
  Pump(500);
  EXPECT_EQ(Page(), "second.html");  // history did not move back to main.html
  // No other window opened: one toplevel of ours is shown.
  GList* toplevels = gtk_window_list_toplevels();
  int shown = 0;
  for (GList* w = toplevels; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) ++shown;
  g_list_free(toplevels);
  EXPECT_EQ(shown, 1);
}
