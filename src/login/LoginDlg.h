// The login dialog: the first window of a run. It takes a user name and a password, offers
// to remember both, lists the installed papers as radio buttons and, on OK, loads the
// chosen paper into the paper it is handed and closes with OK; start-up goes on only then.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/PageContext.h"
#include "pages/PageDlg.h"
#include "platform/Profile.h"
#include "xml/XmlCursor.h"

class PaperCatalogueAhead;
struct PaperProbe;

// What the login dialog asks of the application besides its pages, message boxes and the
// installation folder: the per-user profile (code-page texts) and the following.
class LoginServices : public platform::Profile {
 public:
  // System text for a failure code; valid until the next call.
  virtual const char* GetErrorText(uint32_t code) = 0;
  // The key phrase under which a remembered password is stored.
  virtual std::string PasswordKeyPhrase() = 0;
  // The candidate signed in as `user` and chose the paper file `paperFile`.
  virtual void SignedIn(const std::string& user, const std::string& paperFile) = 0;
  // The paper the exam runs on, into which the chosen file is loaded.
  virtual XmlCursor& PaperToLoad() = 0;
  // The papers' check begun at program start, handed over once; null when there is none.
  virtual std::unique_ptr<PaperCatalogueAhead> TakePaperAhead() = 0;
};

class CLoginDlg : public CPageDlg {
 public:
  CLoginDlg(const PageContext& context, LoginServices& services);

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
  // The dialog's notices: owned by the dialog, information icon, one OK button.
  void Notice(platform::Window* owner, const std::string& text);
  void FillOnce();
  // Lists the checked candidate files that have a major, in order, where the page takes
  // them; a file that cannot be listed is logged with its reason.
  void AddPaperFiles(const std::vector<std::string>& files, const std::vector<PaperProbe>& probes);
  // The page's calls for a run of listable papers, sent together.
  void AddPapers(const std::vector<std::string>& paths, const std::vector<std::string>& majors);

  LoginServices& m_services;
  MessageBoxFn m_messageBox;
  const std::string& m_installPath;
};
