// The message dialog on the fake backend: the summary line and paging buttons on prompt
// pages, the picture viewer's paging by keys and buttons with the temporary picture file
// rewritten each time, the Y and N keys, and the details opened over the dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/ExamApp.h"
#include "base/Base64.h"
#include "pages/MessageDlg.h"
#include "platform/CodePage.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

using namespace platform;
using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// One script call as "Function(arg)" for the calls that matter here.
std::vector<std::string> Trace(const std::vector<fake::ScriptCall>& calls, size_t from = 0) {
  // Passing an earlier size of the call list as `from` gives just the calls made since then. The
  // argument of SetMyName is blanked because it is the candidate's summary line, which has a check
  // of its own; the sequences compared here do not depend on it.
  std::vector<std::string> out;
  for (size_t i = from; i < calls.size(); ++i) {
    const auto& c = calls[i];
    out.push_back(c.function + "(" + (c.function == "SetMyName" ? "" : c.Arg(0)) + ")");
  }
  return out;
}

// Both the length and the content depend on n: pictures 0, 1 and 2 have 305, 362 and 419 bytes.
// Paging back from 2 to 1 thus writes a shorter file over a longer one, and bytes left over at the
// end would be noticed.
std::string Picture(int n) {
  // Binary data with zero bytes and high bytes: the file must hold exactly these.
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // The zero byte is added by count, because a literal handed over as a C string would end at it.
  bytes += std::string(1, '\0');
  for (int i = 0; i < 300 + n * 57; ++i) bytes += static_cast<char>((i * 31 + n * 7) & 0xFF);
  return bytes;
}

// A failed encoding is reported as a test failure, but the function still returns, so the test
// goes on with whatever text there is.
std::string Encode(const std::string& bytes) {
  std::string out;
  EXPECT_TRUE(Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out));
  return out;
}

// Gives each test its own application folder with an empty "res" in it, where the dialog writes
// the picture file. Tests of failing writes either point the application elsewhere or put
// something in the way at picturePath.
struct MessageDialogTest : ::testing::Test {
  TempDir dir;
  LogCapture log;
  FakePlatform fake;
  CExamApp app{fake};
  std::string picturePath;

  void SetUp() override {
    app.m_strAppPath = dir.Path();
    app.m_strPageModulePath = "/x/res/Resource.dll";
    app.m_UserInfo.m_strName = "张三";
    // The dialog does not create this folder; when it is missing, the picture cannot be written.
    ASSERT_EQ(mkdir((dir / "res").c_str(), 0755), 0);
    picturePath = dir / "res/papertemp.jpg";
  }
  std::string PictureFile() const { return ReadFile(picturePath); }
  std::string ImagePathOnPage() const { return picturePath; }  // the folder is ASCII here
};

}  // namespace

// m_arrImages stays empty here. The page then gets the summary line and two disabled buttons, and
// neither a picture file nor a log line appears.
TEST_F(MessageDialogTest, APromptPageGetsTheSummaryLineAndBothPagingButtonsDisabled) {
  std::vector<fake::ScriptCall> calls;
  fake.ExpectModal("tishi_danxuan.html", [&](FakeHtmlDialog& d) {
    // Copied for the comparison after DoModal, so the trace covers what the load did and not what
    // the OK click may add.
    calls = d.Fake().Doc()->Calls();
    EXPECT_EQ(d.rect, (Rect{0, 0, 1024, 768}));  // full screen
    EXPECT_EQ(d.tmpl.id, 103);
    EXPECT_FALSE(d.tmpl.hasCaption);
    EXPECT_TRUE(d.Fake().Doc()->ById("PageUp")->disabled);
    EXPECT_TRUE(d.Fake().Doc()->ById("PageDown")->disabled);
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CMessageDlg dlg(app.Pages(), 103, "tishi_danxuan.html", nullptr, true);
  EXPECT_EQ(dlg.DoModal(), IDOK);

  EXPECT_EQ(Trace(calls), (std::vector<std::string>{"SetMyName()", "DisableElment(PageUp)",
                                                    "DisableElment(PageDown)"}));
  ASSERT_FALSE(calls.empty());
  // The summary line is in the code page and the page takes UTF-8, so the expected text is
  // converted.
  EXPECT_EQ(calls[0].Arg(0), CodePageToUtf8(app.m_UserInfo.GetSummaryLine()));
  EXPECT_EQ(calls[0].Arg(1), "");
  EXPECT_FALSE(testing_support::FileExists(picturePath));
  EXPECT_EQ(log.Text(), "");
}

TEST_F(MessageDialogTest, WithoutTheFullScreenFlagTheWindowIsNotMoved) {
  fake.ExpectModal("help.html", [&](FakeHtmlDialog& d) {
    // The rectangle is still the default one, so without the flag the dialog sets no position at
    // all. The page name is given in capitals here and matches in either case.
    EXPECT_EQ(d.rect, Rect{});
    EXPECT_TRUE(d.Fake().Click("ButtonCancel"));
  });
  CMessageDlg dlg(app.Pages(), 103, "HELP.HTML", nullptr, false);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(MessageDialogTest, OnePictureIsShownWithBothButtonsDisabled) {
  std::vector<std::string> trace;
  std::string shownPath;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    trace = Trace(d.Fake().Doc()->Calls());
    shownPath = d.Fake().Doc()->CallsOf("SetImage").at(0).Arg(0);
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  // A single picture is the first and the last at once, which is why both buttons are disabled.
  // The dialog takes pictures as Base64 text, and the file must hold the decoded bytes.
  dlg.m_arrImages.push_back(Encode(Picture(1)));
  EXPECT_EQ(dlg.DoModal(), IDOK);

  EXPECT_EQ(trace, (std::vector<std::string>{"SetMyName()", "DisableElment(PageDown)",
                                             "DisableElment(PageUp)",
                                             "SetImage(" + ImagePathOnPage() + ")"}));
  EXPECT_EQ(shownPath, picturePath);
  EXPECT_EQ(PictureFile(), Picture(1));
}

// Of three pictures only the middle one has both buttons enabled. The steps run on one open dialog
// and build on each other, with the current picture going 0, 1, 2, 2, 2, 1, 0, 0, 0, 1. At either
// end an arrow key is still taken but causes no calls, whereas a click on the disabled button does
// not reach the dialog.
TEST_F(MessageDialogTest, ThreePicturesPageByKeysAndButtonsRewritingTheFile) {
  const std::string set = "SetImage(" + ImagePathOnPage() + ")";
  struct Step {
    const char* what;
    std::function<bool(FakeHtmlDialog&)> act;
    bool taken;                      // the key or click reached the dialog
    std::vector<std::string> calls;  // what the page got for it
    int picture;                     // the file's picture afterwards
  };
  // The inner lambdas capture the key or id by value, as they are called long after the outer ones
  // have returned.
  auto key = [](uint32_t vk) { return [vk](FakeHtmlDialog& d) { return d.Fake().Key(vk); }; };
  auto click = [](const char* id) { return [id](FakeHtmlDialog& d) { return d.Fake().Click(id); }; };
  const std::vector<std::string> middle = {"EnableElment(PageDown)", "EnableElment(PageUp)", set};
  const std::vector<Step> steps = {
      {"Right", key(VK_RIGHT), true, middle, 1},
      {"Right", key(VK_RIGHT), true, {"DisableElment(PageDown)", "EnableElment(PageUp)", set}, 2},
      {"Right at the last", key(VK_RIGHT), true, {}, 2},
      {"PageDown disabled", click("PageDown"), false, {}, 2},
      {"PageUp", click("PageUp"), true, middle, 1},
      {"Left", key(VK_LEFT), true, {"EnableElment(PageDown)", "DisableElment(PageUp)", set}, 0},
      {"Left at the first", key(VK_LEFT), true, {}, 0},
      {"PageUp disabled", click("PageUp"), false, {}, 0},
      {"PageDown", click("PageDown"), true, middle, 1},
  };

  std::vector<std::string> opening;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    opening = Trace(d.Fake().Doc()->Calls());
    EXPECT_EQ(PictureFile(), Picture(0));
    for (const Step& step : steps) {
      // Remembers where this step's calls begin, since the document's list keeps growing while the
      // page stays loaded.
      size_t before = d.Fake().Doc()->Calls().size();
      EXPECT_EQ(step.act(d), step.taken) << step.what;
      EXPECT_EQ(Trace(d.Fake().Doc()->Calls(), before), step.calls) << step.what;
      EXPECT_EQ(PictureFile(), Picture(step.picture)) << step.what;
      EXPECT_FALSE(d.Fake().NavigationPending()) << step.what;  // paging never reloads
    }
    EXPECT_FALSE(d.Ended());
    EXPECT_TRUE(d.Fake().Key(0x59));  // Y
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  for (int i = 0; i < 3; ++i) dlg.m_arrImages.push_back(Encode(Picture(i)));
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(opening, (std::vector<std::string>{"SetMyName()", "EnableElment(PageDown)",
                                               "DisableElment(PageUp)", set}));
  // The last step paged from 0 to 1, and closing the dialog does not reset the index.
  EXPECT_EQ(dlg.m_nCurImage, 1);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(MessageDialogTest, AReloadShowsThePictureThatWasCurrent) {
  std::vector<std::string> afterReload;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    EXPECT_TRUE(d.Fake().Key(VK_RIGHT));
    EXPECT_TRUE(d.Fake().Key(VK_RIGHT));
    // Spoils the file, so that its content at the end can only come from a new write during the
    // reload.
    WriteFile(picturePath, "overwritten");
    // Navigate merely starts the load; CompleteNavigation carries it out. The trace begins with
    // SetMyName again because the reloaded page is a new document with an empty call list.
    d.View().Navigate(d.Fake().Doc()->GetUrl());
    d.Fake().CompleteNavigation();
    afterReload = Trace(d.Fake().Doc()->Calls());
    EXPECT_TRUE(d.Fake().Key(0x4E));  // N
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  for (int i = 0; i < 3; ++i) dlg.m_arrImages.push_back(Encode(Picture(i)));
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Picture 2 is still current: the index lives in the dialog and not in the page, so the reload
  // sets the buttons for the last picture.
  EXPECT_EQ(afterReload,
            (std::vector<std::string>{"SetMyName()", "DisableElment(PageDown)",
                                      "EnableElment(PageUp)", "SetImage(" + picturePath + ")"}));
  EXPECT_EQ(PictureFile(), Picture(2));
}

// The middle text contains no Base64 character and decodes to nothing. The index moves on to it
// all the same, so the next Right leads to picture 2 and not back to the bad one.
TEST_F(MessageDialogTest, AnUndecodablePictureIsLoggedAndThePreviousOneStays) {
  std::vector<std::string> onBadOne;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    size_t before = d.Fake().Doc()->Calls().size();
    EXPECT_TRUE(d.Fake().Key(VK_RIGHT));
    onBadOne = Trace(d.Fake().Doc()->Calls(), before);
    // The previous picture's file is untouched, so the page goes on showing a file that is intact.
    EXPECT_EQ(PictureFile(), Picture(0));
    EXPECT_TRUE(d.Fake().Key(VK_RIGHT));  // the next good one is shown again
    EXPECT_EQ(PictureFile(), Picture(2));
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  dlg.m_arrImages = {Encode(Picture(0)), "==!!\r\n**", Encode(Picture(2))};
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The buttons are set as for any picture; only the picture itself is missing.
  EXPECT_EQ(onBadOne, (std::vector<std::string>{"EnableElment(PageDown)", "EnableElment(PageUp)"}));
  EXPECT_EQ(log.Text(), "MessageDlg(167):newLen<=0\n");
}

TEST_F(MessageDialogTest, APictureFileInAMissingFolderIsStillShown) {
  // Changed before the dialog is built. There is no "res" below this folder, so the picture file
  // cannot be opened for writing.
  app.m_strAppPath = dir / "no-such-folder";
  std::vector<std::string> trace;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    trace = Trace(d.Fake().Doc()->Calls());
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  dlg.m_arrImages = {Encode(Picture(0)), Encode(Picture(1))};
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Two pictures give the summary line, two button calls and SetImage, so the address is the
  // fourth call. The size is asserted because the next line indexes it.
  ASSERT_EQ(trace.size(), 4u);
  // The 32 characters are the 9 of "SetImage(" and the 23 of the data address up to its comma; the
  // picture itself follows.
  EXPECT_EQ(trace[3].compare(0, 32, "SetImage(data:image/jpeg;base64,"), 0) << trace[3];
  EXPECT_NE(log.Text().find("no-such-folder/res/papertemp.jpg: No such file or directory"),
            std::string::npos)
      << log.Text();
}

TEST_F(MessageDialogTest, TheFileWriteTruncatesAndRefusesWhatItCannotOpen) {
  // 5000 bytes are there first, so the three bytes read back show that the old content was cut off
  // and not just overwritten at the start.
  WriteFile(picturePath, std::string(5000, 'x'));
  EXPECT_TRUE(WriteWholeFile(picturePath, {1, 2, 3}));
  EXPECT_EQ(ReadFile(picturePath), std::string("\x01\x02\x03"));
  // Writing nothing counts as success and leaves an empty file.
  EXPECT_TRUE(WriteWholeFile(picturePath, {}));
  EXPECT_EQ(ReadFile(picturePath), "");
  EXPECT_FALSE(WriteWholeFile(dir / "missing/papertemp.jpg", {1}));
  EXPECT_FALSE(WriteWholeFile(dir.Path(), {1}));  // a folder
}

// IDOK and IDCANCEL are both non-zero, which leaves 0 free to mean that the key did nothing. Y and
// N answer on a prompt page and in the picture viewer alike, but not with Ctrl or Shift held, and
// Space and Return are left alone.
TEST_F(MessageDialogTest, YesAndNoKeysAnswerEveryPageButOnlyWithoutModifiers) {
  struct Case {
    const char* page;
    uint32_t key;
    uint32_t modifier;  // 0: none
    int result;         // 0: the key does nothing
  };
  const Case cases[] = {
      {"jiaojuan_ye_no.html", 0x59, 0, IDOK},          {"jiaojuan_ye_no.html", 0x4E, 0, IDCANCEL},
      {"kantu.html", 0x59, 0, IDOK},                   {"kantu.html", 0x4E, 0, IDCANCEL},
      {"jiaojuan_ye_no.html", 0x59, VK_CONTROL, 0},    {"jiaojuan_ye_no.html", 0x4E, VK_SHIFT, 0},
      {"jiaojuan_ye_no.html", VK_SPACE, 0, 0},         {"jiaojuan_ye_no.html", VK_RETURN, 0, 0},
  };
  for (const Case& c : cases) {
    bool swallowed = false;
    fake.ExpectModal(c.page, [&](FakeHtmlDialog& d) {
      if (c.modifier) fake.keysDown.insert(c.modifier);
      swallowed = d.Fake().Key(c.key);
      // Released before the next step, as the set belongs to the shared platform and would carry
      // over into the next case.
      fake.keysDown.clear();
      EXPECT_EQ(d.Ended(), c.result != 0);
      // A key that did nothing leaves the dialog open, so the close box ends it. DoModal then
      // gives IDCANCEL, which is why a result of 0 is compared as IDCANCEL below.
      if (!d.Ended()) d.CloseBox();
    });
    CMessageDlg dlg(app.Pages(), 103, c.page, nullptr, true);
    dlg.m_arrImages = {Encode(Picture(0))};
    int result = dlg.DoModal();
    EXPECT_EQ(swallowed, c.result != 0) << c.page << " " << c.key;
    EXPECT_EQ(result, c.result ? c.result : IDCANCEL) << c.page << " " << c.key;
  }
}

// The two cases give the details and the outer dialog opposite answers. If the inner result leaked
// out, DoModal would return the wrong one of the two.
TEST_F(MessageDialogTest, TheDetailsOpenOverTheStillOpenDialogAndLeaveItsResult) {
  struct Case {
    const char* detailButton;
    const char* outerButton;
    int result;
  };
  const Case cases[] = {{"ButtonOK", "ButtonCancel", IDCANCEL}, {"ButtonCancel", "ButtonOK", IDOK}};
  for (const Case& c : cases) {
    // Starts at -1, so a detail page that never opened cannot be mistaken for one without lines.
    int detailLines = -1;
    Window* detailParent = nullptr;
    // Registered before the viewer although it opens later: the scripts are matched by page name
    // and not by order.
    fake.ExpectModal("detail.html", [&](FakeHtmlDialog& d) {
      detailLines = static_cast<int>(d.Fake().Doc()->CallsOf("AddInfoMsg").size());
      detailParent = d.parent;
      EXPECT_TRUE(d.Fake().Click(c.detailButton));
    });
    fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
      // The click returns only when the details have closed again, so detailParent is already set
      // in the next line.
      EXPECT_TRUE(d.Fake().Click("ButtonClose"));
      EXPECT_EQ(detailParent, &d);
      EXPECT_FALSE(d.Ended());
      // The viewer goes on working after the details have closed.
      EXPECT_TRUE(d.Fake().Key(VK_RIGHT));
      EXPECT_EQ(PictureFile(), Picture(1));
      EXPECT_TRUE(d.Fake().Click(c.outerButton));
    });
    CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
    dlg.m_arrImages = {Encode(Picture(0)), Encode(Picture(1))};
    EXPECT_EQ(dlg.DoModal(), c.result) << c.detailButton;
    EXPECT_EQ(detailLines, 11);
  }
  EXPECT_EQ(fake.modalPages,
            (std::vector<std::string>{"kantu.html", "detail.html", "kantu.html", "detail.html"}));
}

TEST_F(MessageDialogTest, APictureThatCannotBeWrittenIsLoggedAndShownFromMemory) {
  // Where the picture file should go there is a folder: no write can succeed, even as root.
  ASSERT_EQ(mkdir(picturePath.c_str(), 0755), 0);
  std::vector<std::string> shown;
  fake.ExpectModal("kantu.html", [&](FakeHtmlDialog& d) {
    // Runs before the key and again after it, and the list of calls is never emptied. The first
    // picture is therefore collected twice, and `shown` holds picture 1, picture 1 and the PNG.
    for (const auto& call : d.Fake().Doc()->CallsOf("SetImage")) shown.push_back(call.Arg(0));
    EXPECT_TRUE(d.Fake().Key(VK_RIGHT));
    for (const auto& call : d.Fake().Doc()->CallsOf("SetImage")) shown.push_back(call.Arg(0));
    EXPECT_TRUE(d.Fake().Click("ButtonOK"));
  });
  CMessageDlg dlg(app.Pages(), 103, "kantu.html", nullptr, true);
  // Begins with the PNG signature, while Picture() begins like a JPEG. The two addresses must
  // differ in type accordingly, which shows that the type follows the bytes and not the name
  // papertemp.jpg.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Picture(2);
  dlg.m_arrImages = {Encode(Picture(1)), Encode(png)};
  EXPECT_EQ(dlg.DoModal(), IDOK);

  // The first showing, then both after the page key: each picture as an address of its own.
  ASSERT_EQ(shown.size(), 3u);
  const std::string jpegHead = "data:image/jpeg;base64,";
  const std::string pngHead = "data:image/png;base64,";
  ASSERT_EQ(shown[0].compare(0, jpegHead.size(), jpegHead), 0) << shown[0].substr(0, 40);
  ASSERT_EQ(shown[2].compare(0, pngHead.size(), pngHead), 0) << shown[2].substr(0, 40);
  for (const auto& [address, bytes] :
       {std::pair{shown[0].substr(jpegHead.size()), Picture(1)},
        std::pair{shown[2].substr(pngHead.size()), png}}) {
    // The address has to be one unbroken text; decoding it must give back the picture byte for
    // byte.
    EXPECT_EQ(address.find_first_of("\r\n"), std::string::npos);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(address, decoded));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
  }
  // Why, with the file's name, once per picture shown.
  const std::string why =
      "cannot write " + picturePath + ": Is a directory; the picture is shown from memory\n";
  size_t lines = 0;
  // Counts the message by searching on from just behind each hit. Two are expected, one for the
  // opening picture and one for the page key.
  for (size_t at = log.Text().find(why); at != std::string::npos; at = log.Text().find(why, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << log.Text();
}
