// Start-up's login step on a test installation: start-up goes on only after the login
// ended with OK, and then the chosen paper is loaded.
#include "login/PasswordCipher.h"
#include "test_login_fixture.h"

using namespace login_testing;

namespace {

class LoginStartupTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    // The phrase Installation7 written here is the one the first test later decrypts the stored
    // password with, so both must change together.
    testing_support::WriteFile(dir / "res/setup.xml",
                               "<setup commentary=\"http://127.0.0.1:1/c\" "
                               "PasswordKeyPhrase=\"Installation7\"/>");
    paper = Paper("2024/exam.xml", "会计");
  }
  void TearDown() override {
    // Puts the process back in its earlier directory, so a change made during the test does not
    // carry over into the next one.
    platform::SetCurrentDirectory(savedCwd);
    LoginTest::TearDown();
  }
  // Read while the fixture is constructed, before SetUp runs, so it holds the directory from
  // before the test.
  std::string savedCwd = platform::GetCurrentDirectory();
  std::string paper;
};

}  // namespace

TEST_F(LoginStartupTest, InitLoadXmlGoesOnAfterAnAcceptedLogin) {
  // The script must be registered before InitLoadXML, which opens the page and runs it.
  fake.ExpectModal("login1.html", [](FakeHtmlDialog& d) {
    d.Fake().Type("InputName", "alice");
    d.Fake().Type("InputPass", "s3cret");
    d.Fake().Click("checkInput");
    d.Fake().Click("ButtonOK");
  });
  EXPECT_TRUE(app->InitLoadXML());
  EXPECT_EQ(fake.modalPages, std::vector<std::string>{"login1.html"});
  EXPECT_EQ(app->m_strUserName, "alice");
  EXPECT_EQ(app->m_strPaperFile, paper);
  ASSERT_TRUE(PaperDocument);
  ASSERT_TRUE(PaperDocument->MoveTo("/Root"));
  EXPECT_EQ(PaperDocument->GetAttr("major"), "会计");
  // The password was stored under the installation's key phrase.
  std::vector<uint8_t> plain;
  // A return of 0 means success; the assertion stops the test before it reads bytes that were not
  // produced.
  ASSERT_EQ(DecryptString(fake.profile.values["Private"]["pass"], plain, "Installation7"), 0);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "s3cret");
}

TEST_F(LoginStartupTest, InitLoadXmlStopsWhenTheLoginIsCancelled) {
  fake.ExpectModal("login1.html", [](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); });
  EXPECT_FALSE(app->InitLoadXML());
  EXPECT_EQ(app->m_strPaperFile, "");
  // SetUp made an empty document, and a cancelled login leaves it empty.
  EXPECT_EQ(PaperDocument->GetXml(), "");
}
