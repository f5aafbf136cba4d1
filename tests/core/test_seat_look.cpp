// The seat's look from res/setup.xml: what is taken, what is logged and ignored, and that
// start-up gives it to the platform before the login's page.
#include <gtest/gtest.h>

#include "app/ExamApp.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "test_login_fixture.h"

using namespace login_testing;

namespace {

// Parses one setup element made of a fixed commentary attribute plus the given text, and hands
// back the look with what was logged meanwhile. The text goes straight into the start tag, so a
// non-empty one must bring its own leading blank.
platform::PageLook Read(const std::string& attributes, std::string& log) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "setup.xml", "<setup commentary=\"x\"" + attributes + "/>");
  testing_support::LogCapture capture;
  XmlCursor setup;
  EXPECT_TRUE(setup.LoadFromFile(dir / "setup.xml") && setup.MoveTo("/setup"));
  const platform::PageLook look = ReadPageLook(setup);
  log = capture.Text();
  return look;
}

}  // namespace

TEST(SeatLook, ZoomAndContrastAreTakenAndWrongValuesLoggedAndIgnored) {
  struct Row {
    const char* attributes;
    double zoom;
    bool high;
    const char* logged;  // a line the log must hold ("" : nothing at all)
  };
  // A refused value leaves its own attribute at the default and the other one untouched:
  // contrast="loud" with zoom="1.5" still gives 1.5. The defaults, even when written out, log
  // nothing.
  const Row rows[] = {
      {"", 1.0, false, ""},
      {" zoom=\"1.5\"", 1.5, false, "Seat look: zoom 1.5, contrast normal\n"},
      {" zoom=\"2\" contrast=\"high\"", 2.0, true, "Seat look: zoom 2, contrast high\n"},
      {" zoom=\"1.25\"", 1.25, false, "Seat look: zoom 1.25, contrast normal\n"},
      {" zoom=\"1\" contrast=\"normal\"", 1.0, false, ""},
      {" contrast=\"high\"", 1.0, true, "Seat look: zoom 1, contrast high\n"},
      {" zoom=\"big\"", 1.0, false, "setup.xml: zoom=\"big\" ignored (a number from 1 to 3)\n"},
      {" zoom=\"1.5x\"", 1.0, false, "setup.xml: zoom=\"1.5x\" ignored (a number from 1 to 3)\n"},
      {" zoom=\"0.5\"", 1.0, false, "setup.xml: zoom=\"0.5\" ignored (a number from 1 to 3)\n"},
      {" zoom=\"4\"", 1.0, false, "setup.xml: zoom=\"4\" ignored (a number from 1 to 3)\n"},
      {" zoom=\"nan\"", 1.0, false, "setup.xml: zoom=\"nan\" ignored (a number from 1 to 3)\n"},
      {" zoom=\"1e400\"", 1.0, false, "setup.xml: zoom=\"1e400\" ignored (a number from 1 to 3)\n"},
      {" contrast=\"HIGH\"", 1.0, false, "setup.xml: contrast=\"HIGH\" ignored (high or normal)\n"},
      {" contrast=\"loud\" zoom=\"1.5\"", 1.5, false,
       "setup.xml: contrast=\"loud\" ignored (high or normal)\n"},
  };
  for (const Row& row : rows) {
    std::string log;
    const platform::PageLook look = Read(row.attributes, log);
    EXPECT_DOUBLE_EQ(look.zoom, row.zoom) << row.attributes;
    EXPECT_EQ(look.highContrast, row.high) << row.attributes;
    // An empty entry demands complete silence; otherwise the line is searched for, so other lines
    // may stand beside it.
    if (*row.logged)
      EXPECT_NE(log.find(row.logged), std::string::npos) << row.attributes << "\n" << log;
    else
      EXPECT_EQ(log, "") << row.attributes;
  }
}

namespace {
class SeatLookStartup : public LoginTest {
 protected:
  // The current directory belongs to the whole process, so it is put back here or later tests
  // would inherit a change.
  void TearDown() override {
    platform::SetCurrentDirectory(savedCwd);
    LoginTest::TearDown();
  }
  std::string savedCwd = platform::GetCurrentDirectory();
};
}  // namespace

TEST_F(SeatLookStartup, StartUpGivesTheLookToThePlatformBeforeTheLogin) {
  testing_support::WriteFile(dir / "res/setup.xml",
                             "<setup commentary=\"http://127.0.0.1:1/c\" zoom=\"1.5\" contrast=\"high\"/>");
  Paper("exam.xml", "会计");
  // Stays -1 if the login page never opens, which fails the count below.
  int callsAtLogin = -1;
  platform::PageLook atLogin;
  // The count and the look are copied while the login is opening. Checked only after the return,
  // they could not show that the platform had them beforehand.
  fake.ExpectModal("login1.html", [&](FakeHtmlDialog& d) {
    callsAtLogin = fake.pageLookCalls;
    atLogin = fake.pageLook;
    d.Fake().Click("ButtonCancel");
  });
  EXPECT_FALSE(app->InitLoadXML());
  EXPECT_EQ(callsAtLogin, 1);
  EXPECT_EQ(atLogin, (platform::PageLook{1.5, true}));
}
