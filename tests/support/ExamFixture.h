// An exam on the fake backend: an application object, a paper loaded from XML text, and
// the main frame with its real key table, driven the way a candidate drives it.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "exam/ExamView.h"
#include "platform/CodePage.h"
#include "platform/Os.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "xml/XmlCursor.h"

namespace testing_support {

using platform::fake::FakeDocument;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakeView;

// Code-page text (the system's literals) as the page receives it.
inline std::string U8(const std::string& codePage) { return platform::CodePageToUtf8(codePage); }

inline std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printf(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// A paper's XML: `body` holds the sections; `rootAttrs` the attributes of Root.
inline std::string Paper(const std::string& body, const std::string& rootAttrs = "") {
  return "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Root major=\"m\" " + rootAttrs + ">\n" +
         body + "</Root>\n";
}

// An ask with `options` options named t0, t1 ...; `right` lists the right ones by index.
inline std::string Ask(const std::string& attrs, int options, std::vector<int> right = {0}) {
  std::string xml = "<a " + attrs + ">";
  for (int i = 0; i < options; ++i) {
    bool isRight = false;
    for (int r : right) isRight = isRight || r == i;
    xml += Printf("<o text=\"t%d\"%s/>", i, isRight ? " isright=\"1\"" : "");
  }
  return xml + "</a>";
}

// A problem with the given asks.
inline std::string Problem(const std::string& attrs, const std::vector<std::string>& asks) {
  std::string xml = "<p " + attrs + ">";
  for (const auto& ask : asks) xml += ask;
  return xml + "</p>";
}

// A section of `count` problems "name1".."nameN" with one ask of four options each (A right).
inline std::string Section(const char* name, int count, const char* prefix = "q") {
  std::string xml = std::string("<") + name + ">";
  for (int i = 1; i <= count; ++i)
    xml += Problem(Printf("text=\"%s%d\"", prefix, i), {Ask(Printf("qid=\"%s%d\"", prefix, i), 4)});
  return xml + "</" + name + ">\n";
}

class ExamFixture : public ::testing::Test {
 protected:
  ExamFixture() {
    app.m_strAppPath = dir.Path();
    app.m_strPageModulePath = "/lib/res/Resource.dll";
    m_savedCwd = platform::GetCurrentDirectory();
  }
  ~ExamFixture() override {
    frame.reset();
    PaperDocument.reset();
    platform::SetCurrentDirectory(m_savedCwd);
  }

  // Writes the paper into the installation folder and loads it, as the login does.
  void LoadPaper(const std::string& xml) {
    m_paperPath = dir / "paper/exam.xml";
    WriteFile(m_paperPath, xml);
    PaperDocument = std::make_unique<XmlCursor>();
    ASSERT_TRUE(PaperDocument->LoadFromFile(m_paperPath));
  }
  std::string PaperOnDisk() const { return ReadFile(m_paperPath); }

  // The frame with its key table; its load gives the view its initial update.
  void Start(const std::string& xml) {
    LoadPaper(xml);
    frame = std::make_unique<CMainFrame>(app);
    frame->LoadFrame();
    fake.Pump();
  }

  CExamView& View() { return frame->View(); }
  FakeView& Browser() {
    return static_cast<platform::fake::FakeFrame*>(frame->Frame())->Fake();
  }
  FakeDocument* Doc() { return Browser().Doc(); }
  std::string PageName() { return Browser().PageName(); }
  int State() { return View().m_nState; }

  bool Click(const std::string& id) {
    bool clicked = Browser().Click(id);
    fake.Pump();
    return clicked;
  }
  bool Key(uint32_t vk) {
    bool taken = Browser().Key(vk);
    fake.Pump();
    return taken;
  }
  void Check(const std::string& id, bool on = true) { Browser().Check(id, on); }
  void Tick(uint64_t ms) { fake.AdvanceClock(ms); }

  // The next modal run of `page` ends with OK (or Cancel).
  void AnswerOK(const std::string& page) {
    fake.ExpectModal(page, [](FakeHtmlDialog& d) { d.Fake().Click("ButtonOK"); });
  }
  void AnswerCancel(const std::string& page) {
    fake.ExpectModal(page, [](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); });
  }
  // Every prompt of the flow ends with OK from now on.
  void AnswerAllOK() {
    for (const char* page : {"tishi_danxuan.html", "tishi_duoxuan.html", "tishi_gongyong.html",
                             "tishi_anli.html", "jiaojuan_ye_no.html"})
      fake.OnModal(page, [](FakeHtmlDialog& d) { d.Fake().Click("ButtonOK"); });
  }

  // From the login page to the first single-choice question: three confirmations, the
  // wait page's tick, and the notice's prompt.
  void ToFirstQuestion(const std::string& xml) {
    Start(xml);
    for (int i = 0; i < 3; ++i) Click("ButtonOK");
    Tick(1000);
    AnswerOK("tishi_danxuan.html");
    Click("ButtonOK");
  }

  // Straight into a section: the prompts say OK, the sections before it are those the body
  // has, and the choose page starts with the problems that the paper marks as chosen.
  void ToSection(const std::string& body, const std::string& rootAttrs = "") {
    AnswerAllOK();
    ToFirstQuestion(Paper(body, rootAttrs));
    if (State() == FS_HTML_SELECTING) Click("ButtonOK");
  }

  // Script calls of the page shown now, by function: their first texts.
  std::vector<std::string> Texts(const std::string& function) {
    std::vector<std::string> out;
    if (Doc())
      for (const auto& call : Doc()->CallsOf(function)) out.push_back(call.Arg(0));
    return out;
  }
  std::string LastText(const std::string& function) {
    auto texts = Texts(function);
    return texts.empty() ? std::string("<none>") : texts.back();
  }
  std::string Display(const std::string& id) {
    auto element = Doc() ? Doc()->ById(id) : nullptr;
    return element ? element->display : std::string("<missing>");
  }
  bool Checked(const std::string& id) {
    auto element = Doc() ? Doc()->ById(id) : nullptr;
    return element && element->checked;
  }
  // An attribute of the in-memory paper, by path and child indexes below the section.
  std::string Attr(const std::string& section, std::vector<int> steps, const std::string& name) {
    XmlCursor c = *PaperDocument;
    if (!c.MoveTo(section)) return "<no section>";
    for (int step : steps) {
      if (!c.MoveToFirstChild()) return "<no node>";
      for (int i = 0; i < step; ++i)
        if (!c.MoveToNext()) return "<no node>";
    }
    return c.GetAttr(name);
  }
  size_t ModalCount(const std::string& page) {
    size_t n = 0;
    for (const auto& p : fake.modalPages) n += p == page;
    return n;
  }
  // No handler let an exception out to the platform's guard.
  bool NothingEscaped() { return !log.Contains("exception in"); }

  platform::fake::FakePlatform fake;
  CExamApp app{fake};
  TempDir dir;
  LogCapture log;
  std::unique_ptr<CMainFrame> frame;

 private:
  std::string m_savedCwd;
  std::string m_paperPath;
};

}  // namespace testing_support
