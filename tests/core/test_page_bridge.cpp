// The page bridge over a recording channel, no browser: what it sends, in which order and
// in how many messages, how it writes the system's texts as script data, and what it makes
// of the page's answers, of a failing channel and of one that does not answer.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PageBridge.h"
#include "platform/PageScripts.h"
#include "platform/ScriptEncoding.h"

namespace {

using namespace platform;
using Status = ScriptOutcome::Status;

// What the bridge handed to the channel.
struct Sent {
  // True for a script sent through Run, whose caller waits for the outcome, and false for one sent
  // through Post.
  bool waited = false;
  std::string script;  // the name of the bridge's script
  ScriptWorld world = ScriptWorld::Page;
  std::map<std::string, std::string> params;  // numbers as decimal text
  std::string body;
};

// Turns the script a channel was given into a short name for Log. The bridge's constants are
// matched by address, not by content, so a copy of one of them would come out as "?" and fail the
// log comparisons.
std::string ScriptName(const char* body) {
  const std::pair<const char*, const char*> known[] = {
      {page_scripts::kCall, "call"},           {page_scripts::kCallRun, "call-run"},
      {page_scripts::kPageBatch, "page-batch"}, {page_scripts::kHostBatch, "host-batch"},
      {page_scripts::kFind, "find"},           {page_scripts::kFocus, "focus"},
      {page_scripts::kElement, "element"},     {page_scripts::kCallForText, "call-for-text"},
  };
  for (const auto& [script, name] : known)
    if (script == body) return name;
  // A test's script runs as the body itself (the pages allow no eval), the answer after it.
  if (std::string_view(body).ends_with(page_scripts::kEvaluate)) return "evaluate";
  return "?";
}

// Stands in for the page on both ways out of the bridge. Run answers at once from a list the test
// fills beforehand; Post only stores the callback, so a test decides when, and with what, the page
// replies.
class RecordingChannel : public PageChannel {
 public:
  std::vector<Sent> sent;
  // The answers to the next runs, in order; a run beyond them gets a plain Ok.
  std::vector<ScriptOutcome> answers;
  // What each post will get once the page answers.
  std::vector<std::function<void(const ScriptOutcome&)>> replies;

  // Records first, so a run appears in the log whatever its answer is. Answers are taken from the
  // front, one per run, so a test must list them in the order in which the bridge will ask.
  ScriptOutcome Run(const char* body, const ScriptParams& params, ScriptWorld world) override {
    Record(true, body, params, world);
    if (!answers.empty()) {
      ScriptOutcome next = answers.front();
      answers.erase(answers.begin());
      return next;
    }
    // Only the status is set here. A test that needs a text or a number from a run has to queue
    // it.
    ScriptOutcome ok;
    ok.status = Status::Ok;
    return ok;
  }
  // Never calls `done` itself: the message stays in flight until AnswerPosts, which is what lets
  // tests look at Unanswered and Quiet in between.
  void Post(const char* body, const ScriptParams& params, ScriptWorld world,
            std::function<void(const ScriptOutcome&)> done) override {
    Record(false, body, params, world);
    replies.push_back(std::move(done));
  }
  // The page answers every post so far with `text`.
  void AnswerPosts(Status status = Status::Ok, const std::string& text = "") {
    // The list is moved out and cleared before the first callback runs. A reply that led to
    // another post would then add to the new list, not to the one being walked, and that post
    // would wait for the next AnswerPosts.
    auto pending = std::move(replies);
    replies.clear();
    for (auto& reply : pending) {
      ScriptOutcome out;
      out.status = status;
      out.text = text;
      out.isNull = false;
      reply(out);
    }
  }
  // The scripts sent, "run:" or "post:" before each name.
  std::string Log() const {
    std::string out;
    // A space goes before each entry but the first, so a post followed by a run reads
    // "post:page-batch run:call", and an empty log is the empty string.
    for (const Sent& one : sent) out += (out.empty() ? "" : " ") + std::string(one.waited ? "run:" : "post:") + one.script;
    return out;
  }

 private:
  void Record(bool waited, const char* body, const ScriptParams& params, ScriptWorld world) {
    // The body and parameters are copied into strings, since Evaluate's body is put together for
    // one call and must still be readable when the test inspects it.
    Sent one{waited, ScriptName(body), world, {}, body};
    // Numbers become text so that tests compare one kind of value: a handle of 7 is checked as
    // "7".
    for (const ScriptParam& p : params) one.params[p.name] = p.isNumber ? std::to_string(p.number) : p.text;
    sent.push_back(std::move(one));
  }
};

// Clears isNull even for an empty text, so Text("") is an answer that is an empty string, distinct
// from one with no value.
ScriptOutcome Text(const std::string& text) {
  ScriptOutcome out;
  out.status = Status::Ok;
  out.text = text;
  out.isNull = false;
  return out;
}
// Leaves the text alone, so it also serves as an answer of the wrong kind where the bridge expects
// a string.
ScriptOutcome Number(double number) {
  ScriptOutcome out;
  out.status = Status::Ok;
  out.number = number;
  out.isNull = false;
  return out;
}
// Leaves isNull at its default. With Status::Ok it gives a run that succeeded but returned
// nothing, which the lookup test uses as its "null" row.
ScriptOutcome Failure(Status status, const std::string& text = "") {
  ScriptOutcome out;
  out.status = status;
  out.text = text;
  return out;
}

// One snapshot record as the page sends it: handle, flags, display, id, name.
std::string Record(int handle, const char* flags, const char* display, const char* id, const char* name) {
  // Fields are separated by \x01 and the record ends with \x02. Record(2, "", "block", "next", "")
  // gives 2, \x01, \x01, block, \x01, next, \x01, \x02: empty fields keep their separators, so
  // positions stay fixed.
  return std::to_string(handle) + "\x01" + flags + "\x01" + display + "\x01" + id + "\x01" + name + "\x02";
}

// Drives a real PageBridge with everything around it under the test's control: the channel, the
// end of the turn and the report sink. Nothing queued is sent by time passing; a test calls
// EndTurn, or makes the bridge flush.
class PageBridgeCore : public ::testing::Test {
 protected:
  PageBridgeCore() { Fresh(); }

  // A new bridge on a new channel that gives `answers` to its runs.
  void Fresh(std::vector<ScriptOutcome> answers = {}) {
    // Table tests call this once per row, so no known function names, queued calls or leftover
    // answers pass from one row to the next.
    m_channel = std::make_shared<RecordingChannel>();
    m_channel->answers = std::move(answers);
    // Drops work the previous bridge scheduled; otherwise a later EndTurn would still run it.
    m_turnEnd.clear();
    m_reports.clear();
    m_bridge = std::make_shared<PageBridge>(
        m_channel, [this](std::function<void()> fn) { m_turnEnd.push_back(std::move(fn)); },
        [this](const std::string& line) { m_reports.push_back(line); });
  }

  // Goes through both steps of a navigation, because CurrentDocument is null between BeginPage and
  // PageArrived. It makes no run, so answers given to Fresh are still there for the call under
  // test.
  Document& Open(const std::string& url = "res:///lib/Resource.dll/question.html") {
    m_bridge->BeginPage();
    m_bridge->PageArrived(url);
    return *m_bridge->CurrentDocument();
  }
  // The page is known to define `functions` (a first unwaited call learnt them).
  Document& OpenKnowing(const std::string& functions) {
    // PostFunction waits when it does not know the name, and asks for the page's function list
    // along with the outcome. "start" is such a name, so it takes the queued answer: "0" for ran,
    // then the names, separated by \x01. The answer is added at the back, so no earlier ones may
    // be left over.
    Document& doc = Open();
    m_channel->answers.push_back(Text("0\x01" + functions));
    EXPECT_EQ(doc.PostFunction("start", {}), S_OK);
    // Forgets the learning call, so a test's log starts with its own first message.
    m_channel->sent.clear();
    return doc;
  }
  // The main loop's turn ends: what the bridge asked to run then runs.
  void EndTurn() {
    // Takes the list before running it: anything scheduled while these functions run belongs to
    // the next turn and waits for the next EndTurn.
    auto pending = std::move(m_turnEnd);
    m_turnEnd.clear();
    for (auto& fn : pending) fn();
  }

  std::shared_ptr<RecordingChannel> m_channel = std::make_shared<RecordingChannel>();
  std::vector<std::function<void()>> m_turnEnd;
  std::vector<std::string> m_reports;
  // Declared last and therefore destroyed first, while the vectors its callbacks write to still
  // exist.
  std::shared_ptr<PageBridge> m_bridge;
};

TEST_F(PageBridgeCore, UnwaitedCallsAndWritesGoOutTogetherAtTheEndOfTheTurnOneMessagePerWorld) {
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
  // "\x01bump" would start with the single character \x1b.
  Document& doc = OpenKnowing("append\x01" "bump");
  // The lookup's answer is the element's handle, which is why the writes below are expected with a
  // 4 in front.
  m_channel->answers.push_back(Text("4"));
  std::shared_ptr<Element> out = doc.FindElement("out").element;
  ASSERT_TRUE(out);
  m_channel->sent.clear();

  EXPECT_EQ(doc.PostFunction("append", {ScriptArg::Text("a")}), S_OK);
  out->SetValue("b");
  out->SetChecked(true);
  EXPECT_EQ(doc.PostFunction("append", {ScriptArg::Text("c"), ScriptArg::Bool(false)}), S_OK);
  for (int i = 0; i < 20; ++i) doc.PostFunction("bump", {});
  doc.SetDisplayOf("panel", "none");
  EXPECT_EQ(m_channel->Log(), "");  // nothing before the turn ends
  EXPECT_EQ(m_turnEnd.size(), 1u);  // and one send at its end, however many were queued
  // Before sending, each queued item counts: two appends, two element writes, twenty bumps and one
  // display change make 25.
  EXPECT_EQ(m_bridge->Unanswered(), 25u);

  EndTurn();
  // Three messages, not two, because order matters more than the number of messages. The element
  // writes go to the host world and sit between two appends; merging both page batches would let
  // "c" overtake the writes of "b" and the check mark.
  ASSERT_EQ(m_channel->Log(), "post:page-batch post:host-batch post:page-batch");
  EXPECT_EQ(m_channel->sent[0].world, ScriptWorld::Page);
  EXPECT_EQ(m_channel->sent[0].params["b"], R"([["call","append",["a"]]])");
  EXPECT_EQ(m_channel->sent[1].world, ScriptWorld::Host);
  EXPECT_EQ(m_channel->sent[1].params["b"], R"([[4,"setValue","b"],[4,"setChecked","1"]])");
  // The last batch holds everything after the writes: one append, twenty bumps and the "of" entry
  // from SetDisplayOf, which travels in the page world with the calls and so does not split them.
  std::string third = R"([["call","append",["c",false]])";
  for (int i = 0; i < 20; ++i) third += R"(,["call","bump",[]])";
  third += R"(,["of","panel","none"]])";
  EXPECT_EQ(m_channel->sent[2].params["b"], third);
  // Once sent, the count is of messages rather than items, so 25 queued entries have become 3.
  EXPECT_EQ(m_bridge->Unanswered(), 3u);  // three messages in flight
  EXPECT_FALSE(m_bridge->Quiet());
  m_channel->AnswerPosts(Status::Ok, "");
  EXPECT_TRUE(m_bridge->Quiet());
  EXPECT_TRUE(m_reports.empty());
  EndTurn();  // nothing more was queued
  EXPECT_EQ(m_channel->sent.size(), 3u);
}

// A question must see the page as it is after the calls made before it. If the queue stayed behind
// until the end of the turn, the answer would describe an older state.
TEST_F(PageBridgeCore, WhatIsQueuedGoesBeforeAnythingAskedOfThePage) {
  struct Row {
    const char* what;
    std::function<void(PageBridge&, Document&)> ask;
    const char* log;
  } rows[] = {
      {"a waited call", [](PageBridge&, Document& d) { d.CallFunction("bump", {}); }, "post:page-batch run:call"},
      {"a run of calls",
       [](PageBridge&, Document& d) { d.CallFunctionRun("bump", {{}, {}}); },
       "post:page-batch run:call-run"},
      {"a lookup", [](PageBridge&, Document& d) { d.FindElement("x"); }, "post:page-batch run:find"},
      {"the focus", [](PageBridge&, Document& d) { d.GetFocusedElement(); }, "post:page-batch run:focus"},
      {"a script of a test", [](PageBridge& b, Document&) { b.Evaluate("1", nullptr); },
       "post:page-batch run:evaluate"},
      {"a new page", [](PageBridge& b, Document&) { b.BeginPage(); }, "post:page-batch"},
      {"an explicit flush", [](PageBridge& b, Document&) { b.Flush(); }, "post:page-batch"},
  };
  for (const Row& row : rows) {
    Fresh();
    // The page has to know "bump"; an unknown name would be waited for at once and leave nothing
    // in the queue to flush.
    Document& doc = OpenKnowing("bump");
    doc.PostFunction("bump", {});
    row.ask(*m_bridge, doc);
    EXPECT_EQ(m_channel->Log(), row.log) << row.what;
    // The send scheduled when the call was queued is still pending after the early flush, and must
    // not produce an empty or repeated batch.
    EndTurn();  // the turn's own send finds nothing left
    EXPECT_EQ(m_channel->Log(), row.log) << row.what;
  }
}

// Arguments are spliced into a script as JSON, so the output must be valid whatever bytes come in.
// Each byte that is not part of valid UTF-8 becomes its own U+FFFD: the cut pair E4 B8 gives two,
// the surrogate ED A0 80 gives three.
TEST_F(PageBridgeCore, TextsTravelAsJsonThatThePageReadsBackAsTheyWere) {
  struct Row {
    const char* what;
    std::string text;
    std::string json;
  } rows[] = {
      {"plain", "abc", R"("abc")"},
      {"quotes", "say \"hi\"", R"("say \"hi\"")"},
      {"backslashes", "a\\b\\\\", R"("a\\b\\\\")"},
      {"line ends and tabs", "1\n2\r3\t", R"("1\n2\r3\t")"},
      {"other control bytes", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"line separators stay as they are", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\xE2\x80\xA8" "b\xE2\x80\xA9\""},
      {"a NUL is not valid text", std::string("a\0b", 3), "\"a\xEF\xBF\xBD" "b\""},
      {"outside the basic plane", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\"\xE4\xB8\xAD\xE6\x96\x87\""},
      {"a stray byte", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"a cut sequence, each byte", "\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"the empty text", "", R"("")"},
  };
  Document& doc = Open();
  for (const Row& row : rows) {
    m_channel->sent.clear();
    doc.CallFunction("show", {ScriptArg::Text(row.text), ScriptArg::Bool(true)});
    ASSERT_EQ(m_channel->Log(), "run:call") << row.what;
    // The second argument shows that the text ended where it should: "abc" must give ["abc",true].
    // An unescaped quote would break the array at this point.
    EXPECT_EQ(m_channel->sent[0].params["j"], "[" + row.json + ",true]") << row.what;
    EXPECT_EQ(m_channel->sent[0].params["n"], "show");
    // CallFunction does not ask for the page's function names; an unwaited call of an unknown name
    // sends "1" here.
    EXPECT_EQ(m_channel->sent[0].params["w"], "0");
  }
}

// Names follow another rule than arguments: a NUL ends a name, whereas inside an argument it
// becomes U+FFFD. Invalid bytes are replaced in both.
TEST_F(PageBridgeCore, NamesAndElementTextsAreCutAtANulAndMadeValid) {
  struct Row {
    std::string given;
    std::string sent;
  } rows[] = {
      {std::string("show\0hidden", 11), "show"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"\xE5\x90\x8D", "\xE5\x90\x8D"},
  };
  // The first row is built with its length, 11, since a plain literal would already stop at the
  // NUL and test nothing.
  for (const Row& row : rows) {
    EXPECT_EQ(CleanScriptText(row.given), row.sent);
    Document& doc = Open();
    m_channel->sent.clear();
    doc.CallFunction(row.given, {});
    doc.FindElement(row.given);
    ASSERT_EQ(m_channel->Log(), "run:call run:find");
    EXPECT_EQ(m_channel->sent[0].params["n"], row.sent);
    EXPECT_EQ(m_channel->sent[1].params["n"], row.sent);
    EXPECT_EQ(m_channel->sent[1].world, ScriptWorld::Host);
  }
}

// The page answers 0 for ran, 1 for no such function and 2 for threw. A missing function is told
// by the result alone, while the other failures also leave a report line. On a timeout the
// outcome's text is replaced by "no answer".
TEST_F(PageBridgeCore, AWaitedCallSaysWhetherTheFunctionRanAndReportsWhatWentWrong) {
  struct Row {
    const char* what;
    ScriptOutcome answer;
    HRESULT result;
    const char* report;  // "" none
  } rows[] = {
      {"it ran", Number(0), S_OK, ""},
      {"no such function", Number(1), DISP_E_UNKNOWNNAME, ""},
      {"it threw", Number(2), DISP_E_EXCEPTION, "tarnwell: script call f failed: it threw\n"},
      {"the script failed", Failure(Status::Failed, "SyntaxError"), DISP_E_EXCEPTION,
       "tarnwell: script call f failed: SyntaxError\n"},
      {"the page did not answer", Failure(Status::TimedOut, "ignored"), E_FAIL,
       "tarnwell: script call f failed: no answer\n"},
      {"the page went", Failure(Status::Gone), E_FAIL, "tarnwell: script call f failed: \n"},
      {"a report ends at a NUL", Failure(Status::Failed, std::string("bad\0tail", 8)), DISP_E_EXCEPTION,
       "tarnwell: script call f failed: bad\n"},
  };
  for (const Row& row : rows) {
    Fresh({row.answer});
    Document& page = Open();
    EXPECT_EQ(page.CallFunction("f", {}), row.result) << row.what;
    // An empty `report` means no line at all, not one empty line, so a stray report fails the row
    // too.
    const std::vector<std::string> expected =
        *row.report ? std::vector<std::string>{row.report} : std::vector<std::string>{};
    EXPECT_EQ(m_reports, expected) << row.what;
  }
}

// An unknown name cannot simply be queued, because the caller needs DISP_E_UNKNOWNNAME back. The
// one waited call settles that and brings the list with which later calls can be queued. A throw
// still gives S_OK, since the name was found.
TEST_F(PageBridgeCore, AnUnwaitedCallOfAnUnknownNameIsWaitedForAndLearnsThePagesFunctions) {
  struct Row {
    const char* what;
    ScriptOutcome answer;
    HRESULT result;
  } rows[] = {
      {"ran, and the page names its functions", Text("0\x01" "f\x01g\x01\x01h"), S_OK},
      {"no such function", Text("1\x01" "f\x01g"), DISP_E_UNKNOWNNAME},
      {"it threw: reported by the call, not an error of the lookup", Text("2\x01" "f"), S_OK},
  };
  for (const Row& row : rows) {
    Fresh({row.answer});
    Document& page = Open("res:///m/Resource.dll/a.html");
    EXPECT_EQ(page.PostFunction("zz", {ScriptArg::Text("x")}), row.result) << row.what;
    ASSERT_EQ(m_channel->Log(), "run:call") << row.what;
    // Asks the page to add its function names to the outcome.
    EXPECT_EQ(m_channel->sent[0].params["w"], "1");
    EXPECT_EQ(m_channel->sent[0].params["j"], R"(["x"])");
  }
  // The names the last page gave ("f"): a call of one is queued, an unknown one asks again.
  m_channel->sent.clear();
  // This is still the last row's bridge, whose page named just "f".
  Document& page = *m_bridge->CurrentDocument();
  EXPECT_EQ(page.PostFunction("f", {}), S_OK);
  EXPECT_EQ(m_channel->Log(), "");
  page.PostFunction("g", {});
  // "g" has to be asked for, and the queued "f" goes out ahead of it.
  EXPECT_EQ(m_channel->Log(), "post:page-batch run:call");
  // The same page shown again keeps them; another page does not have them.
  m_channel->sent.clear();
  Document& again = Open("res:///m/Resource.dll/a.html");
  again.PostFunction("f", {});
  Document& other = Open("res:///m/Resource.dll/b.html");
  other.PostFunction("f", {});
  // The batch is the reopened page's "f", queued because its names were kept and sent when the
  // next page began. The run is b.html's "f", which that page has not named yet.
  EXPECT_EQ(m_channel->Log(), "post:page-batch run:call");
}

TEST_F(PageBridgeCore, ARunOfCallsIsOneExchangeWithOneDigitPerCallMade) {
  struct Row {
    const char* what;
    ScriptOutcome answer;
    // May be shorter than the list of calls: the run stops at the first call that does not
    // succeed. "02" gives two results for three calls, the third never having been made.
    std::vector<HRESULT> results;
    const char* report;
  } rows[] = {
      {"all ran", Text("000"), {S_OK, S_OK, S_OK}, ""},
      {"stopped at a missing function", Text("1"), {DISP_E_UNKNOWNNAME}, ""},
      {"stopped where one threw", Text("02"), {S_OK, DISP_E_EXCEPTION}, "tarnwell: script call AddPaper failed: it threw\n"},
      {"an empty answer", Text(""), {E_FAIL}, "tarnwell: script call AddPaper failed: \n"},
      {"no string", Number(0), {E_FAIL}, "tarnwell: script call AddPaper failed: \n"},
      {"the script failed", Failure(Status::Failed, "oops"), {DISP_E_EXCEPTION},
       "tarnwell: script call AddPaper failed: oops\n"},
      {"no answer", Failure(Status::TimedOut), {E_FAIL}, "tarnwell: script call AddPaper failed: no answer\n"},
  };
  for (const Row& row : rows) {
    Fresh({row.answer});
    Document& doc = Open();
    EXPECT_EQ(doc.CallFunctionRun("AddPaper", {{ScriptArg::Text("p1")}, {ScriptArg::Text("p\"2")}, {}}),
              row.results)
        << row.what;
    ASSERT_EQ(m_channel->Log(), "run:call-run");
    // One inner array per call; a call without arguments keeps its place as [].
    EXPECT_EQ(m_channel->sent[0].params["j"], R"([["p1"],["p\"2"],[]])");
    const std::vector<std::string> expected =
        *row.report ? std::vector<std::string>{row.report} : std::vector<std::string>{};
    EXPECT_EQ(m_reports, expected) << row.what;
  }
}

// A lookup answers with a handle from 0 up, -1 for none or -2 for several, and may append a
// snapshot of elements. Reads are served from that snapshot until something could have made it
// stale.
TEST_F(PageBridgeCore, ALookupUnderstandsTheAnswerAndKeepsTheSnapshotForTheReadsThatFollow) {
  using R = ElementLookup::Result;
  struct Row {
    const char* what;
    ScriptOutcome answer;
    R result;
  } rows[] = {
      {"one element", Text("7"), R::Found},
      {"several", Text("-2"), R::Several},
      {"none", Text("-1"), R::Missing},
      {"not a number", Text("7x"), R::Missing},
      {"empty", Text(""), R::Missing},
      {"null", Failure(Status::Ok), R::Missing},
      {"the script failed", Failure(Status::Failed, "x"), R::Missing},
      {"no answer", Failure(Status::TimedOut), R::Missing},
  };
  for (const Row& row : rows) {
    Fresh({row.answer});
    ElementLookup found = Open().FindElement("x");
    EXPECT_EQ(found.result, row.result) << row.what;
    EXPECT_EQ(found.element != nullptr, row.result == R::Found) << row.what;
  }

  // With a snapshot: the next lookups and reads are answered without asking the page.
  Document& doc = Open();
  m_channel->sent.clear();
  m_channel->answers = {Text("0\x03" + Record(0, "IC", "", "radio0", "answer") +
                             Record(1, "I", "none", "radio1", "answer") + Record(2, "", "block", "next", ""))};
  std::shared_ptr<Element> radio = doc.FindElement("radio0").element;
  ASSERT_TRUE(radio);
  ElementLookup next = doc.FindElement("next");
  EXPECT_EQ(next.result, R::Found);
  // Names are searched as well as ids, and two records carry the name "answer".
  EXPECT_EQ(doc.FindElement("answer").result, R::Several);
  EXPECT_EQ(doc.FindElement("nosuch").result, R::Missing);
  EXPECT_TRUE(radio->GetChecked());
  EXPECT_TRUE(radio->IsInput());
  EXPECT_EQ(radio->GetName(), "answer");
  EXPECT_EQ(next.element->GetDisplay(), "block");
  // Four lookups and four reads cost a single exchange. "nosuch" is also settled without the page,
  // so absence from the snapshot counts as missing.
  EXPECT_EQ(m_channel->Log(), "run:find");
  // The value is never in a snapshot; a display set since must be read again.
  next.element->SetDisplay("none");
  m_channel->answers.push_back(Text("v"));
  m_channel->answers.push_back(Text("none"));
  EXPECT_EQ(radio->GetValue(), "v");
  EXPECT_EQ(next.element->GetDisplay(), "none");
  // SetDisplay is merely queued; GetValue is what flushes it, so the value is read after the
  // change. The display then needs its own run, as the "block" in the snapshot no longer holds.
  EXPECT_EQ(m_channel->Log(), "run:find post:host-batch run:element run:element");
  EXPECT_EQ(m_channel->sent[2].params["op"], "value");
  EXPECT_EQ(m_channel->sent[2].params["h"], "0");
  EXPECT_EQ(m_channel->sent[3].params["op"], "display");
  EXPECT_EQ(m_channel->sent[3].params["h"], "2");
  EXPECT_EQ(m_channel->sent[3].world, ScriptWorld::Host);

  // A change the page may have seen (a click, a key) ends the snapshot.
  m_bridge->Touch();
  m_channel->sent.clear();
  m_channel->answers.push_back(Text("1"));
  EXPECT_TRUE(radio->GetChecked());
  // The old snapshot also had the radio checked, so the value alone proves nothing; the extra run
  // shows that the page was asked.
  EXPECT_EQ(m_channel->Log(), "run:element");
}

// The handle before \x03 stands on its own, so broken records cost the saved round trips but not
// the element.
TEST_F(PageBridgeCore, AMalformedSnapshotIsDroppedAndReadsAskThePage) {
  Document& doc = Open();
  m_channel->sent.clear();
  m_channel->answers = {Text("0\x03" "garbage"), Text("radio0")};
  std::shared_ptr<Element> radio = doc.FindElement("radio0").element;
  ASSERT_TRUE(radio);
  EXPECT_EQ(radio->GetId(), "radio0");
  EXPECT_EQ(m_channel->Log(), "run:find run:element");
}

// A batch's reply holds one outcome per item in the order sent, separated by \x01, with an empty
// one meaning success. "\x01threw TypeError: x\x01" splits into empty, the error, empty, so the
// report names the second call, b.
TEST_F(PageBridgeCore, TheRepliesToUnwaitedCallsReportWhatWentWrongWhileThePageLasts) {
  struct Row {
    const char* what;
    Status status;
    std::string reply;
    std::vector<std::string> reports;
  } rows[] = {
      {"all ran", Status::Ok, std::string("\x01\x01", 2), {}},
      {"the second threw", Status::Ok, "\x01threw TypeError: x\x01",
       {"tarnwell: script call b failed: threw TypeError: x\n"}},
      {"the first is missing", Status::Ok, "no such function", {"tarnwell: script call a failed: no such function\n"}},
      {"an element change's outcome is not reported", Status::Ok, "\x01\x01\x01" "bad", {}},
      {"the batch failed", Status::Failed, "ReferenceError", {"tarnwell: script calls failed: ReferenceError\n"}},
  };
  for (const Row& row : rows) {
    m_reports.clear();
    Document& doc = OpenKnowing("a\x01" "b\x01" "c");
    doc.PostFunction("a", {});
    doc.PostFunction("b", {});
    doc.PostFunction("c", {});
    // Fourth item of the batch. The row whose fourth outcome is "bad" shows that such an entry
    // still takes up a position, though it is not reported.
    doc.SetDisplayOf("x", "");
    EndTurn();
    ASSERT_EQ(m_channel->Log(), "post:page-batch") << row.what;
    // A failed batch has no outcome per item, so its report names no function.
    m_channel->AnswerPosts(row.status, row.reply);
    EXPECT_EQ(m_reports, row.reports) << row.what;
    EXPECT_TRUE(m_bridge->Quiet());
  }
  // A reply that comes after its page went says nothing.
  m_reports.clear();
  Document& doc = OpenKnowing("a");
  doc.PostFunction("a", {});
  EndTurn();
  Open();
  // The reply belongs to the page before Open. It is kept out of the reports but must still be
  // counted as answered, or the bridge would never be quiet again.
  m_channel->AnswerPosts(Status::Failed, "gone");
  EXPECT_TRUE(m_reports.empty());
  EXPECT_TRUE(m_bridge->Quiet());
}

// Callers may hold documents and elements across a navigation. Handles are bound to the generation
// they were given for; sent to the next page, handle 3 could mean some other element there.
TEST_F(PageBridgeCore, WhatWasHandedOutForAnEarlierPageAnswersAsGone) {
  Document& old = OpenKnowing("f");
  m_channel->answers = {Text("3")};
  std::shared_ptr<Element> element = old.FindElement("x").element;
  ASSERT_TRUE(element);
  // Makes an element from a known handle without asking the page, so this second way of getting
  // one is held to the same rule.
  std::shared_ptr<Element> clicked = m_bridge->ElementOf(m_bridge->Generation(), 5);
  m_bridge->BeginPage();
  EXPECT_EQ(m_bridge->CurrentDocument(), nullptr);  // between a navigation's start and its commit
  m_bridge->PageArrived("res:///m/Resource.dll/next.html");
  m_channel->sent.clear();
  EXPECT_EQ(old.CallFunction("f", {}), E_FAIL);
  EXPECT_EQ(old.PostFunction("f", {}), E_FAIL);
  EXPECT_EQ(old.FindElement("x").result, ElementLookup::Result::Missing);
  EXPECT_EQ(old.GetFocusedElement(), nullptr);
  EXPECT_EQ(element->GetId(), "");
  // Writes have no result to show that they were refused; the empty log after EndTurn does.
  element->SetValue("v");
  clicked->SetChecked(true);
  EXPECT_EQ(clicked->GetName(), "");
  EndTurn();
  EXPECT_EQ(m_channel->Log(), "");
  EXPECT_FALSE(m_bridge->IsCurrent(m_bridge->Generation() - 1));
  EXPECT_TRUE(m_bridge->IsCurrent(m_bridge->Generation()));
}

TEST_F(PageBridgeCore, AChannelThatIsGoneTakesNothingAndAnswersNothing) {
  Document& doc = OpenKnowing("f");
  doc.PostFunction("f", {});
  // The fixture drops its reference, and the checks below depend on the bridge not keeping the
  // channel alive itself.
  m_channel.reset();  // the view went while its bridge was held
  EndTurn();
  // The call queued earlier is dropped at the end of the turn and no longer counted, so nobody
  // waits for a reply that cannot come.
  EXPECT_TRUE(m_bridge->Quiet());
  EXPECT_EQ(doc.CallFunction("f", {}), E_FAIL);
  EXPECT_EQ(doc.FindElement("x").result, ElementLookup::Result::Missing);
  EXPECT_EQ(doc.GetFocusedElement(), nullptr);
  // Starts with a value so that the check below shows Evaluate emptying the result on failure, not
  // just leaving it.
  std::string result = "unset";
  EXPECT_FALSE(m_bridge->Evaluate("1", &result));
  EXPECT_EQ(result, "");
}

TEST_F(PageBridgeCore, TheFocusedElementAndAScriptOfATest) {
  Document& doc = Open();
  // Used up in the order of the calls below: two focus queries, two scripts and two text calls.
  // For the focus, -1 means no element and 4 is a handle. The last entry succeeds with a null
  // value, which CallForText gives back as nullopt.
  m_channel->answers = {Number(-1), Number(4), Text("4"), Failure(Status::Failed, "boom"), Text("<b>x</b>"),
                        ScriptOutcome{Status::Ok, "", 0, true}};
  EXPECT_EQ(doc.GetFocusedElement(), nullptr);
  std::shared_ptr<Element> focused = doc.GetFocusedElement();
  ASSERT_TRUE(focused);
  std::string result;
  EXPECT_TRUE(m_bridge->Evaluate("2+2", &result));
  EXPECT_EQ(result, "4");
  EXPECT_FALSE(m_bridge->Evaluate("throw 1", &result));
  // On failure the same out parameter carries the error text, so the return value has to be
  // checked before it is read as an answer.
  EXPECT_EQ(result, "boom");
  EXPECT_EQ(m_bridge->CallForText("CleanPaperMarkup", "<b onclick=x>x</b>"), std::optional<std::string>("<b>x</b>"));
  EXPECT_EQ(m_bridge->CallForText("CleanPaperMarkup", "y"), std::nullopt);  // no text answered
  EXPECT_EQ(m_channel->Log(), "run:focus run:focus run:evaluate run:evaluate run:call-for-text run:call-for-text");
  // The script is wrapped in parentheses as an expression. The line end before the closing one
  // matters: a script ending in a // comment would otherwise swallow it.
  EXPECT_EQ(m_channel->sent[2].body.find("\nvar r = (2+2\n);"), 0u);
  EXPECT_EQ(m_channel->sent[4].params["n"], "CleanPaperMarkup");
  EXPECT_EQ(m_channel->sent[4].params["t"], "<b onclick=x>x</b>");
  EXPECT_EQ(m_channel->sent[2].world, ScriptWorld::Page);
  EXPECT_EQ(m_channel->sent[0].world, ScriptWorld::Host);
}

}  // namespace
