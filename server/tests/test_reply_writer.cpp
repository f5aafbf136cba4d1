// The reply writer against the tree serialiser the server used before, byte for byte, and
// the quick local-time formatting against the C library.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReplyWriter.h"
#include "xml/XmlPtr.h"

namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

struct Row {
  std::string username, text, date;
};

// A reply as libxml2 builds and serialises it: a tree, no indentation, UTF-8.
std::string TreeReply(const std::vector<std::pair<std::string, std::string>>& rootAttributes,
                      const std::vector<Row>& rows) {
  XmlDocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("Result"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  for (const auto& [name, value] : rootAttributes) xmlNewProp(root, X(name.c_str()), X(value.c_str()));
  for (const Row& r : rows) {
    xmlNode* child = xmlNewChild(root, nullptr, X("comment"), nullptr);
    xmlNewProp(child, X("username"), X(r.username.c_str()));
    xmlNewProp(child, X("text"), X(r.text.c_str()));
    xmlNewProp(child, X("date"), X(r.date.c_str()));
  }
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &mem, &size, "UTF-8", 0);
  const XmlCharPtr owner(mem);
  return std::string(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
}

std::string WriterReply(const std::vector<std::pair<std::string, std::string>>& rootAttributes,
                        const std::vector<Row>& rows) {
  commentary::ReplyWriter writer;
  for (const auto& [name, value] : rootAttributes) writer.RootAttribute(name, value);
  for (const Row& r : rows) writer.Comment(r.username, r.text, r.date);
  return writer.Finish();
}

std::string EveryPrintableAscii() {
  std::string out;
  for (char c = 0x20; c < 0x7F; ++c) out += c;
  return out;
}

}  // namespace

TEST(ReplyWriter, WritesTheSameBytesAsTheTreeSerialiser) {
  const std::string ascii = EveryPrintableAscii();
  const std::string whitespace = "tab\there\nnew line\r\ncarriage";
  const std::string cjk = "选项B更好，第二种解法：x²＋y²＝1　（全角空格）";
  const std::string beyondBmp = "\xF0\x9F\x98\x80 emoji, \xF0\xA0\xAE\xB7 rare ideograph, \xF0\x9D\x84\x9E clef";
  const std::string markup = "<b>not markup</b> & \"quoted\" 'single' &amp; already ]]> end";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> root;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"up acknowledged", {{"result", "1"}}, {}},
      {"refusal", {{"result", "0"}, {"messeage", "请求的根元素必须是Result"}}, {}},
      {"refusal with markup", {{"result", "0"}, {"messeage", markup}}, {}},
      {"empty list", {{"result", "1"}}, {}},
      {"one comment", {{"result", "1"}}, {{"张三", "选项B更好", "2026-03-29 01:59:59"}}},
      {"every character that needs care",
       {{"result", "1"}},
       {{ascii, ascii, "2026-01-01 00:00:00"},
        {whitespace, whitespace, "2026-01-01 00:00:01"},
        {cjk, cjk + markup, "2026-01-01 00:00:02"},
        {beyondBmp, beyondBmp, "2026-12-31 23:59:59"},
        {"", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriterReply(c.root, c.rows), TreeReply(c.root, c.rows));
  }
  // Twenty comments, as one client page.
  std::vector<Row> page;
  for (int i = 0; i < 20; ++i) page.push_back({"考生" + std::to_string(i), markup + cjk, "2026-06-01 12:00:00"});
  EXPECT_EQ(WriterReply({{"result", "1"}}, page), TreeReply({{"result", "1"}}, page));
}

TEST(ReplyWriter, LocalTimeMatchesTheCLibraryAcrossOffsetChanges) {
  // Zones with summer time, a 45-minute offset and a half-hour summer shift; each on a
  // fresh thread, since the per-thread table belongs to one zone.
  for (const char* zone : {"UTC", "Asia/Shanghai", "Europe/Berlin", "America/New_York",
                           "Asia/Kathmandu", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(zone);
    std::thread([&] {
      setenv("TZ", zone, 1);
      tzset();
      // Around 2026's spring and autumn changes, every 37 s for two days each, plus the epoch.
      std::vector<std::time_t> starts = {1774656000, 1792800000, 1775232000, 1791936000, 0};
      int mismatches = 0;
      for (std::time_t start : starts) {
        for (std::time_t t = start; t < start + 2 * 86400; t += 37) {
          std::tm local{};
          localtime_r(&t, &local);
          char buffer[32];
          const std::string expected(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local));
          if (commentary::FormatLocalTime(t) != expected && ++mismatches < 5) {
            ADD_FAILURE() << t << ": " << commentary::FormatLocalTime(t) << " != " << expected;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }).join();
  }
  unsetenv("TZ");
  tzset();
}

TEST(ReplyWriter, ACommentGivenItsTimeWritesTheDateTheCLibraryWould) {
  // The list path formats each date into the reply's buffer: the same bytes as the tree
  // with strftime's date, for ordinary times, the epoch, a year before 1000 and one after
  // 9999 (where the quick path hands over to strftime), and a list long enough to outgrow
  // the buffer reserved for it.
  std::vector<std::time_t> times = {0, 1767225600, 1774656000 + 3599, -62135596800 + 86400,
                                    253402300800 + 86400};
  for (std::time_t t = 1792800000; times.size() < 1000; t += 4321) times.push_back(t);
  const std::string text = "第二种解法 <更简洁> & \"对\"\n\xF0\x9F\x98\x80";
  std::vector<Row> rows;
  commentary::ReplyWriter writer(64);
  writer.RootAttribute("result", "1");
  for (std::size_t i = 0; i < times.size(); ++i) {
    std::tm local{};
    localtime_r(&times[i], &local);
    char buffer[64];
    const std::string date(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local));
    rows.push_back({"考生" + std::to_string(i), text, date});
    writer.Comment(rows.back().username, text, times[i]);
  }
  EXPECT_EQ(writer.Finish(), TreeReply({{"result", "1"}}, rows));
}
