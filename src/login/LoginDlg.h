// The login dialog: the first window of a run. It takes a user name and a password, offers
// to remember both, lists the installed papers as radio buttons and, on OK, loads the
// chosen paper into PaperDocument and closes with OK; start-up goes on only then.
#pragma once
#include <string>
#include <vector>

#include "pages/PageDlg.h"

struct PaperProbe;

class CLoginDlg : public CPageDlg {
 public:
  CLoginDlg(platform::Platform& platform, PageAddressFn pageAddress);

  void OnInitDialog() override;
  void OnDocumentComplete(const std::string& url) override;
  platform::HRESULT OnButtonOK(const ElementPtr& element) override;
  platform::HRESULT OnCheckInput(const ElementPtr& element);
  void DoDataExchange(bool save) override;

  // Lists every paper below `folder` (no trailing separator): a radio button on the page
  // and an entry of m_arrPaperFile / m_arrMajor each. Defined in PaperCatalogue.cpp.
  void FindPapers(const std::string& folder);

 protected:
  // Stores the remember box and, when it is ticked, the name and the encrypted password.
  void RememberCredentials();

  int m_bDocReady = 0;
  int m_bSave = 0;
  int m_bInitDone = 0;
  std::string m_strInputName;
  std::string m_strInputPass;
  // Entry k belongs to the page's "radio<k>". Paths are the names as they are on disk,
  // so that they open; majors are code-page texts.
  std::vector<std::string> m_arrPaperFile;
  std::vector<std::string> m_arrMajor;

 private:
  void FillOnce();
  // Lists one checked candidate file when it has a major and the page takes it.
  void AddPaperFile(const std::string& path, const PaperProbe& probe);
};
