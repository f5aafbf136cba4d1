// The login dialog driven as a candidate drives it: the page loads, fields are typed, the
// remember box is clicked, OK is clicked; what the dialog shows, stores and loads.
#include <filesystem>

#include "login/PasswordCipher.h"
#include "test_login_fixture.h"

using namespace login_testing;
namespace fs = std::filesystem;

namespace {

// Starts a test with one paper on disk. Its radio0 is already chosen when the page has loaded, so
// a valid name and password are enough to get in. Tests that need an empty folder delete `first`,
// and the one that needs a choice writes a second paper.
class LoginDialogTest : public LoginTest {
 protected:
  void SetUp() override {
    // The dialog `own` was built with the fixture, before these files existed. It still finds them
    // because the papers are read no earlier than DoModal.
    LoginTest::SetUp();
    first = Paper("first.xml", "会计");
  }
  // The profile holds a remembered name and password, as an earlier run stored them.
  void Remembered(const std::string& name, const std::string& password, int save = 1) {
    // Encrypted with the application's own key phrase, since that is the one the dialog decrypts
    // with.
    std::string stored;
    // A failed ASSERT leaves this helper but not the calling test, which would go on with an
    // unchanged profile.
    ASSERT_EQ(EncryptString(password, stored, app->m_strPasswordKeyPhrase), 0);
    // The assignment replaces the whole section, so no entry from before survives. The fake
    // profile holds UTF-8, hence the conversion of the name.
    fake.profile.values["Private"] = {
        {"save", std::to_string(save)}, {"name", platform::CodePageToUtf8(name)}, {"pass", stored}};
  }
  // Callers pass code-page text, as the literals in these tests are. The page's fields hold UTF-8,
  // so both values are converted before they are typed.
  static void Fill(FakeHtmlDialog& d, const std::string& name, const std::string& password) {
    d.Fake().Type("InputName", platform::CodePageToUtf8(name));
    d.Fake().Type("InputPass", platform::CodePageToUtf8(password));
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : fake.messageBoxes) texts.push_back(box.text);
    return texts;
  }
  std::string first;
};

}  // namespace

TEST_F(LoginDialogTest, OpensHiddenOnTemplate136AndShowsItselfCentredOnceLoaded) {
  // Starts as true so that the check after DoModal fails if the script never ran. The script runs
  // once the page has loaded, when the window is already visible; what the window was at creation
  // can be read from the template alone.
  bool visibleAtStart = true;
  fake.ExpectModal("login1.html", [&](FakeHtmlDialog& d) {
    EXPECT_TRUE(d.visible);
    EXPECT_TRUE(d.centered);
    EXPECT_TRUE(d.iconSet);
    EXPECT_FALSE(d.Fake().dropTarget);
    EXPECT_FALSE(d.Fake().hostSettings.contextMenu);
    EXPECT_EQ(d.parent, nullptr);
    EXPECT_EQ(d.tmpl.id, 136);
    EXPECT_EQ(d.tmpl.caption, "Tarnwell");
    EXPECT_TRUE(d.tmpl.topMost);
    visibleAtStart = d.tmpl.visibleOnCreate;
    d.Fake().Click("ButtonCancel");
  });
  EXPECT_EQ(dlg->DoModal(), platform::IDCANCEL);
  EXPECT_FALSE(visibleAtStart);
  // The page name is recorded in lower case, while the fixture registers the same page as
  // LOGIN1.HTML; the case of the name does not matter for the match.
  EXPECT_EQ(fake.modalPages, std::vector<std::string>{"login1.html"});
  EXPECT_TRUE(dlg->m_bDocReady);
}

TEST_F(LoginDialogTest, VersionLineFromTheProfile) {
  struct Row {
    const char* stored;  // nullptr: no value
    const char* shown;
  } rows[] = {{nullptr, "Ver:1.0.0.1"}, {"2.4.0.7", "Ver:2.4.0.7"}, {"", "Ver:"}};
  for (const Row& row : rows) {
    // Removes what the previous row stored, so that a row with nullptr really meets a profile
    // without the entry.
    fake.profile.values.erase("Version");
    if (row.stored) fake.profile.values["Version"]["CurVersion"] = row.stored;
    TestLoginDlg fresh(app->Pages(), *app);
    std::vector<platform::fake::ScriptCall> calls;
    // The calls are copied out because an ASSERT inside the lambda would leave only the lambda,
    // and the indexing below needs the size check to stop the test.
    Run([&](FakeHtmlDialog& d) { calls = d.Fake().Doc()->CallsOf("SetVersion"); }, fresh);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Arg(0), row.shown);
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(calls[0].Arg(1), "");
  }
}

// The empty name would normally bring a notice. That none appears shows that the lack of papers is
// noticed before the fields are checked. The dialog neither ends nor writes to the profile, and
// Cancel still works.
TEST_F(LoginDialogTest, WithoutPapersOkDoesNothingAtAll) {
  fs::remove(first);
  for (const char* name : {"", "alice"}) {
    TestLoginDlg fresh(app->Pages(), *app);
    int result = Run(
        [&](FakeHtmlDialog& d) {
          Fill(d, name, "");
          d.Fake().Click("ButtonOK");
          EXPECT_FALSE(d.Ended());
          d.Fake().Click("ButtonCancel");
        },
        fresh);
    EXPECT_EQ(result, platform::IDCANCEL);
  }
  EXPECT_TRUE(fake.messageBoxes.empty());
  // Holds whether the section is absent or merely empty, because operator[] creates a missing one
  // on the way.
  EXPECT_TRUE(fake.profile.values["Private"].empty());
}

// The rules run in a fixed order: name, password, chosen paper, then the account check. The row
// with "alice", no password and no paper breaks two rules and gets the password notice alone. An
// unknown name such as "bob" gets the same text as a wrong password.
TEST_F(LoginDialogTest, ChecksInOrderAndStaysOpenAfterEachNotice) {
  struct Row {
    const char* name;
    const char* password;
    bool paperChosen;
    const char* notice;
  } rows[] = {
      {"", "", false, "用户名不能为空!"},  // the first failing rule alone speaks
      {"", "s3cret", true, "用户名不能为空!"},
      {"alice", "", false, "密码不能为空!"},
      {"alice", "s3cret", false, "请选择试卷!"},
      {"alice", "wrong", true, "\n\n用户名与密码不正确!"},
      {"  ", "  ", true, "\n\n用户名与密码不正确!"},  // blanks are not empty: the check decides
      {"bob", "s3cret", true, "\n\n用户名与密码不正确!"},
  };
  for (const Row& row : rows) {
    // The boxes add up over the whole test, so they are cleared to let the count below be exactly
    // one per row.
    fake.messageBoxes.clear();
    TestLoginDlg fresh(app->Pages(), *app);
    std::string nameAfter;
    Run(
        [&](FakeHtmlDialog& d) {
          Fill(d, row.name, row.password);
          // Check sets the state directly and does not act as a click, so the row decides whether
          // a paper is chosen, whatever the page had preselected.
          d.Fake().Check("radio0", row.paperChosen);
          d.Fake().Check("checkInput", true);  // ticked without a click: remembered at OK only
          d.Fake().Click("ButtonOK");
          EXPECT_FALSE(d.Ended()) << row.name;
          // Read while the page is still open, after the notice, to show that a refusal does not
          // clear the field.
          nameAfter = PageValue(d, "InputName");
          d.Fake().Click("ButtonCancel");
        },
        fresh);
    ASSERT_EQ(fake.messageBoxes.size(), 1u) << row.name << "/" << row.password;
    EXPECT_EQ(fake.messageBoxes[0].text, platform::CodePageToUtf8(row.notice));
    EXPECT_EQ(fake.messageBoxes[0].caption, "Tarnwell");
    EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_ICONINFORMATION | platform::MB_OK);
    EXPECT_EQ(nameAfter, platform::CodePageToUtf8(row.name));  // fields stay as they were
  }
  // Nothing of a refused or incomplete login is remembered, loaded or handed on.
  EXPECT_TRUE(fake.profile.values["Private"].empty());
  EXPECT_EQ(PaperDocument->GetXml(), "");  // nothing loaded
  EXPECT_EQ(app->m_strUserName, "");
  EXPECT_EQ(app->m_strPaperFile, "");
}

TEST_F(LoginDialogTest, AcceptedLoginLoadsTheChosenPaperAndEndsWithOk) {
  const std::string second = Paper("second.xml", "审计");
  int result = Run([&](FakeHtmlDialog& d) {
    Fill(d, "张三", "密码1");
    // The candidate moves the choice from the first paper to the other one.
    const bool secondIsFirst = dlg->m_arrPaperFile[0] == second;
    // Entry i of m_arrPaperFile belongs to the button "radio" + i. The order of the list is not
    // assumed: if second.xml stands at 0, radio1 is cleared and radio0 clicked, otherwise the
    // other way round.
    d.Fake().Check(secondIsFirst ? "radio1" : "radio0", false);
    d.Fake().Click(secondIsFirst ? "radio0" : "radio1");
    d.Fake().Click("ButtonOK");
  });
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_TRUE(fake.messageBoxes.empty());
  EXPECT_EQ(app->m_strUserName, "张三");
  EXPECT_EQ(app->m_strPaperFile, second);
  // The loaded paper is found in the global PaperDocument. The major tells the two papers apart,
  // so this shows that the chosen one was loaded and not just its path noted.
  ASSERT_TRUE(PaperDocument->MoveTo("/Root"));
  EXPECT_EQ(PaperDocument->GetAttr("major"), "审计");
  // With the box left unticked, OK writes save=0 and nothing else; neither the name nor the
  // password reaches the profile.
  EXPECT_EQ(Private(), (std::map<std::string, std::string>{{"save", "0"}}));
}

TEST_F(LoginDialogTest, RememberedLoginIsStoredEncryptedAndFilledInNextTime) {
  int result = Run([&](FakeHtmlDialog& d) {
    Fill(d, "alice", "s3cret");
    d.Fake().Click("checkInput");
    d.Fake().Click("ButtonOK");
  });
  ASSERT_EQ(result, platform::IDOK);
  // Private() returns a copy, so the operator[] reads below cannot add entries to the profile
  // itself.
  auto stored = Private();
  EXPECT_EQ(stored["save"], "1");
  EXPECT_EQ(stored["name"], "alice");
  EXPECT_NE(stored["pass"], "s3cret");
  std::vector<uint8_t> plain;
  // The stored form is checked by decrypting it and not against a fixed text. DecryptString yields
  // bytes, which are made a string for the comparison.
  ASSERT_EQ(DecryptString(stored["pass"], plain, app->m_strPasswordKeyPhrase), 0);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "s3cret");

  // A second dialog on the same application sees the profile the first one wrote. Nothing is typed
  // this time: the fields must hold the name and the decrypted password as soon as the page has
  // loaded.
  TestLoginDlg next(app->Pages(), *app);
  Run(
      [&](FakeHtmlDialog& d) {
        EXPECT_EQ(PageValue(d, "InputName"), "alice");
        EXPECT_EQ(PageValue(d, "InputPass"), "s3cret");
        EXPECT_TRUE(PageChecked(d, "checkInput"));
        d.Fake().Click("ButtonOK");
      },
      next);
  EXPECT_EQ(app->m_strPaperFile, first);
}

TEST_F(LoginDialogTest, TickingTheBoxWithEmptyFieldsStoresEmptyCredentials) {
  // OK is never clicked, so the click on the box is enough to write the profile. The empty
  // password is stored as an empty string, a form that a later load reads back as an empty field.
  Run([&](FakeHtmlDialog& d) { d.Fake().Click("checkInput"); });
  EXPECT_EQ(Private(),
            (std::map<std::string, std::string>{{"save", "1"}, {"name", ""}, {"pass", ""}}));
}

TEST_F(LoginDialogTest, UntickingWritesSaveZeroKeepsTheRestAndIsNotFilledInAgain) {
  Remembered("alice", "s3cret");
  // A copy taken before the dialog runs, so that the encrypted password can be compared as stored,
  // without decrypting it.
  const auto before = Private();
  Run([&](FakeHtmlDialog& d) {
    ASSERT_TRUE(PageChecked(d, "checkInput"));
    d.Fake().Click("checkInput");  // unticks it
  });
  auto after = Private();
  EXPECT_EQ(after["save"], "0");
  EXPECT_EQ(after["name"], before.at("name"));
  EXPECT_EQ(after["pass"], before.at("pass"));

  // The name and password are still in the profile, so the empty fields show that save=0 alone
  // keeps them from being filled in.
  TestLoginDlg next(app->Pages(), *app);
  Run(
      [&](FakeHtmlDialog& d) {
        EXPECT_EQ(PageValue(d, "InputName"), "");
        EXPECT_EQ(PageValue(d, "InputPass"), "");
        EXPECT_FALSE(PageChecked(d, "checkInput"));
      },
      next);
}

// With save=1 the name is filled in and the box ticked whatever state the password is in. A
// password that is missing, empty or without a single Base64 character gives an empty field and
// does not stop the load.
TEST_F(LoginDialogTest, StoredPasswordForms) {
  struct Row {
    const char* pass;      // nullptr: no value
    const char* expected;  // the password field after the load
  } rows[] = {
      {nullptr, ""},
      {"", ""},          // the name is filled in, the password emptied
      {"!!!!", ""},      // no Base64 in it: decodes to nothing
      {"*** ***", ""},
  };
  for (const Row& row : rows) {
    // Replaces the section for each row, so the password of the row before is gone and nullptr
    // means that there is no entry.
    fake.profile.values["Private"] = {{"save", "1"}, {"name", "bob"}};
    if (row.pass) fake.profile.values["Private"]["pass"] = row.pass;
    TestLoginDlg fresh(app->Pages(), *app);
    Run(
        [&](FakeHtmlDialog& d) {
          EXPECT_EQ(PageValue(d, "InputName"), "bob");
          EXPECT_EQ(PageValue(d, "InputPass"), row.expected) << (row.pass ? row.pass : "(none)");
          EXPECT_TRUE(PageChecked(d, "checkInput"));
        },
        fresh);
  }
}

// The first content begins with a zero byte, so its length of 20 is given; as a plain literal it
// would be an empty string. In the second, the two bytes that cannot be decoded show as two U+FFFD
// characters and the unreadable password as an empty field. In the third, "yes" does not count as
// a set flag, so even the intact name is left out.
TEST_F(LoginDialogTest, CorruptedProfileFileOpensWithWhatCanBeRead) {
  struct Row {
    std::string content;
    const char* name;
    bool save;
  } rows[] = {
      {std::string("\x00\x01\xff[Private\nsave\n==\n", 20), "", false},
      {"[Private]\nsave=1\nname=\xff\xfe\npass=@@@\n", "\xef\xbf\xbd\xef\xbf\xbd", true},
      {"[Private]\nsave=yes\nname=alice\n", "", false},
  };
  for (const Row& row : rows) {
    testing_support::WriteFile(dir / "profile.ini", row.content);
    // Puts a real INI file in place of the in-memory profile. The object is made anew after the
    // file is written, so each row is read from its own content.
    fake.profileOverride = std::make_unique<platform::IniProfile>(dir / "profile.ini");
    TestLoginDlg fresh(app->Pages(), *app);
    Run(
        [&](FakeHtmlDialog& d) {
          EXPECT_TRUE(d.visible);
          EXPECT_EQ(PageValue(d, "InputName"), row.name);
          EXPECT_EQ(PageValue(d, "InputPass"), "");
          EXPECT_EQ(PageChecked(d, "checkInput"), row.save);
        },
        fresh);
  }
}

TEST_F(LoginDialogTest, PaperThatNoLongerLoadsLeavesTheDialogOpenSilently) {
  bool ended = true;
  Run([&](FakeHtmlDialog& d) {
    Fill(d, "alice", "s3cret");
    // The paper vanishes after it was listed and before OK, so it still counts as chosen and the
    // checks pass. The failure comes at the load, after the profile and the user name have been
    // written. The dialog then stays open without a notice.
    fs::remove(first);
    d.Fake().Click("ButtonOK");
    ended = d.Ended();
    d.Fake().Click("ButtonCancel");
  });
  EXPECT_FALSE(ended);
  EXPECT_TRUE(fake.messageBoxes.empty());
  // It got past the checks: the profile was written and the name handed on.
  EXPECT_EQ(Private(), (std::map<std::string, std::string>{{"save", "0"}}));
  EXPECT_EQ(app->m_strUserName, "alice");
  EXPECT_EQ(PaperDocument->GetXml(), "");  // nothing loaded
}

namespace {

// Clicks OK the moment the page is there but before it has finished loading.
class EarlyClickDlg : public TestLoginDlg {
 public:
  using TestLoginDlg::TestLoginDlg;
  // Runs when the page has arrived but the dialog does not yet count it as loaded. The base
  // handler goes first, so the click meets the dialog in the state it normally has at this point.
  void OnNavigateComplete(const std::string& url) override {
    TestLoginDlg::OnNavigateComplete(url);
    auto& view = static_cast<FakeHtmlDialog*>(Dialog())->Fake();
    view.Type("InputName", "early");
    // Keeps whether the click found its button. Without that, a missing button would look the same
    // as an ignored OK.
    clicked = view.Click("ButtonOK");
    // The member is filled when the dialog reads the page. It is still empty here although "early"
    // has been typed, so OK returned before reading the fields.
    nameSeen = m_strInputName;
  }
  bool clicked = false;
  // Differs from the empty string the test expects, so the test fails if the handler never ran.
  std::string nameSeen = "(unset)";
};

}  // namespace

TEST_F(LoginDialogTest, OkBeforeThePageHasLoadedIsIgnored) {
  EarlyClickDlg early(app->Pages(), *app);
  // The script runs after the load has finished; the dialog must still be open then, so the early
  // OK was not kept and carried out later.
  Run([&](FakeHtmlDialog& d) { EXPECT_FALSE(d.Ended()); }, early);
  EXPECT_TRUE(early.clicked);
  EXPECT_EQ(early.nameSeen, "");  // the page was not even read
  EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(LoginDialogTest, CancelAndTheCloseBoxEndWithCancel) {
  EXPECT_EQ(Run([](FakeHtmlDialog& d) { d.Fake().Click("ButtonCancel"); }), platform::IDCANCEL);
  // Closing by the window's box is tried on a dialog of its own, as the first one has already
  // ended.
  TestLoginDlg again(app->Pages(), *app);
  EXPECT_EQ(Run([](FakeHtmlDialog& d) { d.CloseBox(); }, again), platform::IDCANCEL);
  EXPECT_EQ(app->m_strPaperFile, "");
}

namespace {

// The login's services as a test hands them: a profile in a map, a fixed key phrase, and
// the sign-in and the paper recorded.
struct HandedLogin : LoginServices {
  // Strings and numbers share this one map. Numbers are kept as decimal text, so
  // WriteProfileInt("Private", "save", 0) leaves "0" under "Private/save".
  std::map<std::string, std::string> profile;  // "section/entry" -> code-page value
  std::string user, paperFile;
  XmlCursor paper;
  int paperHandedOut = 0;
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& def) override {
    // The default stands in for a missing entry only; an entry that holds an empty string is
    // returned as it is.
    auto it = profile.find(section + "/" + entry);
    return it == profile.end() ? def : it->second;
  }
  int GetProfileInt(const std::string& section, const std::string& entry, int def) override {
    auto it = profile.find(section + "/" + entry);
    // std::stoi throws on text that is not a number, so a test must store digits under an entry
    // that is read this way.
    return it == profile.end() ? def : std::stoi(it->second);
  }
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override {
    profile[section + "/" + entry] = value;
    return true;
  }
  bool WriteProfileInt(const std::string& section, const std::string& entry,
                       int value) override {
    profile[section + "/" + entry] = std::to_string(value);
    return true;
  }
  const char* GetErrorText(uint32_t) override { return "error"; }
  // The password put into the profile must be encrypted with exactly this phrase, or the dialog
  // cannot fill it in.
  std::string PasswordKeyPhrase() override { return "handed phrase"; }
  void SignedIn(const std::string& name, const std::string& file) override {
    user = name;
    paperFile = file;
  }
  XmlCursor& PaperToLoad() override {
    // Counted so that the test can require that the dialog asks for the paper a single time in a
    // successful login.
    ++paperHandedOut;
    return paper;
  }
  // No catalogue was prepared ahead, so the dialog has to read the paper folder itself.
  std::unique_ptr<PaperCatalogueAhead> TakePaperAhead() override { return nullptr; }
};

}  // namespace

// No application object: the fake platform, a page context and the login services are all
// the dialog is built from; the papers come from the handed folder, the version and the
// remembered login from the handed profile, and the paper is loaded into the handed one.
TEST(LoginDialogOnItsOwn, UsesOnlyTheFolderProfileAndPaperItIsHanded) {
  testing_support::LogCapture log;
  testing_support::TempDir dir;
  FakePlatform fake;
  testing_support::WriteFile(dir / "res/accounts.xml", platform::CodePageToUtf8(kAccounts));
  const std::string paperFile = dir / "paper/only.xml";
  testing_support::WriteFile(paperFile, platform::CodePageToUtf8(
                                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root "
                                            "major=\"统计\" time=\"60\"><SingAsk/></Root>\n"));
  CandidateInfo candidate;
  const std::string folder = dir.Path();
  std::vector<std::string> boxes;
  // The page function and the message box are plain lambdas. The first gives addresses that no
  // application would, which shows where the page came from, and the second records the text
  // instead of opening a box.
  PageContext pages{fake, [](const std::string& page) { return "res:///handed/" + page; },
                    [&](platform::Window*, const std::string& text, uint32_t) {
                      boxes.push_back(text);
                      return platform::IDOK;
                    },
                    candidate, folder};
  HandedLogin services;
  services.profile["Version/CurVersion"] = "9.8.7";
  std::string stored;
  ASSERT_EQ(EncryptString("s3cret", stored, "handed phrase"), 0);
  services.profile["Private/save"] = "1";
  services.profile["Private/name"] = "alice";
  services.profile["Private/pass"] = stored;

  CLoginDlg dlg(pages, services);
  fake.ExpectModal("login1.html", [&](FakeHtmlDialog& d) {
    EXPECT_EQ(d.Fake().Doc()->GetUrl(), "res:///handed/LOGIN1.HTML");
    EXPECT_EQ(d.Fake().Doc()->CallsOf("SetVersion").at(0).Arg(0), "Ver:9.8.7");
    // One AddPaper call is made for each paper found. The page gets the major in UTF-8, while the
    // loaded paper further down gives the same word in the code page.
    auto papers = d.Fake().Doc()->CallsOf("AddPaper");
    ASSERT_EQ(papers.size(), 1u);
    EXPECT_EQ(papers[0].Arg(0), platform::CodePageToUtf8("统计"));
    // The remembered password was decrypted with the handed key phrase.
    EXPECT_EQ(d.Fake().Doc()->ById("InputName")->value, "alice");
    EXPECT_EQ(d.Fake().Doc()->ById("InputPass")->value, "s3cret");
    // The name, the password and the choice of paper all come from the dialog itself, so OK is the
    // only action needed.
    d.Fake().Click("ButtonOK");
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(services.user, "alice");
  EXPECT_EQ(services.paperFile, paperFile);
  EXPECT_EQ(services.paperHandedOut, 1);
  ASSERT_TRUE(services.paper.MoveTo("/Root"));
  EXPECT_EQ(services.paper.GetAttr("major"), "统计");
}
