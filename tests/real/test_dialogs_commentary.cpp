// The commentary dialog against the real commentary server on 127.0.0.1 with its own
// database, in real WebKit: the list, paging by real clicks, a comment with blanks, Y, N and
// Chinese text typed with real keys into the comment field and sent, and page 1 of the new
// list with it on top. Outside the field a space answers the dialog.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "net/CommentDlg.h"
#include "platform/CodePage.h"
#include "test_dialogs_support.h"

namespace dialogtest {
namespace {

using gtktest::U8;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server binary on a free loopback port; stopped (and waited for) at the end.
class ServerRun {
 public:
  ServerRun(const std::string& folder) : m_log(folder + "/server.log") {
    const std::string binary = TARNWELL_BINARY_DIR "/server/tarnwell-commentary-server";
    const std::string database = folder + "/comments.sqlite3";
    m_pid = fork();
    if (m_pid == 0) {
      int fd = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--database",
            database.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+/commentary)");
    gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
    while (m_pid > 0 && g_get_monotonic_time() < end) {
      std::smatch m;
      std::string log = ReadText(m_log);
      if (std::regex_search(log, m, listening)) {
        m_url = m[1];
        break;
      }
      g_usleep(20000);
    }
  }
  ~ServerRun() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
      g_usleep(20000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  const std::string& Url() const { return m_url; }
  std::string Log() const { return ReadText(m_log); }

 private:
  std::string m_log;
  pid_t m_pid = -1;
  std::string m_url;
};

class CommentaryTest : public DialogsFixture {
 protected:
  void SetUp() override {
    DialogsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The test machine may have no network interface besides loopback.
    setenv("TARNWELL_ASSUME_ONLINE", "1", 1);
    m_server = std::make_unique<ServerRun>(m_dir.Path());
    ASSERT_FALSE(m_server->Url().empty()) << m_server->Log();
    m_app->m_strCommentaryUrl = m_server->Url();
  }
  void TearDown() override {
    m_server.reset();
    DialogsFixture::TearDown();
  }
  // Adds a comment as another candidate would, through the same exchange.
  void Seed(const std::string& qid, const std::string& user, const std::string& note) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result qid=\"" + qid +
                       "\" method=\"up\" un=\"" + user + "\" note=\"" + note + "\"/>";
    ASSERT_TRUE(m_app->PostXml(m_app->m_strCommentaryUrl, text)) << m_server->Log();
    ASSERT_NE(text.find("result=\"1\""), std::string::npos) << text;
  }
  std::unique_ptr<ServerRun> m_server;
};

TEST_F(CommentaryTest, ListPageTypeAndSendWithRealKeys) {
  for (int i = 0; i < 25; ++i) Seed("Q-42", "考生" + std::to_string(i), "评论 " + std::to_string(i));
  Seed("Q-other", "别人", "不是这道题的");
  m_app->m_strUserName = "考生甲";

  CCommentDlg dlg(m_app->Pages(), *m_app, 103, "TISHI_COMMENT.HTML", nullptr);
  ASSERT_EQ(dlg.FetchComments("Q-42"), 1);

  // The list as the page shows it: count, first and last text, the page counter.
  auto listShows = [&](int count, const std::string& first, const std::string& last,
                       const std::string& pageInfo) {
    std::string script =
        "(function(){var t=document.querySelectorAll('#comment-list .comment-text');"
        "if(t.length!==" + std::to_string(count) + ")return 'count '+t.length;"
        "return t[0].textContent+'|'+t[t.length-1].textContent+'|'+"
        "document.getElementById('page-info').textContent;})()";
    return Eval(dlg, script) == first + "|" + last + "|" + pageInfo;
  };
  const std::string typed = U8(u8"这道题 Yes no Y N y n 空格也能输入");
  // The letters and blanks go as plain key presses on their own key codes; only the Chinese
  // text needs xdotool's typing, which maps each character to a spare key code for a moment.
  const std::vector<std::string> keys = {
      "type --delay 120 '" + U8(u8"这道题") + "'",
      "key --delay 120 space shift+y e s space n o space shift+y space shift+n space y space n space",
      "type --delay 120 '" + U8(u8"空格也能输入") + "'"};

  std::string fieldValue;  // what the field held last
  StepDriver steps(*m_platform, dlg);
  steps.Add("page 1 of 2, newest first", nullptr, [&] {
    return listShows(20, U8(u8"评论 24"), U8(u8"评论 5"), U8(u8"第 1 / 2 页"));
  });
  steps.Add("focus", [&] { FocusDialog(dlg); }, [&] { return DialogActive(dlg); });
  steps.Add("click pageDown", [&] { EXPECT_TRUE(ClickElement(dlg, "pageDown")); }, [&] {
    return listShows(5, U8(u8"评论 4"), U8(u8"评论 0"), U8(u8"第 2 / 2 页"));
  });
  steps.Add("click into the comment field", [&] { EXPECT_TRUE(ClickElement(dlg, "inputComment")); },
            [&] { return Eval(dlg, "document.activeElement && document.activeElement.id") == "inputComment"; });
  // Typed at a person's pace, and nothing asks the page anything meanwhile: the keys go
  // straight to the field (the dialog itself looks at the focus for Space, Y and N).
  std::unique_ptr<AsyncXdotool> typing;
  gint64 typedAt = 0;
  steps.Add("type the comment",
            [&] { typing = std::make_unique<AsyncXdotool>(keys); },
            [&] {
              if (!typing->Done()) return false;
              if (typedAt == 0) typedAt = g_get_monotonic_time();
              return g_get_monotonic_time() - typedAt > 500 * 1000;
            },
            60000);
  steps.Add("the field holds the text", nullptr, [&] {
    fieldValue = Eval(dlg, "document.getElementById('inputComment').value");
    return fieldValue == typed;
  }, 2000);
  steps.Add("click sendComment", [&] { EXPECT_TRUE(ClickElement(dlg, "sendComment")); }, [&] {
    return listShows(20, typed, U8(u8"评论 6"), U8(u8"第 1 / 2 页"));
  });
  steps.Add("the heading names the sender", nullptr, [&] {
    return Eval(dlg, "document.querySelector('#comment-list .comment-user').textContent") == U8(u8"考生甲");
  }, 2000);
  steps.Add("space outside the field answers OK", [&] { Xdotool("key space"); }, nullptr);
  steps.Start();

  EXPECT_EQ(dlg.DoModal(), platform::IDOK) << "comment field: " << fieldValue;
  EXPECT_TRUE(steps.Finished());
  EXPECT_EQ(dlg.m_strComment, platform::Utf8ToCodePage(typed));
  EXPECT_EQ(dlg.m_nCurPage, 1);
  EXPECT_EQ(dlg.m_nPageCount, 2);

  // The server keeps the comment as typed, under this question only.
  CCommentDlg again(m_app->Pages(), *m_app, 103, "TISHI_COMMENT.HTML", nullptr);
  ASSERT_EQ(again.FetchComments("Q-42"), 1);
  ASSERT_TRUE(again.m_xmlReply.MoveTo("/Result"));
  EXPECT_EQ(again.m_xmlReply.GetCount(), 26);
  ASSERT_TRUE(again.m_xmlReply.MoveToFirstChild());
  EXPECT_EQ(again.m_xmlReply.GetAttr("text"), platform::Utf8ToCodePage(typed));
  EXPECT_EQ(again.m_xmlReply.GetAttr("username"), "考生甲");
  EXPECT_FALSE(std::filesystem::exists(Path("res/log.txt"))) << ReadText(Path("res/log.txt"));
}

}  // namespace
}  // namespace dialogtest
