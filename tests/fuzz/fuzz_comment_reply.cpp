// The commentary dialog on any reply of the commentary server: the reply is parsed (through
// the POST exchange or directly), and when it says success the dialog is opened and paged
// through, comments sent and the exit question answered, all as the input says. Checked:
// every list page shows at most twenty comments, exactly those of its range, and the page
// number stays within the page count.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "app/ExamApp.h"
#include "net/CommentDlg.h"
#include "platform/Guard.h"
#include "platform/fake/FakePlatform.h"

using platform::fake::FakeHtmlDialog;
using platform::fake::FakePlatform;

namespace {

std::string g_escaped;

// The comments the page shows now must be those of the dialog's current page.
void CheckList(CCommentDlg& dlg, FakeHtmlDialog& d) {
  platform::fake::FakeDocument* doc = d.Fake().Doc();
  if (!doc) return;
  const size_t shown = doc->CallsOf("AddComment").size();
  if (shown > CCommentDlg::kCommentsPerPage) fuzz::Fail("more than twenty comments on a page");
  const auto pages = doc->CallsOf("SetPage");
  if (pages.empty()) return;  // nothing listed: the reply had no Result
  XmlCursor reply = dlg.m_xmlReply;
  const int n = reply.MoveTo("/Result") ? reply.GetCount() : 0;
  const int start = (dlg.m_nCurPage - 1) * CCommentDlg::kCommentsPerPage;
  const int end = std::min(dlg.m_nCurPage * CCommentDlg::kCommentsPerPage, n);
  if (static_cast<int>(shown) != std::max(0, end - start))
    fuzz::Fail("the page lists other comments than those of its range");
  if (pages.back().Arg(0) != std::to_string(dlg.m_nCurPage) ||
      pages.back().Arg(1) != std::to_string(dlg.m_nPageCount))
    fuzz::Fail("the page counter differs from the dialog's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t replyBytes = ((size_t{data[0]} << 8) | data[1]) % (size - 1);
  const std::string reply(reinterpret_cast<const char*>(data + 2), replyBytes);
  fuzz::Bytes in(data + 2 + replyBytes, size - 2 - replyBytes);
  {
    FakePlatform fake;
    CExamApp app{fake};
    app.m_strCommentaryUrl = "http://127.0.0.1:9/commentary";
    app.m_strUserName = "u";
    app.m_pXmlHttp = std::make_unique<XmlHttpRequest>(fake);
    // Every request gets the fuzzed reply, or now and then no answer at all.
    fake.httpResponder = [&](const std::string&, const std::string&) {
      return platform::HttpReply{in.Below(8) != 0, {}, {}, 200, reply};
    };
    g_escaped.clear();
    platform::SetGuardReporter([](const std::string& where, const std::string& what) {
      if (g_escaped.empty()) g_escaped = where + ": " + what;
    });

    CCommentDlg dlg(app.Pages(), app, 103, "TISHI_COMMENT.HTML", nullptr);
    const int fetched = in.Bool() ? dlg.FetchComments("q1") : dlg.ParseReply(reply);
    if (fetched != 0 && fetched != 1) fuzz::Fail("a fetch answered neither 1 nor 0");
    if (fetched == 1) {
      fake.OnModal("tishi_comment.html", [&](FakeHtmlDialog& d) {
        CheckList(dlg, d);
        static const char* kIds[] = {"pageUp",   "pageDown",     "startPage",  "endPage",
                                     "sendComment", "ButtonClose", "ButtonOK", "ButtonCancel"};
        for (int step = 0; step < 64 && !in.Empty() && !d.Ended(); ++step) {
          // Only a page that was loaded again is filled again: a failed refresh leaves the
          // list shown as it was.
          const platform::fake::FakeDocument* shownBefore = d.Fake().Doc();
          fake.AnswerMessageBoxes({in.Bool() ? platform::IDOK : platform::IDCANCEL});
          fake.connected = in.Below(8) != 0;
          switch (in.Below(4)) {
            case 0: d.Fake().Type("inputComment", in.Text(40)); break;
            case 1: d.Fake().Key(in.Bool() ? 'N' : platform::VK_SPACE); break;
            default: d.Fake().Click(kIds[in.Below(8)]); break;
          }
          while (!d.Ended() && d.Fake().NavigationPending()) d.Fake().CompleteNavigation();
          if (dlg.m_nCurPage < 1 || dlg.m_nCurPage > std::max(1, dlg.m_nPageCount))
            fuzz::Fail("the list page is outside the page count");
          if (!d.Ended() && d.Fake().Doc() != shownBefore) CheckList(dlg, d);
        }
      });
      dlg.DoModal();
    }
    // The list is filled from whatever the last reply left, even outside the dialog.
    dlg.FillCommentList();
    if (!g_escaped.empty()) {
      std::fprintf(stderr, "escaped: %s\n", g_escaped.c_str());
      fuzz::Fail("an exception reached the platform's guard");
    }
  }
  platform::SetGuardReporter(nullptr);
  return 0;
}
