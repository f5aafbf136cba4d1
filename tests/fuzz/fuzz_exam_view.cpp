// The exam view on random papers, driven by random candidates: the input is split into a
// paper, built by a small grammar so that sections, problems, asks, options, pictures and
// flags vary (malformed shapes included), and a sequence of actions on the fake backend:
// keys of the frame's key table and others, clicks on the elements of the page shown,
// ticks of the clock, page crashes, menu commands and the outcome of every dialog.
// Checked after every action: nothing crashed or escaped to the platform's guard, and no
// answer was written anywhere but in the ask the view stood on before or after it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/ExamApp.h"
#include "app/MainFrame.h"
#include "exam/ExamView.h"
#include "platform/Guard.h"
#include "platform/fake/FakePlatform.h"
#include "xml/XmlCursor.h"

using platform::fake::FakeFrame;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;

namespace {

std::string g_appPath;  // the installation folder of every run: a fresh temporary folder

// A JPEG of 2 x 1 pixels as far as the headers go, in Base64.
constexpr const char* kJpeg =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/wAALCAABAAIBAREA/9oACAEBAAA/ABI0/9k=";

// ---------------------------------------------------------------------------------------
// The paper grammar.

class PaperBuilder {
 public:
  explicit PaperBuilder(fuzz::Bytes& in) : m_in(in) {}

  std::string Build() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root major=\"m\"";
    static const char* kTimes[] = {nullptr, "0", "abc", "90", "1", "-5", "99999999999", " 7x"};
    if (const char* time = kTimes[m_in.Below(8)]) xml += std::string(" time=\"") + time + "\"";
    static const char* kContinue[] = {nullptr, "1", "true", "0"};
    if (const char* flag = kContinue[m_in.Below(4)])
      xml += std::string(" continue=\"") + flag + "\"";
    xml += ">";
    static const char* kSections[] = {"SingAsk", "MulAsk", "ShareSingAsk", "SelectMulAsk",
                                      "Singask"};
    const unsigned sections = m_in.Below(7);
    for (unsigned s = 0; s < sections; ++s) {
      const char* name = kSections[m_in.Below(5)];
      xml += std::string("<") + name + ">";
      const unsigned problems = m_in.Below(5);
      for (unsigned p = 0; p < problems; ++p) xml += Problem();
      xml += std::string("</") + name + ">";
    }
    return xml + "</Root>\n";
  }

 private:
  std::string Text() {
    static const char* kTexts[] = {"",       "x",   "&lt;b&gt;b&lt;/b&gt;", "%s%n%d",
                                   "&amp;&#x4e2d;", "t", "\xe7\xac\xac\xe9\xa2\x98"};
    if (m_in.Below(16) == 0) return std::string(300, 'w');
    return kTexts[m_in.Below(7)];
  }
  // Now and then a node that is not an element, where the paper wants one.
  std::string Stray() {
    switch (m_in.Below(3)) {
      case 0: return "<!-- stray -->";
      case 1: return "stray text";
      default: return "<![CDATA[c]]>";
    }
  }
  std::string Problem() {
    if (m_in.Below(12) == 0) return Stray();
    std::string xml = "<p text=\"" + Text() + "\"";
    if (m_in.Below(3) == 0) xml += " check=\"1\"";
    xml += ">";
    unsigned asks = m_in.Below(4);
    if (asks == 0 && m_in.Below(3)) asks = 1;  // mostly well-formed
    for (unsigned a = 0; a < asks; ++a) xml += Ask();
    return xml + "</p>";
  }
  std::string Ask() {
    if (m_in.Below(16) == 0) return Stray();
    std::string xml = "<a text=\"" + Text() + "\"";
    if (m_in.Below(4)) xml += " qid=\"q" + std::to_string(m_in.Byte()) + "\"";
    if (m_in.Below(8) == 0) xml += " do=\"1\"";
    if (m_in.Below(8) == 0) xml += " ViewImged=\"1\"";
    const unsigned pictures = m_in.Below(8) < 2 ? 1 + m_in.Below(11) : 0;
    for (unsigned i = 0; i < pictures; ++i) {
      if (m_in.Below(6) == 0) continue;  // a gap in the numbering
      static const char* kPictures[] = {kJpeg, "!!!", "", "iVBORw0KGgo="};
      xml += " image" + std::to_string(i) + "=\"" + kPictures[m_in.Below(4)] + "\"";
    }
    xml += ">";
    unsigned options = m_in.Below(7);
    if (options == 0 && m_in.Below(3)) options = 2;
    if (m_in.Below(32) == 0) options = 36 + m_in.Below(5);
    for (unsigned o = 0; o < options; ++o) xml += Option();
    return xml + "</a>";
  }
  std::string Option() {
    if (m_in.Below(24) == 0) return Stray();
    std::string xml = "<o text=\"" + Text() + "\"";
    static const char* kRight[] = {nullptr, "1", "1", "TRUE"};
    if (const char* right = kRight[m_in.Below(4)]) xml += std::string(" isright=\"") + right + "\"";
    if (m_in.Below(8) == 0) xml += " sel=\"1\"";
    return xml + "/>";
  }

  fuzz::Bytes& m_in;
};

// ---------------------------------------------------------------------------------------
// What the candidate's answers are, ask by ask: every ask's `do` and its options' `sel`.

struct AskAnswers {
  std::string done;
  std::vector<std::string> sel;
  bool operator==(const AskAnswers& other) const {
    return done == other.done && sel == other.sel;
  }
};
using Answers = std::map<xmlNode*, AskAnswers>;

Answers Snapshot() {
  Answers answers;
  for (const char* path : {"/Root/SingAsk", "/Root/MulAsk", "/Root/ShareSingAsk",
                           "/Root/SelectMulAsk"}) {
    XmlCursor section = *PaperDocument;
    if (!section.MoveTo(path)) continue;
    XmlCursor problem = section;
    if (!problem.MoveToFirstChild()) continue;
    do {
      XmlCursor ask = problem;
      if (!ask.MoveToFirstChild()) continue;
      do {
        AskAnswers& entry = answers[ask.GetNode().node];
        entry.done = ask.GetAttr("do");
        XmlCursor option = ask;
        if (option.MoveToFirstChild()) {
          do entry.sel.push_back(option.GetAttr("sel"));
          while (option.MoveToNext());
        }
      } while (ask.MoveToNext());
    } while (problem.MoveToNext());
  }
  return answers;
}

bool IsFlagText(const std::string& text) { return text == "1" || text == "0"; }

void CheckAnswers(const Answers& before, const Answers& after, xmlNode* askBefore,
                  xmlNode* askAfter) {
  for (const auto& [node, now] : after) {
    auto was = before.find(node);
    if (was == before.end()) fuzz::Fail("an ask appeared in the paper");
    if (was->second == now) continue;
    if (node != askBefore && node != askAfter)
      fuzz::Fail("an answer was written into an ask the view did not stand on");
    if (now.done != was->second.done && !IsFlagText(now.done))
      fuzz::Fail("do written with a text other than 1 or 0");
    for (size_t i = 0; i < now.sel.size(); ++i) {
      if (now.sel[i] == was->second.sel[i]) continue;
      if (i >= 36) fuzz::Fail("an option beyond the 36th was saved");
      if (!IsFlagText(now.sel[i])) fuzz::Fail("sel written with a text other than 1 or 0");
    }
  }
}

// ---------------------------------------------------------------------------------------
// The candidate.

class Candidate {
 public:
  Candidate(FakePlatform& fake, CMainFrame& frame, fuzz::Bytes& in)
      : m_fake(fake), m_frame(frame), m_in(in) {}

  FakeFrame& Window() { return *static_cast<FakeFrame*>(m_frame.Frame()); }
  bool Closed() { return !m_frame.Frame() || Window().destroyed; }

  // Every dialog of the page library, whenever it opens, gets a few clicks or keys and
  // then OK, Cancel or nothing (which a modal run counts as Cancel).
  void AnswerDialogs() {
    for (const auto& [page, spec] : m_fake.pages) {
      const std::string name = page;
      m_fake.OnModal(name, [this, name](FakeHtmlDialog& d) { InDialog(name, d); });
    }
    for (int id : {102, 138, 100})
      m_fake.OnNativeDialog(id, [this](platform::fake::FakeNativeDialog& d) {
        // Buttons of the dialog (the calculator's keys), now and then any command at all.
        const unsigned presses = m_in.Below(24);
        for (unsigned i = 0; i < presses && !d.ended; ++i) {
          if (!d.controls.empty() && m_in.Below(8))
            d.Command(d.controls[m_in.Below(static_cast<unsigned>(d.controls.size()))].id);
          else
            d.Command(static_cast<int>(m_in.Below(1100)));
        }
        if (m_in.Bool()) d.EndDialog(m_in.Bool() ? platform::IDOK : platform::IDCANCEL);
      });
  }

  void InDialog(const std::string& page, FakeHtmlDialog& d) {
    if (m_depth >= 3) return;  // a dialog opened from a dialog opened from a dialog: enough
    ++m_depth;
    const unsigned steps = m_in.Below(4);
    for (unsigned i = 0; i < steps && !d.Ended(); ++i) {
      if (m_in.Bool()) {
        const std::vector<std::string> ids = IdsOf(page, d.Fake().Doc());
        if (!ids.empty()) d.Fake().Click(ids[m_in.Below(static_cast<unsigned>(ids.size()))]);
      } else {
        static const uint32_t kKeys[] = {platform::VK_LEFT, platform::VK_RIGHT, 'Y', 'N',
                                         platform::VK_SPACE, platform::VK_ESCAPE};
        d.Fake().Key(kKeys[m_in.Below(6)]);
      }
      while (!d.Ended() && d.Fake().NavigationPending()) d.Fake().CompleteNavigation();
    }
    if (!d.Ended()) {
      switch (m_in.Below(3)) {
        case 0: d.Fake().Click("ButtonOK"); break;
        case 1: d.Fake().Click("ButtonCancel"); break;
        default: break;
      }
    }
    --m_depth;
  }

  // Element ids that a page has now: those of its definition and those its script calls
  // created (option inputs, choose boxes, commentary buttons).
  std::vector<std::string> IdsOf(const std::string& page, platform::fake::FakeDocument* doc) {
    std::vector<std::string> ids;
    if (!doc) return ids;
    auto spec = m_fake.pages.find(page);
    if (spec != m_fake.pages.end())
      for (const auto& element : spec->second.elements)
        if (doc->ById(element.id)) ids.push_back(element.id);
    for (int i = 0; i < 40; ++i)
      for (const char* format : {"radio%d", "checkbox%d", "Selectbox%d"}) {
        char id[32];
        std::snprintf(id, sizeof id, format, i);
        if (doc->ById(id)) ids.push_back(id);
      }
    for (const char* id : {"sendCommentary", "viewCommentary"})
      if (doc->ById(id)) ids.push_back(id);
    return ids;
  }

  void Act() {
    platform::fake::FakeView& view = Window().Fake();
    // The next message box, if any, is answered by the input (the rest with OK).
    m_fake.AnswerMessageBoxes({m_in.Bool() ? platform::IDOK : platform::IDCANCEL});
    m_fake.connected = m_in.Below(8) != 0;
    switch (m_in.Below(12)) {
      case 0:
      case 1: {  // a key of the frame's table, with its modifiers held
        const auto& rows = Window().accelerators.Rows();
        if (rows.empty()) break;
        const platform::AcceleratorRow& row = rows[m_in.Below(static_cast<unsigned>(rows.size()))];
        if (row.shift) m_fake.keysDown.insert(platform::VK_SHIFT);
        if (row.match == platform::AcceleratorRow::Match::Character)
          view.Key(row.key, platform::WM_CHAR);
        else
          view.Key(row.key);
        m_fake.keysDown.clear();
        break;
      }
      case 2: {  // any key, as any message, with any modifiers
        static const uint32_t kMessages[] = {platform::WM_KEYDOWN, platform::WM_KEYUP,
                                             platform::WM_CHAR,    platform::WM_SYSKEYDOWN,
                                             platform::WM_SYSKEYUP, platform::WM_RBUTTONDOWN,
                                             platform::WM_RBUTTONUP, platform::WM_RBUTTONDBLCLK};
        const uint8_t modifiers = m_in.Byte();
        if (modifiers & 1) m_fake.keysDown.insert(platform::VK_SHIFT);
        if (modifiers & 2) m_fake.keysDown.insert(platform::VK_CONTROL);
        if (modifiers & 4) m_fake.keysDown.insert(platform::VK_MENU);
        view.Key(m_in.Byte(), kMessages[m_in.Below(8)]);
        m_fake.keysDown.clear();
        break;
      }
      case 3:
      case 4:
      case 5: {  // a click on an element of the page shown
        const std::vector<std::string> ids = IdsOf(view.PageName(), view.Doc());
        if (!ids.empty()) view.Click(ids[m_in.Below(static_cast<unsigned>(ids.size()))]);
        break;
      }
      case 6: {  // the candidate ticks or clears an option or a choose box
        static const char* kFormats[] = {"radio%d", "checkbox%d", "Selectbox%d"};
        char id[32];
        std::snprintf(id, sizeof id, kFormats[m_in.Below(3)], m_in.Below(40));
        if (view.Doc() && view.Doc()->ById(id)) view.Check(id, m_in.Bool());
        break;
      }
      case 7: {  // time passes: a moment, a few seconds, or many minutes
        static const uint64_t kSteps[] = {1, 999, 1000, 5000, 60000, 1800000, 7200000};
        // Every second of it is a tick of the view's timer: past two and a half hours (the
        // longest exam time here is two) time only creeps on, so that a run stays short.
        uint64_t step = kSteps[m_in.Below(7)];
        if (m_clockUsed + step > 9000000) step = 1000;
        m_clockUsed += step;
        m_fake.AdvanceClock(step);
        break;
      }
      case 8: {  // a command of the menu
        std::vector<uint32_t> commands;
        for (const auto& popup : Window().menu)
          for (const auto& item : popup.items)
            if (item.command != ID_APP_EXIT || m_in.Below(8) == 0) commands.push_back(item.command);
        if (!commands.empty())
          Window().Command(commands[m_in.Below(static_cast<unsigned>(commands.size()))]);
        break;
      }
      case 9:  // the page process dies
        if (m_in.Below(4) == 0) view.CrashPage();
        break;
      case 10:  // the close box, rarely
        if (m_in.Below(16) == 0) Window().CloseBox();
        break;
      default:  // leave the page loading: the next action meets a page that is not ready
        m_skipPump = true;
        return;
    }
    if (m_skipPump) {
      m_skipPump = false;
      return;
    }
    m_fake.Pump();
  }

 private:
  FakePlatform& m_fake;
  CMainFrame& m_frame;
  fuzz::Bytes& m_in;
  int m_depth = 0;
  bool m_skipPump = false;
  uint64_t m_clockUsed = 0;
};

std::string g_escaped;  // what reached the platform's guard in this run

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-exam-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  g_appPath = pattern;
  std::filesystem::create_directories(g_appPath + "/res");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_appPath, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes say how much of the rest makes the paper.
  const size_t paperBytes = ((size_t{data[0]} << 8) | data[1]) % (size - 1);
  fuzz::Bytes paperIn(data + 2, paperBytes);
  fuzz::Bytes in(data + 2 + paperBytes, size - 2 - paperBytes);

  const std::string xml = PaperBuilder(paperIn).Build();
  {
    FakePlatform fake;
    CExamApp app{fake};
    app.m_strAppPath = g_appPath;
    app.m_strPageModulePath = "/lib/res/Resource.dll";
    app.m_strCommentaryUrl = "http://127.0.0.1:9/commentary";
    app.m_strUserName = "u";
    app.m_pXmlHttp = std::make_unique<XmlHttpRequest>(fake);
    // The commentary server answers from the input too: a list, a refusal or nonsense.
    fake.httpResponder = [&in](const std::string&, const std::string&) {
      static const char* kReplies[] = {
          "<Result result=\"1\"/>",
          "<Result result=\"1\"><c username=\"a\" text=\"t\" date=\"d\"/>x<!--c--></Result>",
          "<Result result=\"0\" messeage=\"no\"/>", "<Other/>", "not xml"};
      std::string body = kReplies[in.Below(5)];
      if (in.Below(4) == 0) {
        body = "<Result result=\"1\">";
        for (unsigned i = in.Below(50); i > 0; --i) body += "<c username=\"u\" text=\"t\"/>";
        body += "</Result>";
      }
      return platform::HttpReply{in.Below(8) != 0, {}, {}, 200, body};
    };
    g_escaped.clear();
    platform::SetGuardReporter([](const std::string& where, const std::string& what) {
      if (g_escaped.empty()) g_escaped = where + ": " + what;
    });

    PaperDocument = std::make_unique<XmlCursor>();
    if (!PaperDocument->LoadFromXML(xml)) fuzz::Fail("the grammar built a paper that does not load");
    {
      auto frame = std::make_unique<CMainFrame>(app);
      Candidate candidate(fake, *frame, in);
      candidate.AnswerDialogs();
      frame->LoadFrame();
      fake.Pump();
      if (!g_escaped.empty()) {
        std::fprintf(stderr, "escaped: %s\n", g_escaped.c_str());
        fuzz::Fail("an exception reached the platform's guard at the start");
      }
      // FUZZ_TRACE=1 shows where a reproducer goes, step by step.
      static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
      for (int step = 0; step < 400 && !in.Empty() && !candidate.Closed(); ++step) {
        const Answers before = Snapshot();
        xmlNode* askBefore = frame->View().m_xmlAsk.GetNode().node;
        candidate.Act();
        if (trace)
          std::fprintf(stderr, "step %d: state %d, page %s, clock %llu\n", step,
                       frame->View().m_nState, candidate.Window().Fake().PageName().c_str(),
                       static_cast<unsigned long long>(fake.Now()));
        CheckAnswers(before, Snapshot(), askBefore, frame->View().m_xmlAsk.GetNode().node);
        if (frame->View().m_nOptionCount < 0 || frame->View().m_nOptionCount > 36)
          fuzz::Fail("option count outside 0..36");
        if (!g_escaped.empty()) {
          std::fprintf(stderr, "escaped: %s\n", g_escaped.c_str());
          fuzz::Fail("an exception reached the platform's guard");
        }
      }
    }
    PaperDocument.reset();
  }
  platform::SetGuardReporter(nullptr);
  return 0;
}
