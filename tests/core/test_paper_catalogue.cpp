// The paper catalogue as the login page builds it on its first load: which files of the
// paper folder become radio buttons, in which order, and what the walk writes to the log.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "login/PaperCatalogue.h"
#include "test_login_fixture.h"

using namespace login_testing;
using testing_support::WriteFile;
namespace fs = std::filesystem;

namespace {

class PaperCatalogueTest : public LoginTest {
 protected:
  // Runs the dialog once and returns what the page was asked to list, as (major, radio id).
  std::vector<std::pair<std::string, std::string>> Listed() {
    std::vector<std::pair<std::string, std::string>> listed;
    Run([&](FakeHtmlDialog& d) {
      for (const auto& call : d.Fake().Doc()->CallsOf("AddPaper"))
        listed.emplace_back(call.Arg(0), call.Arg(1));
    });
    return listed;
  }
  std::set<std::string> ListedFiles() const {
    return {dlg->m_arrPaperFile.begin(), dlg->m_arrPaperFile.end()};
  }
  // The radio ids must be radio0, radio1 ... and each entry must match its page call.
  void ExpectConsistent(const std::vector<std::pair<std::string, std::string>>& listed) {
    ASSERT_EQ(dlg->m_arrPaperFile.size(), dlg->m_arrMajor.size());
    ASSERT_EQ(listed.size(), dlg->m_arrMajor.size());
    for (size_t k = 0; k < listed.size(); ++k) {
      EXPECT_EQ(listed[k].second, "radio" + std::to_string(k));
      EXPECT_EQ(listed[k].first, platform::CodePageToUtf8(dlg->m_arrMajor[k]));
    }
  }
};

}  // namespace

TEST_F(PaperCatalogueTest, ListsXmlFilesWithAMajorAtAnyDepth) {
  const std::set<std::string> expected = {
      Paper("top.xml", "会计"),
      Paper("sub/EXAM.XML", "审计"),
      Paper("sub/deep/deeper/exam.Xml", "税法"),
      Paper("same-a.xml", "经济法"),
      Paper("sub/same-b.xml", "经济法"),
      // Decoded by its own declaration: the major reads the same as from a UTF-8 file.
      [&] {
        std::string path = dir / "paper/gbk.xml";
        WriteFile(path, "<?xml version=\"1.0\" encoding=\"GBK\"?><Root major=\"财务管理\"/>");
        return path;
      }(),
  };
  // Not papers: wrong extension, no extension, no Root, no or empty major, not
  // well-formed, an entity declaration, a folder named like a paper.
  Paper("exam.xml.bak", "备份");
  Paper("exam", "无扩展名");
  Paper("notes.txt", "文本");
  WritePaper("other.xml", "<Other major=\"x\"/>");
  WritePaper("nomajor.xml", "<Root time=\"60\"/>");
  WritePaper("emptymajor.xml", "<Root major=\"\"/>");
  WritePaper("broken.xml", "<Root major=\"x\"><SingAsk></Root>");
  WritePaper("truncated.xml", "<Root major=\"x\"><SingAsk>");
  WritePaper("empty.xml", "");
  WritePaper("binary.xml", std::string("\x00\xff\xfe<Root major=\"x\"/>", 20));
  WritePaper("entity.xml",
             "<!DOCTYPE Root [<!ENTITY e \"boom\">]><Root major=\"&e;\"/>");
  fs::create_directories(dir / "paper/folder.xml");

  auto listed = Listed();
  ExpectConsistent(listed);
  EXPECT_EQ(ListedFiles(), expected);
  std::multiset<std::string> majors(dlg->m_arrMajor.begin(), dlg->m_arrMajor.end());
  EXPECT_EQ(majors.count("经济法"), 2u);  // same major twice: two buttons, same label
  EXPECT_EQ(majors.count("财务管理"), 1u);
}

TEST_F(PaperCatalogueTest, FirstPaperIsCheckedAndTheWalkIsLoggedAsPlainText) {
  Paper("a/b/one.xml", "会计");
  Paper("100%s%n/x%d.XmL", "审计");

  bool radio0Checked = false;
  Run([&](FakeHtmlDialog& d) { radio0Checked = PageChecked(d, "radio0"); });
  ASSERT_EQ(dlg->m_arrPaperFile.size(), 2u);
  EXPECT_TRUE(radio0Checked);

  const std::string text = log.Text();
  const std::string root = dir / "paper";
  size_t a = text.find(root + "/a\n");
  size_t ab = text.find(root + "/a/b\n");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(ab, std::string::npos) << text;
  EXPECT_LT(a, ab);  // depth first: a folder before the folders inside it
  EXPECT_NE(text.find(root + "/100%s%n\n"), std::string::npos) << text;
  // Each file's extension in upper case, one line each.
  EXPECT_NE(text.find("\n.XML\n"), std::string::npos) << text;
}

TEST_F(PaperCatalogueTest, NamesOnDiskStayAsTheyAreAndAreLoggedInTheCodePage) {
  const std::string folderUtf8 = platform::CodePageToUtf8("试卷");
  const std::string path = Paper(folderUtf8 + "/" + platform::CodePageToUtf8("会计.xml"), "会计");
  // A name that is not UTF-8 at all is still a file that opens.
  const std::string odd = Paper("odd\xff\xfe.xml", "审计");

  Listed();
  EXPECT_EQ(ListedFiles(), (std::set<std::string>{path, odd}));
  EXPECT_TRUE(log.Contains(dir / "paper/试卷\n")) << log.Text();
}

TEST_F(PaperCatalogueTest, FailedAddPaperSkipsThatPaperOnly) {
  Paper("one.xml", "会计");
  Paper("two.xml", "审计");
  // The first call fails; the box it brings up lets the next one through.
  fake.throwingFunctions.insert({"login1.html", "AddPaper"});
  fake.afterMessageBox = [&] { fake.throwingFunctions.clear(); };

  std::vector<std::pair<std::string, std::string>> calls;
  Run([&](FakeHtmlDialog& d) {
    for (const auto& call : d.Fake().Doc()->CallsOf("AddPaper"))
      calls.emplace_back(call.Arg(0), call.Arg(1));
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].second, "radio0");
  EXPECT_EQ(calls[1].second, "radio0");  // the failed one took no number
  ASSERT_EQ(dlg->m_arrMajor.size(), 1u);
  EXPECT_EQ(platform::CodePageToUtf8(dlg->m_arrMajor[0]), calls[1].first);

  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, "Unknown error 0x80020009");
  EXPECT_EQ(fake.messageBoxes[0].caption, "Tarnwell");
  EXPECT_EQ(fake.messageBoxes[0].style, platform::MB_ICONSTOP | platform::MB_OK);
}

TEST_F(PaperCatalogueTest, EmptyOrMissingFolderGivesNoPageCalls) {
  for (bool create : {false, true}) {
    if (create) fs::create_directories(dir / "paper/empty-sub");
    TestLoginDlg fresh(app->Pages(), *app);
    std::vector<std::string> functions;
    Run(
        [&](FakeHtmlDialog& d) {
          for (const auto& call : d.Fake().Doc()->Calls()) functions.push_back(call.function);
          EXPECT_FALSE(PageChecked(d, "radio0"));
        },
        fresh);
    // Only the version line: the catalogue called nothing.
    EXPECT_EQ(functions, std::vector<std::string>{"SetVersion"}) << create;
    EXPECT_TRUE(fresh.m_arrPaperFile.empty());
    EXPECT_TRUE(fake.messageBoxes.empty());
  }
}

TEST_F(PaperCatalogueTest, LinkedFoldersAreWalkedOnce) {
  const std::string paper = Paper("a/p.xml", "会计");
  fs::create_directory_symlink("..", dir / "paper/a/up");         // back to paper: a loop
  fs::create_directory_symlink(".", dir / "paper/a/self");        // itself
  fs::create_directories(dir / "paper/b");
  fs::create_directory_symlink("../a", dir / "paper/b/to-a");     // a second way into a
  fs::create_symlink("missing", dir / "paper/dangling.xml");      // points nowhere
  fs::create_symlink("a/p.xml", dir / "paper/alias.xml");         // a file link is a file

  auto listed = Listed();
  ExpectConsistent(listed);
  // The folder a is walked once, by whichever way the walk reaches it first.
  auto files = ListedFiles();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.count(dir / "paper/alias.xml"), 1u);
  EXPECT_EQ(files.count(paper) + files.count(dir / "paper/b/to-a/p.xml"), 1u);
}

TEST_F(PaperCatalogueTest, UnreadableAndSpecialFilesAreSkippedWithoutWaiting) {
  const std::string good = Paper("good.xml", "会计");
  const std::string locked = Paper("locked.xml", "审计");
  chmod(locked.c_str(), 0);
  // A pipe would block a reader until a writer comes; a device would never end.
  ASSERT_EQ(mkfifo((dir / "paper/pipe.xml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "paper/zero.xml");
  fs::create_directories(dir / "paper/closed");
  Paper("closed/inside.xml", "税法");
  chmod((dir / "paper/closed").c_str(), 0);

  auto listed = Listed();
  chmod((dir / "paper/closed").c_str(), 0700);
  ExpectConsistent(listed);
  std::set<std::string> expected = {good};
  if (geteuid() == 0) {
    // Permissions do not bind the super-user: those two are read all the same.
    expected.insert(locked);
    expected.insert(dir / "paper/closed/inside.xml");
  }
  EXPECT_EQ(ListedFiles(), expected);
}

// The catalogue's check of a file must refuse exactly what loading the paper refuses, and
// read the same major: compared with the cursor's LoadFromFile over awkward files.
namespace {

class PaperProbeTest : public ::testing::Test {
 protected:
  struct Outcome {
    bool loads = false;
    std::string major;
    bool operator==(const Outcome&) const = default;
  };
  static std::string Show(const Outcome& o) {
    return o.loads ? "loads, major [" + o.major + "]" : "refused";
  }
  Outcome ByCursor(const std::string& file) {
    XmlCursor cursor;
    Outcome o;
    o.loads = cursor.LoadFromFile(file);
    if (o.loads && cursor.MoveTo("/Root")) o.major = cursor.GetAttr("major");
    return o;
  }
  Outcome ByProbe(const std::string& file) {
    auto probes = ProbePaperFiles({file});
    Outcome o;
    o.loads = probes.at(0).skeleton != nullptr;
    o.major = PaperMajor(probes[0]);
    return o;
  }
  // Compares the two on `bytes` written as they are.
  void Same(const std::string& bytes, const std::string& label) {
    testing_support::WriteFile(path, bytes);
    Outcome cursor = ByCursor(path), probe = ByProbe(path);
    EXPECT_EQ(probe, cursor) << label << ": probe " << Show(probe) << ", cursor " << Show(cursor);
  }
  static std::string Nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<a>";
      close += "</a>";
    }
    return "<Root major=\"m\">" + open + close + "</Root>";
  }

  testing_support::LogCapture log;  // the cursor logs what it does not find
  testing_support::TempDir dir;
  std::string path = dir / "paper.xml";
};

}  // namespace

TEST_F(PaperProbeTest, AgreesWithLoadingOnAwkwardFiles) {
  const std::string gbkMajor = "\xbb\xe1\xbc\xc6";  // 会计 in GBK bytes
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "<Root major=\"m\"><SingAsk/></Root>"},
      {"utf-8 bom", "\xef\xbb\xbf<Root major=\"m\"/>"},
      {"gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?><Root major=\"" + gbkMajor + "\"/>"},
      {"latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root major=\"caf\xe9\"/>"},
      {"utf-16", std::string("\xff\xfe<\0R\0o\0o\0t\0 \0m\0a\0j\0o\0r\0=\0\"\0x\0\"\0/\0>\0", 38)},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><Root major=\"m\"/>"},
      {"references", "<Root major=\"a&amp;b&lt;&#x4F1A;&#35745;&quot;\"/>"},
      {"white space", "<Root major=\"a\tb\nc\r\nd  e\"/>"},
      {"default from dtd", "<!DOCTYPE Root [<!ATTLIST Root major CDATA \"dflt\">]><Root/>"},
      {"dtd attribute type", "<!DOCTYPE Root [<!ATTLIST Root major NMTOKEN #IMPLIED>]>"
                             "<Root major=\"  m  \"/>"},
      {"external dtd", "<!DOCTYPE Root SYSTEM \"http://127.0.0.1:1/x.dtd\"><Root major=\"m\"/>"},
      {"internal entity", "<!DOCTYPE Root [<!ENTITY e \"v\">]><Root major=\"&e;\"/>"},
      {"external entity", "<!DOCTYPE Root [<!ENTITY e SYSTEM \"/etc/hostname\">]>"
                          "<Root major=\"m\">&e;</Root>"},
      {"parameter entity", "<!DOCTYPE Root [<!ENTITY % p \"\">]><Root major=\"m\"/>"},
      {"undefined entity", "<Root major=\"m\">&nope;</Root>"},
      {"undefined entity in value", "<Root major=\"&nope;\"/>"},
      {"namespaced root", "<x:Root xmlns:x=\"urn:x\" major=\"m\"/>"},
      {"undeclared prefix", "<x:Root major=\"m\"/>"},
      {"prefixed attribute", "<Root xmlns:p=\"urn:p\" p:major=\"p\" major=\"m\"/>"},
      {"duplicate attribute", "<Root major=\"a\" major=\"b\"/>"},
      {"duplicate xml:id", "<Root major=\"m\"><a xml:id=\"i\"/><b xml:id=\"i\"/></Root>"},
      {"depth 255", Nested(255)},
      {"depth 256", Nested(256)},
      {"depth 257", Nested(257)},
      {"depth 400", Nested(400)},
      {"two roots", "<Root major=\"m\"/><Root major=\"n\"/>"},
      {"text after root", "<Root major=\"m\"/>tail"},
      {"comment and pi around", "<!--c--><?p d?><Root major=\"m\"/><!--c--><?p d?>"},
      {"cdata", "<Root major=\"m\"><![CDATA[<not>&markup;]]></Root>"},
      {"broken cdata", "<Root major=\"m\"><![CDATA[open</Root>"},
      {"bad utf-8", "<Root major=\"a\xff\xfe" "b\"/>"},
      {"nul inside", std::string("<Root major=\"m\">\0</Root>", 24)},
      {"version 1.1", "<?xml version=\"1.1\"?><Root major=\"m\"/>"},
      {"lower-case root", "<root major=\"m\"/>"},
      {"root deeper", "<Paper><Root major=\"m\"/></Paper>"},
      {"empty", ""},
      {"blank", " \n\t "},
  };
  for (const auto& [label, bytes] : cases) Same(bytes, label);
}

TEST_F(PaperProbeTest, AgreesOnEveryCutAndOnDamagedCopies) {
  const std::string paper =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root major=\"m&amp;n\" time=\"60\">"
      "<SingAsk><P text=\"q\"><A qid=\"1\" image0=\"QUJD\"><O text=\"x\" isright=\"1\"/></A></P>"
      "</SingAsk><!-- end --></Root>\n";
  for (size_t cut = 0; cut <= paper.size(); ++cut)
    Same(paper.substr(0, cut), "cut at " + std::to_string(cut));
  // Single bytes replaced by markup characters, one position at a time.
  for (size_t at = 0; at < paper.size(); ++at)
    for (char c : {'<', '>', '&', '"', '\0', '\xff'}) {
      std::string damaged = paper;
      damaged[at] = c;
      Same(damaged, "byte " + std::to_string(at) + " = " + std::to_string(int(c)));
    }
}

TEST_F(PaperProbeTest, FilesLargerThanTheInMemoryLimitAreReadInPieces) {
  // Beyond 16 MB the check reads the file as a stream; the outcome must not change.
  const std::string picture(17u << 20, 'Q');
  const std::string head = "<Root major=\"m\"><SingAsk><P><A image0=\"" + picture + "\"/>";
  Same(head + "</P></SingAsk></Root>", "large");
  Same(head + "</P></SingAsk>", "large, cut");
}

TEST(NaturalNameOrder, DigitRunsAsNumbersEverythingElseByCodePoint) {
  using platform::CodePageToUtf8;
  // Each name sorts before the next.
  const std::vector<std::string> ordered = {
      "",
      "1",
      "2",
      "07",  // the same number as "7": equal numbers fall back to the bytes
      "7",
      "10",
      "099999999999999999999999",  // a run longer than any integer type
      "100000000000000000000000",
      "A",
      "B2",
      "B10",
      "a",
      "a 1",
      "a1",
      "a1b",
      "a2",
      "a10",
      CodePageToUtf8("模拟 2"),
      CodePageToUtf8("模拟 10"),
      CodePageToUtf8("模拟二"),  // 二 U+4E8C before 十 U+5341
      CodePageToUtf8("模拟十"),
  };
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(NaturalNameLess(ordered[i], ordered[j]), i < j)
          << "[" << ordered[i] << "] vs [" << ordered[j] << "]";
}

TEST_F(PaperCatalogueTest, PapersAreListedInOneStableNaturalOrderFilesAndFoldersInterleaved) {
  using platform::CodePageToUtf8;
  // Written in an order that is neither the listed one nor sorted by bytes.
  const std::string p10 = Paper(CodePageToUtf8("模拟 10.xml"), "十");
  const std::string b = Paper("b/inner.xml", "乙");
  const std::string p2 = Paper(CodePageToUtf8("模拟 2.xml"), "二");
  const std::string a10 = Paper("a10.xml", "甲十");
  const std::string c = Paper("c.xml", "丙");
  const std::string a9 = Paper("a9/x.xml", "甲九");
  const std::string sub2 = Paper("b/2.xml", "乙二");
  Listed();
  EXPECT_EQ(dlg->m_arrPaperFile, (std::vector<std::string>{a9, a10, sub2, b, c, p2, p10}));
}

TEST_F(PaperCatalogueTest, EveryRefusedPaperIsLoggedWithItsPathAndReason) {
  const std::string good = Paper("good.xml", "会计");
  struct Row {
    std::string file;  // below paper/
    std::string content;
    const char* reason;
  } rows[] = {
      {"entity.xml", "<!DOCTYPE Root [<!ENTITY e \"boom\">]><Root major=\"&e;\"/>",
       "declares entities"},
      {"broken.xml", "<Root major=\"x\"><SingAsk></Root>", "is not well-formed XML"},
      {"empty.xml", "", "is not well-formed XML"},
      {"other.xml", "<Other major=\"x\"/>", "has no Root element"},
      {"nomajor.xml", "<Root time=\"60\"/>", "has no major"},
      {"emptymajor.xml", "<Root major=\"\"/>", "has no major"},
  };
  for (const Row& row : rows) WritePaper(row.file, row.content);
  ASSERT_EQ(mkfifo((dir / "paper/pipe.xml").c_str(), 0600), 0);

  Listed();
  EXPECT_EQ(dlg->m_arrPaperFile, std::vector<std::string>{good});
  const std::string text = log.Text();
  for (const Row& row : rows)
    EXPECT_NE(text.find(":" + (dir / ("paper/" + row.file)) + ": " + row.reason + "; refused\n"),
              std::string::npos)
        << row.file << "\n" << text;
  EXPECT_NE(text.find(":" + (dir / "paper/pipe.xml") + ": is not a regular file; refused\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(good + ":"), std::string::npos) << text;  // a listed paper is not refused
}

TEST_F(PaperCatalogueTest, TheListIsTheSameWithWorkDoneAheadAndWithTheTitleCache) {
  const std::string accounting = Paper("模拟 2.xml", "会计");
  Paper("模拟 10.xml", "审计");
  Paper("sub/a.xml", "税法");
  WriteFile(dir / "paper/gbk.xml", "<?xml version=\"1.0\" encoding=\"GBK\"?><Root major=\"财务管理\"/>");
  WritePaper("nomajor.xml", "<Root time=\"60\"/>");
  WritePaper("broken.xml", "<Root major=\"x\"><SingAsk></Root>");
  WritePaper("other.xml", "<Other major=\"x\"/>");
  Paper("notes.txt", "文本");
  using Listing = std::vector<std::pair<std::string, std::string>>;
  struct Seen {
    Listing listed;
    std::vector<std::string> files;
    std::string log;
    bool operator==(const Seen& o) const {
      return listed == o.listed && files == o.files && log == o.log;
    }
  };
  // One start's catalogue: with the work begun ahead or by the login alone, and the cache
  // folder the platform gives (none at first).
  auto run = [&](bool ahead) {
    log.Clear();
    if (ahead)
      app->m_pPaperAhead = std::make_unique<PaperCatalogueAhead>(
          dir / "paper", PaperTitleCacheFile(fake.CacheFolder()));
    TestLoginDlg login{app->Pages(), *app};
    Seen seen;
    Run([&](FakeHtmlDialog& d) {
      for (const auto& call : d.Fake().Doc()->CallsOf("AddPaper"))
        seen.listed.emplace_back(call.Arg(0), call.Arg(1));
    }, login);
    seen.files = login.m_arrPaperFile;
    seen.log = log.Text();
    EXPECT_FALSE(app->m_pPaperAhead) << "the login takes the work done ahead";
    return seen;
  };
  // Without a cache folder the platform gives none, and nothing is written.
  auto withoutCache = [&] {
    const std::string folder = std::exchange(fake.cacheFolder, {});
    Seen seen = run(false);
    fake.cacheFolder = folder;
    return seen;
  };
  const Seen plain = run(false);
  ASSERT_EQ(plain.files.size(), 4u);
  EXPECT_NE(plain.log.find("has no major; refused"), std::string::npos) << plain.log;
  EXPECT_EQ(run(true), plain);

  fake.cacheFolder = dir / "cache/ZelvarSoftWare";
  const std::string cacheFile = fake.cacheFolder + "/Tarnwell.papers";
  EXPECT_EQ(run(true), plain);  // first start: every paper parsed, the cache written
  struct stat st {};
  ASSERT_EQ(stat(cacheFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(run(true), plain);   // second start: the titles from the cache
  EXPECT_EQ(run(false), plain);  // the login alone, with the cache

  // The cache is read: a title recorded for a paper as it is now labels it (which is all a
  // cache written by hand can do), an entry for a file that does not exist adds nothing.
  PaperTitleCache cache;
  cache.Load(cacheFile);
  PaperFileState state;
  ASSERT_TRUE(ReadPaperFileState(accounting, state));
  ASSERT_NE(cache.Find(accounting, state), nullptr);
  EXPECT_EQ(*cache.Find(accounting, state), platform::CodePageToUtf8("会计"));
  cache.Put(accounting, state, platform::CodePageToUtf8("另一个"));
  cache.Put(dir / "paper/ghost.xml", state, platform::CodePageToUtf8("幽灵"));
  ASSERT_TRUE(cache.Save(cacheFile));
  // The listing's index of a file.
  auto at = [](const Seen& seen, const std::string& file) {
    return static_cast<size_t>(std::find(seen.files.begin(), seen.files.end(), file) - seen.files.begin());
  };
  Seen labelled = run(true);
  ASSERT_EQ(labelled.files, plain.files);
  ASSERT_LT(at(labelled, accounting), labelled.listed.size());
  EXPECT_EQ(labelled.listed[at(labelled, accounting)].first, platform::CodePageToUtf8("另一个"));
  labelled.listed[at(labelled, accounting)].first = plain.listed[at(plain, accounting)].first;
  EXPECT_EQ(labelled.listed, plain.listed);

  // A changed, an added and a removed paper are seen at once, as without a cache.
  Paper("模拟 2.xml", "会计学");
  Paper("sub/b.xml", "经济法");
  fs::remove(dir / "paper/模拟 10.xml");
  const Seen changed = withoutCache();
  ASSERT_EQ(changed.files.size(), 4u);
  ASSERT_LT(at(changed, accounting), changed.listed.size());
  EXPECT_EQ(changed.listed[at(changed, accounting)].first, platform::CodePageToUtf8("会计学"));
  EXPECT_EQ(run(true), changed);
  EXPECT_EQ(run(true), changed);
  EXPECT_EQ(run(false), changed);

  // A damaged or unreadable cache is as none; the next start writes a good one.
  for (const std::string& damage : {std::string("tarnwell paper titles 1\nE 1 2 3\n"),
                                    std::string("\x00\xff garbage", 10), std::string()}) {
    testing_support::WriteFile(cacheFile, damage);
    EXPECT_EQ(run(true), changed) << damage.size();
  }
  ASSERT_EQ(chmod(cacheFile.c_str(), 0), 0);
  if (access(cacheFile.c_str(), R_OK) != 0) {  // not as root
    EXPECT_EQ(run(true), changed);
  }
  ASSERT_EQ(chmod(cacheFile.c_str(), 0600), 0);
  EXPECT_EQ(run(true), changed);
  cache.Load(cacheFile);
  ASSERT_TRUE(ReadPaperFileState(accounting, state));
  ASSERT_NE(cache.Find(accounting, state), nullptr);
  EXPECT_EQ(*cache.Find(accounting, state), platform::CodePageToUtf8("会计学"));
}

TEST_F(PaperCatalogueTest, AStoppedCheckLeavesTheFilesNotBegunUnchecked) {
  // What a start-up that ends before the login does to the work begun ahead.
  const std::vector<std::string> files = {Paper("a.xml", "会计"), Paper("b.xml", "审计"),
                                          Paper("c.xml", "税法")};
  std::atomic<bool> stop{false};
  for (const PaperProbe& probe : ProbePaperFiles(files, &stop)) EXPECT_FALSE(PaperMajor(probe).empty());
  stop = true;
  for (const PaperProbe& probe : ProbePaperFiles(files, &stop)) {
    EXPECT_FALSE(probe.skeleton);
    EXPECT_TRUE(probe.refusal.empty());
    EXPECT_TRUE(probe.failure.empty());
  }
  // Ended at once: nothing is left running, nothing written.
  fake.cacheFolder = dir / "cache";
  { PaperCatalogueAhead ahead(dir / "paper", PaperTitleCacheFile(fake.cacheFolder)); }
  EXPECT_FALSE(fs::exists(dir / "cache"));
}
