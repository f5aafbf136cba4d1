// The way a page view talks to its page: a script body run in one of the page's two worlds,
// with named values as its arguments (data, never spliced into the source), either waited
// for or sent to run before anything asked of the page later. The browser backend provides
// it; the page bridge builds documents, elements and batches of calls on it.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The page's own world (its functions) or the host's isolated one (element handles and
// click reports, out of reach of page scripts).
enum class ScriptWorld { Page, Host };

// One argument of a script body: a string or a whole number, under its name.
struct ScriptParam {
  const char* name = "";
  bool isNumber = false;
  std::string text;
  int number = 0;
  static ScriptParam Text(const char* name, std::string value) { return {name, false, std::move(value), 0}; }
  static ScriptParam Int(const char* name, int value) { return {name, true, {}, value}; }
};
using ScriptParams = std::vector<ScriptParam>;

// What running a body gave.
struct ScriptOutcome {
  enum class Status { Ok, Failed, TimedOut, Gone } status = Status::Gone;
  std::string text;   // a string result, or what went wrong
  double number = 0;  // a numeric (or boolean) result
  bool isNull = true;
};

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Runs `body` and waits for its result; nothing re-enters the system meanwhile.
  virtual ScriptOutcome Run(const char* body, const ScriptParams& params, ScriptWorld world) = 0;
  // Sends `body` without waiting: the page runs it before anything asked of it later;
  // `done` gets the outcome from the main loop, never inside this call.
  virtual void Post(const char* body, const ScriptParams& params, ScriptWorld world,
                    std::function<void(const ScriptOutcome&)> done) = 0;
};

}  // namespace platform
