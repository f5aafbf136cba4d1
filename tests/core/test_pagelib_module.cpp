// The page library as the client loads it: build/res/Resource.dll opened with dlopen, its pages
// looked up by name, and each page checked for the script functions and element ids that the
// client calls and binds. (Behaviour in a real browser is tested under pagelib/tests.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../../pagelib/PageContract.h"

namespace {

using LookupFn = const unsigned char* (*)(const char* name, unsigned long* size);

// Owns the opened library and its lookup function. Ok() must be true before Raw() or Text() is
// used, because both call through the function pointer without checking it.
class PageLibrary {
 public:
  PageLibrary() {
    const std::string path = std::string(TARNWELL_BINARY_DIR) + "/res/Resource.dll";
    // RTLD_NOW resolves the library's function references at once, so an unresolved symbol fails
    // here and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Looked up only in an opened library: with glibc a null handle would search the global scope
    // instead. If either step fails, the lookup stays null and Ok() is false.
    if (m_handle) m_lookup = reinterpret_cast<LookupFn>(dlsym(m_handle, "TarnwellPageLookup"));
  }
  ~PageLibrary() {
    if (m_handle) dlclose(m_handle);
  }
  // A copy would hold the same handle, and two destructors would then close it twice.
  PageLibrary(const PageLibrary&) = delete;
  PageLibrary& operator=(const PageLibrary&) = delete;

  bool Ok() const { return m_handle && m_lookup; }
  void* Handle() const { return m_handle; }
  const unsigned char* Raw(const char* name, unsigned long* size) const { return m_lookup(name, size); }
  bool Has(const std::string& name) const { return Raw(name.c_str(), nullptr) != nullptr; }
  // Copies by the reported size, not up to the first zero byte. A missing name gives an empty
  // string, so callers that must tell it from an empty entry use Raw().
  std::string Text(const std::string& name) const {
    unsigned long size = 0;
    const unsigned char* data = Raw(name.c_str(), &size);
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  }

 private:
  void* m_handle = nullptr;
  LookupFn m_lookup = nullptr;
};

PageLibrary& Library() {
  // Opened on the first call and shared by the tests in this process, so pointers from Raw() stay
  // valid from one test to the next.
  static PageLibrary library;
  return library;
}

using pagelib::Contracts;
using pagelib::DynamicId;
using pagelib::PageContract;

// Returns the first capture group of each match in text order, so a pattern must put the wanted
// part in group 1.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// Walks the text one sequence at a time: the lead byte tells how many continuation bytes must
// follow. Empty text passes.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes from the lead byte's top bits; 4 marks a byte that cannot
    // lead. For example, E7 shifted by 4 is E, so two more bytes follow, while FF fits no pattern
    // and gives 4, as does a stray continuation byte such as BB.
    const size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    if (extra > 3) return false;
    // i + extra is the index of the sequence's last byte, so this stops a cut sequence before the
    // loop reads past the end. For E7 94 alone that is 0 + 2 >= 2, which is refused.
    if (extra > 0 && i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      // A continuation byte has 10 as its top two bits. In D3 C3 the lead asks for one byte, but
      // C3 masked with C0 gives C0, so the text is refused.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string MixCase(const std::string& name, int variant) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    // The cast matters because toupper and tolower are undefined for negative values, which a
    // plain char can hold.
    const auto c = static_cast<unsigned char>(out[i]);
    if (variant == 0) out[i] = static_cast<char>(std::toupper(c));
    if (variant == 1) out[i] = static_cast<char>(std::tolower(c));
    if (variant == 2) out[i] = static_cast<char>(i % 2 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

// The page and every script it loads from the library, as one text to search.
std::string PageWithScripts(const std::string& page) {
  std::string all = Library().Text(page);
  static const std::regex script(R"re(<script[^>]*\ssrc="([^"]+)")re");
  // The newline keeps the end of one file from running into the start of the next, which could
  // hide or invent a match. A script that the library lacks adds nothing but that newline.
  for (const std::string& src : Matches(Library().Text(page), script)) all += "\n" + Library().Text(src);
  return all;
}

class PageLibraryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies can call the lookup
  // without checking it first.
  void SetUp() override { ASSERT_TRUE(Library().Ok()) << "cannot open res/Resource.dll: " << dlerror(); }
};

TEST_F(PageLibraryTest, EveryPageIsFoundWithItsSizeAndATerminatingZero) {
  for (const PageContract& contract : Contracts()) {
    unsigned long size = 0;
    const unsigned char* data = Library().Raw(contract.page, &size);
    ASSERT_NE(data, nullptr) << contract.page;
    EXPECT_GT(size, 200u) << contract.page;
    // The reported size leaves out the terminating zero, so the byte just past it must be 0.
    EXPECT_EQ(data[size], 0) << contract.page;
    EXPECT_NE(std::string(reinterpret_cast<const char*>(data), size).find("</html>"), std::string::npos)
        << contract.page;
  }
}

TEST_F(PageLibraryTest, NamesAreComparedWithoutRegardToCase) {
  for (const PageContract& contract : Contracts()) {
    const unsigned char* exact = Library().Raw(contract.page, nullptr);
    for (int variant = 0; variant < 3; ++variant) {
      const std::string name = MixCase(contract.page, variant);
      unsigned long size = 0;
      // Compares addresses, not contents: each spelling must lead to the very same entry.
      EXPECT_EQ(Library().Raw(name.c_str(), &size), exact) << name;
      EXPECT_EQ(size, Library().Text(contract.page).size()) << name;
    }
  }
  EXPECT_EQ(Library().Raw("TARNWELL.CSS", nullptr), Library().Raw("tarnwell.css", nullptr));
}

TEST_F(PageLibraryTest, AMissingPageGivesNothing) {
  // Near misses of a real name: the lookup must not trim spaces, accept a prefix or a longer name,
  // or strip a leading slash.
  const char* const missing[] = {"nosuch.html", "", "login.htm", "login.html ", " login.html", "login.html.bak",
                                 "/login.html", "login"};
  for (const char* name : missing) {
    // Starts at a value other than zero, so that a zero afterwards proves the lookup wrote it.
    unsigned long size = 77;
    EXPECT_EQ(Library().Raw(name, &size), nullptr) << '"' << name << '"';
    EXPECT_EQ(size, 0u) << '"' << name << '"';
  }
  unsigned long size = 77;
  EXPECT_EQ(Library().Raw(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(PageLibraryTest, OnlyTheLookupIsExported) {
  EXPECT_NE(dlsym(Library().Handle(), "TarnwellPageLookup"), nullptr);
  // The page table and its count are internal, and dlsym must not find them by name.
  EXPECT_EQ(dlsym(Library().Handle(), "tarnwell_page_table"), nullptr);
  EXPECT_EQ(dlsym(Library().Handle(), "tarnwell_page_count"), nullptr);
}

TEST_F(PageLibraryTest, EachPageDefinesTheFunctionsTheClientCalls) {
  // Finds the form "function name(" only. A function assigned to a variable or written as an arrow
  // would not be found, so the pages must define what the client calls in this form.
  static const std::regex definition(R"re(function\s+([A-Za-z_$][\w$]*)\s*\()re");
  for (const PageContract& contract : Contracts()) {
    const std::vector<std::string> defined = Matches(PageWithScripts(contract.page), definition);
    const std::set<std::string> names(defined.begin(), defined.end());
    for (const char* function : contract.functions) {
      EXPECT_TRUE(names.count(function)) << contract.page << " lacks " << function;
    }
    // These elements are not in the page's HTML but are made at run time, so what can be checked
    // is that the function creating them is there.
    for (const DynamicId& dynamic : contract.dynamicIds) {
      EXPECT_TRUE(names.count(dynamic.creator)) << contract.page << " cannot create " << dynamic.id;
    }
  }
}

TEST_F(PageLibraryTest, EachPageHasEveryBoundElementExactlyOnce) {
  // The client finds an element by id or name and fails when several share it.
  static const std::regex idAttr(R"re(\sid="([^"]*)")re");
  // The leading white space in both patterns keeps longer attribute names such as data-name from
  // matching.
  static const std::regex nameAttr(R"re(\sname="([^"]*)")re");
  for (const PageContract& contract : Contracts()) {
    const std::string html = Library().Text(contract.page);
    const std::vector<std::string> ids = Matches(html, idAttr);
    const std::vector<std::string> names = Matches(html, nameAttr);
    // Ids and names go into one multiset because the client searches both. An element with the
    // same text as its id and its name therefore counts twice and fails.
    std::multiset<std::string> all(ids.begin(), ids.end());
    all.insert(names.begin(), names.end());
    for (const char* id : contract.ids) {
      EXPECT_EQ(all.count(id), 1u) << contract.page << ": " << id;
    }
    // Covers the ids that the client does not bind as well. A name may repeat, as in a group of
    // radio buttons, as long as no id and no bound entry equals it.
    for (const std::string& id : ids) EXPECT_EQ(all.count(id), 1u) << contract.page << " repeats " << id;
  }
}

// A page carries only its own functions: what its family files define for the client to call
// is what the client calls on it. The core defines what every page uses.
TEST_F(PageLibraryTest, EachPageCarriesOnlyItsOwnFunctions) {
  static const std::regex definition(R"re(function\s+([A-Za-z_$][\w$]*)\s*\()re");
  static const std::regex script(R"re(<script[^>]*\ssrc="([^"]+)")re");
  // The union of the functions called on any page. A function outside it is a script's own helper,
  // and the checks below pass over it.
  std::set<std::string> called;
  for (const PageContract& contract : Contracts()) called.insert(contract.functions.begin(), contract.functions.end());
  for (const PageContract& contract : Contracts()) {
    const std::set<std::string> own(contract.functions.begin(), contract.functions.end());
    for (const std::string& src : Matches(Library().Text(contract.page), script)) {
      // The core is on every page, so it cannot be held against one page's contract; the last loop
      // checks it separately.
      if (src == "tarnwell.js") continue;
      for (const std::string& name : Matches(Library().Text(src), definition)) {
        if (called.count(name)) {
          EXPECT_TRUE(own.count(name)) << contract.page << " carries " << name << " from " << src;
        }
      }
    }
  }
  // The core holds only what every page may be asked for.
  for (const std::string& name : Matches(Library().Text("tarnwell.js"), definition)) {
    if (called.count(name)) {
      // The one client function that may stand in the core, since anything there is carried by
      // every page.
      EXPECT_EQ(name, "SetMyName");
    }
  }
}

TEST_F(PageLibraryTest, ReviewButtonsAreMadeByTheTableFunction) {
  const std::string scripts = PageWithScripts("result.html");
  // The single quotes are part of the search: the ids must appear as string literals in the script
  // that builds the buttons, not merely as part of a longer word.
  for (const char* id : {"'sendCommentary'", "'viewCommentary'"}) {
    EXPECT_NE(scripts.find(id), std::string::npos) << id;
  }
}

TEST_F(PageLibraryTest, PagesAreSelfContainedUtf8WithTheSharedStyleAndScript) {
  static const std::regex stylesheet(R"re(<link rel="stylesheet" href="([^"]+)")re");
  static const std::regex script(R"re(<script[^>]*\ssrc="([^"]+)")re");
  static const std::regex inlineHandler(R"re(<[^>]*\son[a-z]+\s*=)re", std::regex::icase);
  // The lookahead refuses a match when the tag has a src attribute, so this finds just the script
  // tags that would hold code in the page.
  static const std::regex inlineScript(R"re(<script(?![^>]*\ssrc=)[^>]*>)re", std::regex::icase);
  // Matches a src or href that starts with http:, https:, // or file:, or that climbs with ../
  // anywhere. A bare name such as tarnwell.css does not match.
  static const std::regex outside(R"re((src|href)\s*=\s*"(https?:|//|file:|[^"]*\.\./))re", std::regex::icase);
  static const std::regex familyScript(R"re(tarnwell-[a-z]+\.js)re");
  for (const PageContract& contract : Contracts()) {
    const std::string html = Library().Text(contract.page);
    EXPECT_TRUE(IsUtf8(html)) << contract.page;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << contract.page;
    // Comparing with a list of one also refuses a second stylesheet.
    EXPECT_EQ(Matches(html, stylesheet), std::vector<std::string>{"tarnwell.css"}) << contract.page;
    // The library's own scripts only, from their files: the core first, then the page's family
    // files; nothing inline. Paper texts arrive made safe already: the pages never load the
    // sanitiser.
    const std::vector<std::string> scripts = Matches(html, script);
    ASSERT_FALSE(scripts.empty()) << contract.page;
    EXPECT_EQ(scripts.front(), "tarnwell.js") << contract.page;
    // Starts at 1 because the core at index 0 has a name without the family suffix. regex_match
    // needs the whole name to fit, so a folder in front would fail.
    for (std::size_t i = 1; i < scripts.size(); ++i) {
      EXPECT_TRUE(std::regex_match(scripts[i], familyScript)) << contract.page << ": " << scripts[i];
      EXPECT_TRUE(IsUtf8(Library().Text(scripts[i]))) << scripts[i];
    }
    EXPECT_FALSE(std::regex_search(html, inlineScript)) << contract.page;
    // The client does all navigation: no links, no forms, no inline handlers.
    EXPECT_FALSE(std::regex_search(html, inlineHandler)) << contract.page;
    EXPECT_FALSE(std::regex_search(html, outside)) << contract.page;
    // The space after the tag name keeps tags such as abbr or article from being taken for links.
    EXPECT_EQ(html.find("<a "), std::string::npos) << contract.page;
    EXPECT_EQ(html.find("<form"), std::string::npos) << contract.page;
  }
  // The cleaner page runs the system's DOMPurify, then its own script, and nothing else.
  const std::string cleaner = Library().Text("cleaner.html");
  // The order is part of the check: scripts run in document order, so DOMPurify has to be loaded
  // before the script that relies on it.
  EXPECT_EQ(Matches(cleaner, script), (std::vector<std::string>{"purify.js", "cleaner.js"}));
  EXPECT_FALSE(std::regex_search(cleaner, inlineScript));
  EXPECT_NE(Library().Text("purify.js").find("DOMPurify"), std::string::npos);
  EXPECT_NE(Library().Text("cleaner.js").find("function CleanPaperMarkup("), std::string::npos);
  for (const char* shared : {"tarnwell.css", "tarnwell.js"}) {
    const std::string text = Library().Text(shared);
    EXPECT_GT(text.size(), 1000u) << shared;
    EXPECT_TRUE(IsUtf8(text)) << shared;
    EXPECT_EQ(text.find("http://"), std::string::npos) << shared;
    EXPECT_EQ(text.find("https://"), std::string::npos) << shared;
    EXPECT_EQ(text.find("@import"), std::string::npos) << shared;
  }
}

TEST(PageLibraryUtf8Check, RejectsBrokenSequences) {
  EXPECT_TRUE(IsUtf8("abc"));
  EXPECT_TRUE(IsUtf8("\xE7\x94\xA8\xE6\x88\xB7"));
  EXPECT_FALSE(IsUtf8("\xE7\x94"));
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
  EXPECT_FALSE(IsUtf8("a\xFF" "b"));
  EXPECT_FALSE(IsUtf8("\xD3\xC3\xBB\xA7"));
}

}  // namespace
