// The candidate detail dialog: the whole candidate record on "detail.html".
#pragma once
#include <string>

#include "pages/PageDlg.h"

class CDetailDlg : public CPageDlg {
 public:
  // (template 138, page "detail.html", parent); the record shown is `context.candidate`.
  CDetailDlg(const PageContext& context, int templateId, const std::string& page,
             platform::Window* parent);

  void OnInitDialog() override;
  // Each load of the page gets the eleven "label + value" lines of the record.
  void OnDocumentComplete(const std::string& url) override;
  // Escape closes the dialog as its Cancel does, as a dialog on the desktop is closed.
  bool PreTranslateMessage(const platform::Message& msg) override;

 private:
  const CandidateInfo& m_candidate;
};
