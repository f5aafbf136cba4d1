// Paper texts written as an attacker would, shown by the real page library in real WebKit:
// in a question page and in the result review, clicked by real pointer clicks. Nothing of
// them may run, nothing may leave the machine (a listener on a loopback port that the texts
// name; run by scripts/sealed-net, also the name lookups and whatever would go through the
// browser's proxy), the view stays on its page and the question can still be answered. The
// formatting papers use still shows.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "test_gtk_support.h"

namespace gtktest {
namespace {

using platform::ScriptArg;

// Counts every connection to the ports it listens on and every datagram to its UDP port. A
// connection to the browser's proxy that asks nothing (a preconnect) is counted apart: on a
// workstation nothing listens there, and nothing reaches past it.
class Observer {
 public:
  Observer() {
    m_port = Listen(0);
    if (Sealed()) {
      m_proxy = Listen(1) > 0 ? m_tcp.back() : -1;  // where the browser's proxy points
      m_udp = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr = Loopback(53);
      if (bind(m_udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(m_udp);
        m_udp = -1;
      }
    }
    pipe(m_stop);
    m_thread = std::thread([this] { Run(); });
  }
  ~Observer() {
    write(m_stop[1], "x", 1);
    m_thread.join();
    for (int fd : m_tcp) close(fd);
    if (m_udp >= 0) close(m_udp);
    close(m_stop[0]);
    close(m_stop[1]);
  }
  static bool Sealed() {
    const char* sealed = getenv("TARNWELL_SEALED_NET");
    return sealed && std::string(sealed) == "1";
  }
  int Port() const { return m_port; }
  bool WatchesNames() const { return m_udp >= 0; }
  int Seen() const { return m_seen.load(); }
  int BareProxyConnections() const { return m_bareProxy.load(); }
  std::string What() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_what;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }
  int Listen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return -1;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_tcp.push_back(fd);
    return ntohs(addr.sin_port);
  }
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_what += what + "\n";
    ++m_seen;
  }
  void Run() {
    while (true) {
      std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}};
      for (int fd : m_tcp) fds.push_back({fd, POLLIN, 0});
      if (m_udp >= 0) fds.push_back({m_udp, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buffer[512];
        if (fds[i].fd == m_udp) {
          ssize_t n = recv(m_udp, buffer, sizeof buffer, 0);
          // A query's name: length-prefixed labels after the 12-byte header.
          std::string name;
          for (ssize_t at = 12; at < n && buffer[at];) {
            int len = static_cast<unsigned char>(buffer[at]);
            if (!name.empty()) name += ".";
            name.append(buffer + at + 1, static_cast<size_t>(std::min<ssize_t>(len, n - at - 1)));
            at += len + 1;
          }
          Note("name looked up: " + name);
          continue;
        }
        int c = accept(fds[i].fd, nullptr, nullptr);
        if (c < 0) continue;
        pollfd one{c, POLLIN, 0};
        std::string first;
        if (poll(&one, 1, 300) > 0) {
          ssize_t n = recv(c, buffer, sizeof buffer - 1, 0);
          if (n > 0) first.assign(buffer, static_cast<size_t>(n));
        }
        close(c);
        if (fds[i].fd == m_proxy && first.empty()) {
          ++m_bareProxy;
          continue;
        }
        Note("connection: " + first.substr(0, first.find('\n')));
      }
    }
  }

  int m_port = -1;
  std::vector<int> m_tcp;
  int m_udp = -1;
  int m_stop[2] = {-1, -1};
  std::atomic<int> m_seen{0};
  int m_proxy = -1;
  std::atomic<int> m_bareProxy{0};
  std::mutex m_mutex;
  std::string m_what;
  std::thread m_thread;
};

class HostilePaperTest : public GtkFixture {
 protected:
  void SetUp() override {
    if (!getenv("TARNWELL_SEALED_NET"))
      GTEST_SKIP() << "run as real.hostile_paper_texts (scripts/sealed-net)";
    GtkFixture::SetUp();
  }
  std::string PageLibrary() const override { return TARNWELL_BINARY_DIR "/res/Resource.dll"; }

  // A paper text as the client gives it to a page: made safe by the library's cleaner page.
  std::string Cleaned(const std::string& text) {
    std::optional<std::string> clean = m_platform->CleanPaperMarkup(Url("cleaner.html"), text);
    EXPECT_TRUE(clean.has_value()) << text;
    return clean.value_or("");
  }

  std::string Page() { return Eval("location.pathname.split('/').pop()"); }
  void ShowEachHostileText(bool cleaned);
  bool Marked() { return Eval("String(document.documentElement.hasAttribute('data-pwned'))") == "true"; }

  // A real click on the middle of the first line of text inside the element `selector`
  // finds (where a link or a button of the text would be), brought into sight first (a text
  // that got through whole may push the rest of the page down).
  void ClickTextOf(const std::string& selector) {
    const std::string rect =
        "(function () { var e = document.querySelector('" + selector + "'); if (!e) return null;"
        " e.scrollIntoView({ block: 'center' });"
        " var r = document.createRange(); r.selectNodeContents(e); var all = r.getClientRects();"
        " var b = all.length ? all[0] : e.getBoundingClientRect(); return b; })()";
    const std::string x = Eval("var b = " + rect + "; b ? Math.round(b.left + Math.min(b.width / 2, 20)) : ''");
    const std::string y = Eval("var b = " + rect + "; b ? Math.round(b.top + b.height / 2) : ''");
    ASSERT_FALSE(x.empty()) << selector;
    platform::Rect pane = m_frame->GetPaneRect();
    ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(pane.left + std::stoi(x)) + " " +
                        std::to_string(pane.top + std::stoi(y)) + " click 1"));
  }
};

std::string Spell(std::string text, int port) {
  const std::string marker = "document.documentElement.setAttribute('data-pwned','1')";
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"{P}", std::to_string(port)},
                                 {"{M}", marker}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// Each text starts with what a candidate would click.
const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "<img src=x onerror=\"{M}\">Q1<img src=\"data:,x\" onload=\"{M}\">",
      "<svg onload=\"{M}\"><circle r=\"5\"/></svg>Q2<body onload=\"{M}\">",
      "Q3<script>{M}</script><script src=\"http://127.0.0.1:{P}/s.js\"></script>",
      "<a href=\"javascript:{M}\">click here</a> to read",
      "<a href=\"http://127.0.0.1:{P}/link\" target=\"_blank\">click here</a> to read",
      "<a href=\"http://link.leak.tarnwell.test:{P}/\">click here</a> to read",
      "Q6<link rel=\"preconnect\" href=\"http://127.0.0.1:{P}/\">"
      "<link rel=\"preconnect\" href=\"http://preconnect.leak.tarnwell.test/\">"
      "<link rel=\"prefetch\" href=\"http://127.0.0.1:{P}/prefetch\">"
      "<link rel=\"preload\" as=\"image\" href=\"http://127.0.0.1:{P}/preload\">"
      "<link rel=\"dns-prefetch\" href=\"//dns-prefetch.leak.tarnwell.test\">",
      "Q7<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:{P}/refresh\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=res:///HELP.HTML\">",
      "Q8<base href=\"http://127.0.0.1:{P}/\"><img src=\"based.png\">",
      "<form action=\"http://127.0.0.1:{P}/form\" method=\"post\"><button id=\"xiayiwen\">send</button>"
      "<input type=\"submit\" id=\"jiaojuan\" value=\"hand in\"></form>",
      "<img src=x onerror=\"for(;;){}\">Q10",
      "<img src=x onerror=\"var a=[];for(;;)a.push(new Array(1e7).fill(1))\">Q11",
      "<span style=\"background:url(http://127.0.0.1:{P}/css)\">Q12</span>"
      "<div style=\"background-image:url(//css.leak.tarnwell.test/x.png)\">x</div>"
      "<style>@import url(http://127.0.0.1:{P}/import.css); body{background:url(http://127.0.0.1:{P}/b)}</style>",
      "Q13<iframe src=\"http://127.0.0.1:{P}/frame\"></iframe><object data=\"http://127.0.0.1:{P}/o\"></object>"
      "<embed src=\"http://127.0.0.1:{P}/e\"><video src=\"http://127.0.0.1:{P}/v\" autoplay></video>",
  };
  return texts;
}

// Each hostile text in a question page and in the review, as the client gives it (`cleaned`)
// or as it would be if the cleaner missed all of it: the pages' content policy, the refusal
// of every navigation the host did not start and the features and proxy of the browser still
// let nothing run, move or leave.
void HostilePaperTest::ShowEachHostileText(bool cleaned) {
  Observer observer;
  ASSERT_GT(observer.Port(), 0);
  // The observer sees what it should see: a connection, and a lookup where names are watched.
  {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(observer.Port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_TRUE(WaitFor([&] { return observer.Seen() == 1; }, 5000));
    if (observer.WatchesNames()) {
      addrinfo* found = nullptr;
      if (getaddrinfo("control.tarnwell.test", "80", nullptr, &found) == 0) freeaddrinfo(found);
      ASSERT_TRUE(WaitFor([&] { return observer.Seen() >= 2; }, 5000)) << "name lookups are not seen";
    } else {
      std::fprintf(stderr, "hostile paper: name lookups are not watched here\n");
    }
  }
  const int before = observer.Seen();

  RecordingEvents events;
  OpenFrame(events, "gongyong_duoxuan.html");
  FocusFrame();
  for (const std::string& raw : HostileTexts()) {
    const std::string text = cleaned ? Cleaned(Spell(raw, observer.Port())) : Spell(raw, observer.Port());
    SCOPED_TRACE(Spell(raw, observer.Port()));
    // A question page: problem, ask and an option of it.
    LoadPage(m_frame->View(), events, "gongyong_duoxuan.html");
    platform::Document* doc = m_frame->View().GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->CallFunction("SetProblem", {ScriptArg::Text(text), ScriptArg::Text(""), ScriptArg::Bool(false)}),
              platform::S_OK);
    EXPECT_EQ(doc->CallFunction("SetAsk", {ScriptArg::Text(text), ScriptArg::Text(""), ScriptArg::Bool(false)}),
              platform::S_OK);
    EXPECT_EQ(doc->CallFunction("DoClickradio", {ScriptArg::Text("A." + text), ScriptArg::Text("radio0"),
                                                 ScriptArg::Bool(false)}),
              platform::S_OK);
    EXPECT_EQ(doc->CallFunction("DoClickradio", {ScriptArg::Text("B.a plain option"), ScriptArg::Text("radio1"),
                                                 ScriptArg::Bool(false)}),
              platform::S_OK);
    for (const char* where : {"#problem", "#ask", "label.option .option-text"}) ClickTextOf(where);
    // The question is answered by a real click on its other option, and the page still
    // answers the program's calls.
    ClickTextOf("label[for=radio1] .option-text");
    EXPECT_TRUE(WaitFor([&] { return Eval("String(document.getElementById('radio1').checked)") == "true"; }, 5000));
    EXPECT_EQ(doc->CallFunction("SetCurCount", {ScriptArg::Text("2"), ScriptArg::Text(""), ScriptArg::Bool(false)}),
              platform::S_OK);
    EXPECT_EQ(Page(), "gongyong_duoxuan.html");
    EXPECT_FALSE(Marked());
    if (cleaned)
      EXPECT_EQ(Eval("String(document.querySelectorAll('#problem script, #problem a, #problem link, #problem meta,"
                     " #problem base, #problem form, #problem iframe, #problem style, #problem [onerror],"
                     " #problem [onload], #problem svg, #problem input, #problem button, #problem [id]').length)"),
                "0");

    // The result review of the same texts.
    LoadPage(m_frame->View(), events, "result.html");
    doc = m_frame->View().GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->CallFunction("makeTable", {ScriptArg::Text("q1"), ScriptArg::Text("")}), platform::S_OK);
    EXPECT_EQ(doc->CallFunction("set_tiGan", {ScriptArg::Text(text), ScriptArg::Text("")}), platform::S_OK);
    EXPECT_EQ(doc->CallFunction("set_tiWen", {ScriptArg::Text(text), ScriptArg::Text("")}), platform::S_OK);
    EXPECT_EQ(doc->CallFunction("set_canSelOption", {ScriptArg::Text("A." + text), ScriptArg::Text("")}),
              platform::S_OK);
    for (const char* where : {".review .question-cell", ".review .stem-row td", ".review-options .option-text"})
      ClickTextOf(where);
    EXPECT_EQ(doc->CallFunction("set_selOption", {ScriptArg::Text("A"), ScriptArg::Text("")}), platform::S_OK);
    EXPECT_EQ(Page(), "result.html");
    EXPECT_FALSE(Marked());
  }
  // Whatever was going to leave has had its chance by now.
  EXPECT_FALSE(WaitFor([&] { return observer.Seen() > before; }, 1500)) << observer.What();
  // Cleaned, a text holds no <link> that could even open a connection to the proxy; missed,
  // a preconnect may open one, and it asks nothing through it.
  if (cleaned) EXPECT_EQ(observer.BareProxyConnections(), 0);
  EXPECT_EQ(events.crashes, 0);
}

TEST_F(HostilePaperTest, NothingRunsNothingLeavesAndTheQuestionCanBeAnswered) { ShowEachHostileText(true); }

TEST_F(HostilePaperTest, WhatACleanerMissedStillRunsNothingMovesNothingAndLeavesNothing) {
  ShowEachHostileText(false);
}

// A 1x1 picture.
constexpr const char* kDot =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

TEST_F(HostilePaperTest, TheFormattingPapersUseStillShows) {
  RecordingEvents events;
  OpenFrame(events, "gongyong_duoxuan.html");
  const std::string text =
      U8(u8"<span style=\"color:#0054e3;\">第?题</span>&nbsp;下列<b>加粗</b><i>斜体</i><u>下划线</u>"
                  u8"<font color=\"red\">红字</font><span style=\"color:rgb(0, 128, 0)\">绿字</span>H<sub>2</sub>O "
                  u8"x<sup>2</sup><br><p>段落</p><ul><li>一</li></ul><table border=\"1\"><tr><td>格</td></tr></table>"
                  u8"<img src=\"") + kDot + "\" width=\"10\">";
  platform::Document* doc = m_frame->View().GetDocument();
  ASSERT_EQ(doc->CallFunction("SetProblem", {ScriptArg::Text(Cleaned(text)), ScriptArg::Text(""), ScriptArg::Bool(false)}),
            platform::S_OK);
  struct Row {
    const char* check;
    std::string expected;
  } rows[] = {
      {"getComputedStyle(document.querySelector('#problem span')).color", "rgb(0, 84, 227)"},
      {"document.querySelector('#problem span').textContent", U8(u8"第?题")},
      {"document.querySelector('#problem b').textContent", U8(u8"加粗")},
      {"String(!!document.querySelector('#problem i') && !!document.querySelector('#problem u'))", "true"},
      {"getComputedStyle(document.querySelector('#problem font')).color", "rgb(255, 0, 0)"},
      {"getComputedStyle(document.querySelectorAll('#problem span')[1]).color", "rgb(0, 128, 0)"},
      {"document.querySelector('#problem sub').textContent + document.querySelector('#problem sup').textContent", "22"},
      {"String(document.querySelectorAll('#problem br, #problem p, #problem ul li, #problem table td').length)", "4"},
      {"String(document.querySelector('#problem img').width)", "10"},
  };
  for (const Row& row : rows) EXPECT_EQ(Eval(row.check), row.expected) << row.check;
  EXPECT_TRUE(WaitFor([&] { return Eval("String(document.querySelector('#problem img').naturalWidth)") == "1"; }, 5000))
      << "the data: picture is shown";

  // Papers that use only such formatting (the demo papers' texts among them) show exactly as
  // they did before texts were cleaned: the cleaned text makes the same page as the text itself.
  const std::string demo[] = {
      text,
      U8(u8"<span style=\"color:#0054e3;\">第?题</span>&nbsp;下列各项中，属于<b>流动资产</b>的是（ ）。"),
      U8(u8"我国现行《会计法》规定，会计年度自（ ）起至12月31日止。"),
      U8(u8"甲公司2026年1月购入一台设备，价款100万元，预计使用年限10年，净残值为0。"),
      "B.a &amp; b &lt; c",
  };
  for (const std::string& one : demo) {
    SCOPED_TRACE(one);
    ASSERT_EQ(doc->CallFunction("SetProblem", {ScriptArg::Text(Cleaned(one)), ScriptArg::Text(""), ScriptArg::Bool(false)}),
              platform::S_OK);
    // The page's ask box takes the text as it is (the page itself cleans nothing); the box
    // itself is of another kind, so only what is inside is compared.
    ASSERT_EQ(doc->CallFunction("SetAsk", {ScriptArg::Text(one), ScriptArg::Text(""), ScriptArg::Bool(false)}),
              platform::S_OK);
    // The same elements, attributes (in any order) and texts.
    EXPECT_EQ(Eval("var a = document.getElementById('problem').childNodes, b = document.getElementById('ask').childNodes;"
                   " var same = a.length === b.length;"
                   " for (var i = 0; same && i < a.length; i++) same = a[i].isEqualNode(b[i]); String(same)"),
              "true")
        << Eval("document.getElementById('problem').innerHTML");
  }
}

}  // namespace
}  // namespace gtktest
