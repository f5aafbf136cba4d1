// What the client relies on in each page of the library: the global script functions it calls
// and the element ids it binds or reads. Both page-library tests check the pages against this.
#pragma once
#include <cstring>
#include <vector>

namespace pagelib {

// An id that the page creates when the client calls a function: "radio%d" by DoClickradio.
struct DynamicId {
  // Held as a printf-style pattern, not as a finished id: "radio%d" stands for radio0, radio1 and
  // so on, numbered from 0 by the caller that passes the id.
  const char* id;
  // In each row of the table below this name also appears in the same page's functions list. Keep
  // it so when a row is added, or the id would depend on a call that the page isn't checked for.
  const char* creator;
};

struct PageContract {
  const char* page;
  // Names of global functions, spelled exactly, since script names are case-sensitive. An empty
  // list means that the page is only checked for its elements.
  std::vector<const char*> functions;
  // These must exist as soon as the page has loaded, before any function is called. Ids that
  // appear only after a call belong in dynamicIds.
  std::vector<const char*> ids;
  std::vector<DynamicId> dynamicIds;
};

// The table is built on the first call and shared afterwards. Its strings are literals, so the
// pointers taken from it stay good for the whole run.
inline const std::vector<PageContract>& Contracts() {
  static const std::vector<const char*> question = {
      "SetMyName",  "SetProblem",   "SetAsk",      "DoClickradio", "DoClickcheckbox", "setCheckBoxValue",
      "SetAllTime", "SetLeaveTime", "SetAllCount", "SetCurCount",  "setLeftProcess",  "setRightProcess"};
  static const std::vector<const char*> questionIds = {"shangyiwen", "xiayiwen", "tuxiang", "jiaojuan", "jisuanqi",
                                                       "help",       "photo",    "ButtonOK", "ButtonClose"};
  static const std::vector<DynamicId> options = {{"radio%d", "DoClickradio"}, {"checkbox%d", "DoClickcheckbox"}};
  static const std::vector<const char*> message = {"SetMyName", "EnableElment", "DisableElment", "SetImage"};
  static const std::vector<const char*> messageIds = {"ButtonOK", "ButtonCancel", "ButtonClose", "PageUp",
                                                      "PageDown"};
  // The spelling of a page name matters here although the library ignores case: the tests compare
  // these names with ==, so "LOGIN1.HTML" and "login1.html" would count as different rows.
  static const std::vector<PageContract> contracts = {
      {"login.html", {}, {"ButtonOK"}, {}},
      {"site.html", {}, {"ButtonOK"}, {}},
      {"person_notes.html", {"AddInfoMsg"}, {"ButtonOK"}, {}},
      {"wait.html", {"SetMyName"}, {"ButtonOK"}, {}},
      {"tishi.html", {"SetMyName"}, {"ButtonOK"}, {}},
      {"choose_danxuan.html", question, questionIds, options},
      {"choose_duoxuan.html", question, questionIds, options},
      {"gongyong_duoxuan.html", question, questionIds, options},
      {"choose_question.html", {"SetMyName", "AddQuestion", "SetNoQuestions"}, {"xiayiwen", "ButtonOK"}, {{"Selectbox%d", "AddQuestion"}}},
      {"finish.html",
       {"SetMyName", "SetAllTime", "SetAddTime", "SetUseTime", "SetLeaveTime", "SetDoCount", "SetLeaveCount"},
       {"ButtonOK"},
       {}},
      {"result.html",
       {"SetMyName", "makeTable", "set_titleProblem", "set_tiGan", "set_tiWen", "set_YouRightTD", "set_YouErrorTD",
        "set_canSelOption", "set_selOption", "set_rightOption"},
       {},
       {{"sendCommentary", "makeTable"}, {"viewCommentary", "makeTable"}}},
      {"tishi_danxuan.html", message, messageIds, {}},
      {"tishi_duoxuan.html", message, messageIds, {}},
      {"tishi_gongyong.html", message, messageIds, {}},
      {"tishi_anli.html", message, messageIds, {}},
      {"jiaojuan_ye_no.html", message, messageIds, {}},
      {"JIAOJUAN_LESS_ONE_ASK.HTML", message, messageIds, {}},
      {"JIAOJUAN_LESS_TWO_ASK.HTML", message, messageIds, {}},
      {"HELP.HTML", message, messageIds, {}},
      {"kantu.html", message, messageIds, {}},
      {"detail.html", {"AddInfoMsg"}, {"ButtonOK", "ButtonCancel"}, {}},
      {"LOGIN1.HTML",
       {"SetVersion", "AddPaper"},
       {"InputName", "InputPass", "checkInput", "ButtonOK", "ButtonCancel"},
       {{"radio%d", "AddPaper"}}},
      {"TISHI_COMMENT.HTML",
       {"AddComment", "SetPage"},
       {"inputComment", "sendComment", "pageUp", "pageDown", "startPage", "endPage", "ButtonOK", "ButtonCancel",
        "ButtonClose"},
       {}},
  };
  return contracts;
}

// The input type of an id that is a form field rather than a button; null for a button.
inline const char* FieldType(const char* id) {
  // A short linear search with an exact comparison. "InputPass" stops at the second entry and
  // gives "password"; "ButtonOK" matches none of the four and falls through to the null that marks
  // a button.
  static const struct {
    const char* id;
    const char* type;
  } fields[] = {{"InputName", "text"},
                {"InputPass", "password"},
                {"checkInput", "checkbox"},
                {"inputComment", "text"}};
  for (const auto& field : fields)
    if (std::strcmp(field.id, id) == 0) return field.type;
  return nullptr;
}

}  // namespace pagelib
