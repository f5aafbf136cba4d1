// Platform services of the GTK backend: profile files, the res: scheme's address rules and
// the fresh temporary picture, timers, tick count, screen, wait cursor, connection override.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/gtk/PageScheme.h"
#include "test_gtk_support.h"

namespace gtktest {
namespace {

using namespace platform;

// Exercises the services a program asks of m_platform, which GtkFixture builds for a test in a
// temporary home. Timers and posted commands are delivered by the GLib main loop, so they stay
// silent until WaitFor, Pump or RunMainLoop turns it, and a check that nothing came has to pump
// first. The res: address rules are tested as plain functions and need no display. The HTTP test
// talks to a one-exchange server that runs on its own thread.
class GtkPlatformTest : public GtkFixture {};

TEST_F(GtkPlatformTest, ProfileFolderAndFileArePrivateEvenUnderAnOpenUmask) {
  // The umask belongs to the whole process. At 0 it takes no bits away, so the modes read below
  // come from the profile code alone: a file created with 0666 would show as 0666 here, but as
  // 0644 under a umask of 022. It is put back before the first ASSERT, which could leave the test
  // early.
  mode_t old = umask(0);
  Profile& profile = m_platform->GetProfile();
  EXPECT_TRUE(profile.WriteProfileString("Private", "name", U8(u8"张三")));
  EXPECT_TRUE(profile.WriteProfileInt("Private", "save", 1));
  umask(old);
  std::string folder = m_home.Path() + "/config/ZelvarSoftWare";
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits: a private folder has st_mode 040700, which leaves 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder + "/Tarnwell.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(profile.GetProfileString("Private", "name", ""), U8(u8"张三"));
  EXPECT_EQ(profile.GetProfileInt("Private", "save", 0), 1);
}

TEST(GtkResPath, AddressesResolveOnlyToLoadedModulesAndTheirTemporaryPicture) {
  auto loaded = [](const std::string& p) { return p == "/opt/exam/res/Resource.dll"; };
  auto folder = [](const std::string& f) { return f == "/opt/exam/res"; };
  using K = gtk::ResTarget::Kind;
  // The fields kind, module and page are compared only where resolves is true; the other rows
  // carry fillers. The picture's name matches in any letter case and comes back in lower case:
  // PaperTemp.JPG gives /opt/exam/res/papertemp.jpg.
  struct Row {
    const char* path;
    bool resolves;
    K kind;
    const char* module;
    const char* page;
  } rows[] = {
      {"/opt/exam/res/Resource.dll/main.html", true, K::Page, "/opt/exam/res/Resource.dll", "main.html"},
      {"/opt/exam/res/Resource.dll/img/a.png", true, K::Page, "/opt/exam/res/Resource.dll", "img/a.png"},
      {"/opt/exam/res/papertemp.jpg", true, K::TempPicture, "/opt/exam/res/papertemp.jpg", ""},
      {"/opt/exam/res/PaperTemp.JPG", true, K::TempPicture, "/opt/exam/res/papertemp.jpg", ""},
      {"/opt/exam/res/Resource.dll/../../../etc/passwd", false, K::Page, "", ""},
      {"/opt/exam/res/Resource.dll/", false, K::Page, "", ""},
      {"/opt/exam/res/Other.dll/main.html", false, K::Page, "", ""},
      {"/opt/exam/res/user.xml", false, K::Page, "", ""},
      {"/opt/exam/papertemp.jpg", false, K::Page, "", ""},
      {"/etc/passwd", false, K::Page, "", ""},
      {"relative/Resource.dll/main.html", false, K::Page, "", ""},
      {"", false, K::Page, "", ""},
  };
  for (const Row& row : rows) {
    std::optional<gtk::ResTarget> target = gtk::ResolveResPath(row.path, loaded, folder);
    ASSERT_EQ(target.has_value(), row.resolves) << row.path;
    if (!target) continue;
    EXPECT_EQ(target->kind, row.kind) << row.path;
    EXPECT_EQ(target->modulePath, row.module) << row.path;
    EXPECT_EQ(target->pageName, row.page) << row.path;
  }
  EXPECT_EQ(gtk::MimeTypeOf("main.HTML"), "text/html");
  EXPECT_EQ(gtk::MimeTypeOf("f.woff2"), "font/woff2");
  EXPECT_EQ(gtk::MimeTypeOf("setup.xml"), "");
}

// The width serves as the picture's mark: a file written 3 wide is reported by the page as "w3".
// The function returns void because ASSERT_TRUE needs that, and a failure leaves only this helper,
// not the test.
void WriteJpeg(const std::string& path, int width) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, 2);
  gdk_pixbuf_fill(pixbuf, 0x3366aaff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, nullptr));
  g_object_unref(pixbuf);
}

TEST_F(GtkPlatformTest, SchemeServesTheTemporaryPictureFreshAndNothingOutsideTheLibrary) {
  RecordingEvents events;
  OpenFrame(events);
  std::string folder = m_home.Path() + "/res";
  std::string other = m_home.Path() + "/other";
  std::filesystem::create_directories(other);
  // The copy lies on disk but is not loaded. The RTLD_NOLOAD call at the end returns a handle only
  // for a library already in the process, so null shows that no address above loaded it.
  std::filesystem::copy_file(m_modulePath, other + "/Resource.dll");
  // Loads the address into an Image and returns "w" plus its natural width, "error", or an empty
  // string after 5 seconds. The title is cleared first so that the last answer cannot pass for
  // this one, and the handlers are set before src so that neither outcome is missed.
  auto load = [&](const std::string& url) {
    Eval("document.title = ''; window.__img = new Image();"
         "__img.onload = function () { document.title = 'w' + __img.naturalWidth; };"
         "__img.onerror = function () { document.title = 'error'; };"
         "__img.src = " + std::string("'") + url + "'; 0");
    std::string title;
    WaitFor([&] { return !(title = Eval("document.title")).empty(); }, 5000);
    return title;
  };
  WriteJpeg(folder + "/papertemp.jpg", 3);
  EXPECT_EQ(load("res://" + folder + "/papertemp.jpg?1"), "w3");
  WriteJpeg(folder + "/papertemp.jpg", 5);
  EXPECT_EQ(load("res://" + folder + "/papertemp.jpg?2"), "w5");  // read afresh
  EXPECT_EQ(load("res://" + folder + "/papertemp.jpg?2"), "w5");
  // The picture does exist here, so "error" instead of "w4" means the address was refused, not
  // that the file was missing.
  WriteJpeg(other + "/papertemp.jpg", 4);
  EXPECT_EQ(load("res://" + other + "/papertemp.jpg"), "error");  // no library loaded there
  EXPECT_EQ(load("res://" + other + "/Resource.dll/picture.jpg"), "error");
  EXPECT_EQ(load("res://" + m_modulePath + "/nosuch.png"), "error");
  EXPECT_EQ(load("res:///etc/passwd"), "error");
  // An address never loads a module.
  EXPECT_EQ(dlopen((other + "/Resource.dll").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(GtkPlatformTest, TimersReplaceKillAndTickThroughTheMainLoop) {
  std::vector<std::string> ticks;
  EXPECT_EQ(m_platform->SetTimer(1, 10, [&](uint32_t id) { ticks.push_back("old " + std::to_string(id)); }), 1u);
  // The same id replaces the first callback before the main loop has turned, so a single "old 1"
  // in ticks would mean that both timers live.
  EXPECT_EQ(m_platform->SetTimer(1, 10, [&](uint32_t id) { ticks.push_back("new " + std::to_string(id)); }), 1u);
  ASSERT_TRUE(WaitFor([&] { return ticks.size() >= 2; }));
  m_platform->KillTimer(1);
  size_t seen = ticks.size();
  // Long enough for about six ticks of a 10 ms timer, had it survived.
  Pump(60);
  EXPECT_EQ(ticks.size(), seen);
  for (const std::string& t : ticks) EXPECT_EQ(t, "new 1");
  // A tick that kills its own timer ends it.
  int count = 0;
  // KillTimer runs here while the timer's own callback is still active. The 80 ms below would hold
  // some 16 periods of 5 ms.
  m_platform->SetTimer(9, 5, [&](uint32_t id) {
    ++count;
    m_platform->KillTimer(id);
  });
  Pump(80);
  EXPECT_EQ(count, 1);
}

TEST_F(GtkPlatformTest, TickCountScreenAndConnectionOverride) {
  uint32_t a = m_platform->GetTickCount();
  g_usleep(30000);
  uint32_t b = m_platform->GetTickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x0000000E is 30.
  EXPECT_GE(static_cast<uint32_t>(b - a), 29u);
  EXPECT_LT(static_cast<uint32_t>(b - a), 500u);
  GdkRectangle monitor;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &monitor);
  Size size = m_platform->GetScreenSize();
  EXPECT_EQ(size.cx, monitor.width);
  EXPECT_EQ(size.cy, monitor.height);
  setenv("TARNWELL_ASSUME_ONLINE", "1", 1);
  EXPECT_TRUE(m_platform->IsInternetConnected());
  unsetenv("TARNWELL_ASSUME_ONLINE");
  EXPECT_FALSE(m_platform->IsKeyDown(VK_CONTROL));
  EXPECT_FALSE(m_platform->IsKeyDown(VK_MENU));
}

TEST_F(GtkPlatformTest, WaitCursorIsCountedOverOurWindows) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gtk::ToplevelOf(&frame)));
  EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
  // The count goes 1, 2, then 1 after the first End, which must keep the cursor, and 0 after the
  // second, which clears it.
  m_platform->BeginWaitCursor();
  m_platform->BeginWaitCursor();
  ASSERT_NE(gdk_window_get_cursor(window), nullptr);
  m_platform->EndWaitCursor();
  EXPECT_NE(gdk_window_get_cursor(window), nullptr);
  m_platform->EndWaitCursor();
  EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
  m_platform->EndWaitCursor();  // one too many changes nothing
  EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
}

TEST_F(GtkPlatformTest, MainLoopEndsWhenTheFrameIsDestroyed) {
  RecordingEvents events;
  FrameWindow& frame = OpenFrame(events);
  // Posted before closer is set, yet closer receives it, because nothing is delivered until
  // RunMainLoop turns the loop. There is no timeout: if Destroy did not end the loop, the test
  // would hang.
  frame.PostCommand(1);
  struct Closer : FrameEvents {
    FrameWindow* frame;
    bool OnCommand(uint32_t) override {
      frame->Destroy();
      return true;
    }
    void OnClose() override {}
  } closer;
  closer.frame = &frame;
  frame.SetEvents(&closer);
  m_platform->RunMainLoop();  // returns: Destroy ended it
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk::ToplevelOf(&frame))));
}

}  // namespace
}  // namespace gtktest

namespace gtktest {
namespace {

// One HTTP exchange on 127.0.0.1: reads a request, waits, answers with `reply`.
class SlowServer {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname reads back. The socket listens
  // before the constructor returns, so a client may connect even if the thread has not reached
  // accept.
  SlowServer(int delayMs, std::string reply) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_fd, 1);
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this, delayMs, reply] {
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buffer[4096];
      // A request may arrive in pieces, so reading goes on until the blank line and the whole body
      // are in. With the blank line at 100 and a body of 22 bytes, that is 100 + 4 + 22 = 126
      // bytes.
      while (true) {
        ssize_t n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        size_t cl = request.find("Content-Length: ");
        size_t want = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
        if (request.size() >= end + 4 + want) break;
      }
      // Stored before the answer is sent, so Request() is meant to be read once the reply has
      // arrived.
      m_request = request;
      g_usleep(static_cast<gulong>(delayMs) * 1000);
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
      send(c, answer.data(), answer.size(), 0);
      close(c);
    });
  }
  ~SlowServer() {
    // Wakes a thread still waiting in accept, which then ends; without this the join could wait
    // forever. The descriptor is closed only after the thread has finished with it.
    shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_port; }
  const std::string& Request() const { return m_request; }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
  std::string m_request;
};

TEST_F(GtkPlatformTest, HttpPostWaitsUnderTheHoldAndReturnsTheReply) {
  SlowServer server(300, U8(u8"<reply result=\"1\">好</reply>"));
  std::vector<std::string> log;
  bool inPost = false;
  // Over the 300 ms exchange this timer falls due about 15 times. The flag records whether a tick
  // ran inside HttpPost or after it.
  m_platform->SetTimer(6, 20, [&](uint32_t) { log.push_back(inPost ? "tick in post" : "tick"); });
  inPost = true;
  HttpReply reply = m_platform->HttpPost("http://127.0.0.1:" + std::to_string(server.Port()) + "/c",
                                         U8(u8"<request>问</request>"));
  inPost = false;
  EXPECT_TRUE(reply.transferOk) << reply.errorText;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, U8(u8"<reply result=\"1\">好</reply>"));
  EXPECT_NE(server.Request().find(U8(u8"<request>问</request>")), std::string::npos);
  EXPECT_TRUE(log.empty());  // nothing re-entered during the exchange
  ASSERT_TRUE(WaitFor([&] { return !log.empty(); }));
  m_platform->KillTimer(6);
  EXPECT_EQ(log.front(), "tick");
}

}  // namespace
}  // namespace gtktest
