// The candidate detail dialog on the fake backend: the eleven record lines on every load of
// "detail.html", the OK and Cancel buttons, the icon and the template.
#include <gtest/gtest.h>

#include "app/ExamApp.h"
#include "pages/DetailDlg.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

using namespace platform;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;
using testing_support::LogCapture;

namespace {

// Opens the candidate detail dialog on the fake platform and checks what its page receives and how
// the dialog ends. A handler is registered with ExpectModal before DoModal is called; it runs
// while the dialog is open and has to end it by a button, the close box or a key. Page texts are
// copied into locals inside the handler and compared once DoModal has returned. The application is
// built on the fake platform, so the fake is declared before it and destroyed after it.
struct DetailDialogTest : ::testing::Test {
  LogCapture log;
  FakePlatform fake;
  CExamApp app{fake};

  void SetUp() override { app.m_strPageModulePath = "/x/res/Resource.dll"; }

  // The texts the page received through "AddInfoMsg", back in the code page.
  static std::vector<std::string> Lines(const fake::FakeDocument& doc) {
    std::vector<std::string> lines;
    for (const auto& call : doc.CallsOf("AddInfoMsg")) {
      // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
      // that returns a value.
      EXPECT_EQ(call.args.size(), 2u);
      EXPECT_EQ(call.Arg(1), "");  // no second text
      lines.push_back(Utf8ToCodePage(call.Arg(0)));
    }
    return lines;
  }
};

}  // namespace

TEST_F(DetailDialogTest, AnEmptyRecordStillGivesElevenLabelledLines) {
  std::vector<std::string> lines;
  fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
    lines = Lines(*d.Fake().Doc());
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
  EXPECT_EQ(dlg.DoModal(), IDOK);

  const std::vector<std::string> expected = {
      "姓名：",     "性别:",     "证件类型:", "证件编号:", "准考证号:", "报考专业:",
      "报考科目:", "报考级别:", "所在试室:", "考室场次:", "工作单位:"};
  EXPECT_EQ(lines, expected);
  // The name's label ends in a full-width colon, all the others in an ASCII one.
  ASSERT_EQ(lines.size(), 11u);
  // The full-width colon U+FF1A is three bytes in UTF-8, EF BC 9A, hence the comparison of the
  // last three bytes.
  EXPECT_EQ(CodePageToUtf8(lines[0]).substr(CodePageToUtf8(lines[0]).size() - 3), "\xEF\xBC\x9A");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].back(), ':') << i;
}

TEST_F(DetailDialogTest, EachLineIsTheLabelFollowedByTheValueOnEveryLoad) {
  CandidateInfo& u = app.m_UserInfo;
  u.m_strName = "李四";
  u.m_strSex = "女";
  u.m_strCertificateStyle = "身份证";
  u.m_strCertificateNumber = "440100199001011234";
  u.m_strPermitNumber = "2024-0815";
  u.m_strSpecialty = "会计";
  u.m_strSubject = "财务管理";
  u.m_strLevel = "中级";
  u.m_strExamRoom = "第3试室";
  u.m_strRoomNumber = "上午";
  u.m_strWorkPlace = "%s%n 公司";  // a value is text, never a format

  std::vector<std::string> first, again;
  fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
    first = Lines(*d.Fake().Doc());
    // A second load of the page (the browser reloading it) fills it afresh.
    d.View().Navigate(d.Fake().Doc()->GetUrl());
    // The fake finishes a navigation on request here; the lines must not be read before the second
    // load is complete.
    d.Fake().CompleteNavigation();
    again = Lines(*d.Fake().Doc());
    EXPECT_TRUE(d.Fake().Click("ButtonCancel"));
  });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);

  const std::vector<std::string> expected = {
      "姓名：李四",       "性别:女",         "证件类型:身份证", "证件编号:440100199001011234",
      "准考证号:2024-0815", "报考专业:会计",  "报考科目:财务管理", "报考级别:中级",
      "所在试室:第3试室", "考室场次:上午",   "工作单位:%s%n 公司"};
  EXPECT_EQ(first, expected);
  // Both a page left unfilled and one filled twice, with 22 lines, would fail this comparison.
  EXPECT_EQ(again, expected);
}

TEST_F(DetailDialogTest, OpensOnTemplate138WithTheIconAndItsParent) {
  std::unique_ptr<FrameWindow> owner = fake.CreateFrameWindow();
  FakeHtmlDialog* seen = nullptr;
  fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
    seen = &d;
    EXPECT_EQ(d.tmpl.id, 138);
    EXPECT_EQ(d.tmpl.caption, CodePageToUtf8("详细信息"));
    EXPECT_EQ(d.tmpl.width, 430);
    EXPECT_EQ(d.tmpl.height, 282);
    EXPECT_TRUE(d.iconSet);
    EXPECT_EQ(d.parent, owner.get());
    EXPECT_EQ(d.Fake().Doc()->GetUrl(), "res:///x/res/Resource.dll/detail.html");
    d.CloseBox();
  });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", owner.get());
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // the system menu's close
  // The pointer is only compared with null, as proof that the handler ran; it is not followed
  // after the dialog has closed.
  EXPECT_NE(seen, nullptr);
}

TEST_F(DetailDialogTest, APageThatCannotBeAddressedIsLoggedAndLeavesAnEmptyDialog) {
  app.m_strPageModulePath.clear();
  bool ran = false;
  // No page gets loaded without a module path, so the dialog is expected under an empty page name
  // and has no document.
  fake.ExpectModal("", [&](FakeHtmlDialog& d) {
    ran = true;
    EXPECT_EQ(d.Fake().Doc(), nullptr);
    d.CloseBox();
  });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(fake.CallsOf("AddInfoMsg").empty());
  EXPECT_EQ(log.Text(), "Load detail.html 失败.\n");
}

TEST_F(DetailDialogTest, APageWithoutTheFunctionIsNoError) {
  // Takes the script functions away from the fake page, AddInfoMsg among them; the dialog must
  // still open, close with OK and log nothing.
  fake.pages["detail.html"].functions.clear();
  fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) { EXPECT_TRUE(d.Fake().Click("ButtonOK")); });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(fake.scriptCalls.empty());
  EXPECT_EQ(log.Text(), "");
}

TEST_F(DetailDialogTest, EscapeClosesItAsCancel) {
  struct Case {
    uint32_t message, key;
    bool ends;
  };
  // Only the press of Escape ends the dialog: its release, Return and Space are passed on
  // unswallowed.
  const Case cases[] = {{WM_KEYDOWN, VK_ESCAPE, true},
                        {WM_KEYUP, VK_ESCAPE, false},
                        {WM_KEYDOWN, VK_RETURN, false},
                        {WM_KEYDOWN, VK_SPACE, false}};
  for (const Case& c : cases) {
    bool swallowed = false, ended = false;
    fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
      swallowed = d.Fake().Message(Message{c.message, c.key, 0});
      ended = d.Ended();
      // Rows that do not end the dialog need another way out. OK is used because its IDOK differs
      // from the IDCANCEL of Escape.
      if (!ended) d.Fake().Click("ButtonOK");
    });
    CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
    EXPECT_EQ(dlg.DoModal(), c.ends ? IDCANCEL : IDOK) << c.key;
    EXPECT_EQ(ended, c.ends) << c.key;
    EXPECT_EQ(swallowed, c.ends) << c.key;
  }
}

TEST_F(DetailDialogTest, PageAddressOfAnOddInstallationFolderIsEncoded) {
  app.m_strPageModulePath = "/srv/" + CodePageToUtf8("考试 #1 100%") + "/res/Resource.dll";
  std::string url, page;
  fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
    url = d.Fake().Doc()->GetUrl();
    page = d.Fake().PageName();
    d.CloseBox();
  });
  CDetailDlg dlg(app.Pages(), 138, "detail.html", nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The folder is percent-encoded byte by byte from UTF-8: 考 becomes %E8%80%83, the space %20, #
  // becomes %23 and % becomes %25. The slashes stay as they are.
  EXPECT_EQ(url, "res:///srv/%E8%80%83%E8%AF%95%20%231%20100%25/res/Resource.dll/detail.html");
  EXPECT_EQ(page, "detail.html");
}
