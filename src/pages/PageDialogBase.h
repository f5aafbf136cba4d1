// What every page dialog shares: a modal dialog whose whole client area is a browser
// showing one page of the library (through its page host), the two-argument script call,
// OK and Cancel click handlers, an event map, data exchange with page fields, and the
// yes/no key rule.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages/PageHost.h"
#include "platform/Platform.h"

// Dialog templates of the system.
platform::DialogTemplate DialogTemplate103(bool fullScreen);  // message and commentary pages
platform::DialogTemplate DialogTemplate136();                 // the login
platform::DialogTemplate DialogTemplate138();                 // the candidate details

class CPageDialogBase : public platform::HtmlDialogEvents {
 public:
  CPageDialogBase(platform::Platform& platform, PageAddressFn pageAddress,
                  platform::DialogTemplate tmpl, platform::Window* parent);
  ~CPageDialogBase() override;
  CPageDialogBase(const CPageDialogBase&) = delete;
  CPageDialogBase& operator=(const CPageDialogBase&) = delete;

  // Runs the dialog modally: IDOK, IDCANCEL, or 0 when nothing ended it properly.
  int DoModal();
  void EndDialog(int result);
  void OnOK() { EndDialog(platform::IDOK); }
  void OnCancel() { EndDialog(platform::IDCANCEL); }

  bool ShowPage(const std::string& page) { return m_host.ShowPage(page); }
  platform::HRESULT CallScript(const std::string& function, const std::string& text1,
                               const std::optional<std::string>& text2 = std::nullopt);
  // CallScript of `function` with each pair of texts in turn, until one fails: the results
  // of the calls made. The view may hand the page the whole run at once.
  std::vector<platform::HRESULT> CallScriptRun(
      const std::string& function, const std::vector<std::pair<std::string, std::string>>& texts) {
    return m_host.CallScriptRun(function, texts);
  }
  platform::HRESULT GetElement(const std::string& id, ElementPtr& element) {
    return m_host.FindElement(id, element);
  }

  // The standard click handlers.
  platform::HRESULT OnButtonOKClick(const ElementPtr&) {
    OnOK();
    return platform::S_OK;
  }
  platform::HRESULT OnButtonCancelClick(const ElementPtr&) {
    OnCancel();
    return platform::S_OK;
  }

  // Page fields in both directions: `save` true pulls page values into the members.
  virtual void DoDataExchange(bool /*save*/) {}
  void UpdateData(bool save) { DoDataExchange(save); }
  void DDX_ElementText(bool save, const std::string& id, std::string& value);
  void DDX_CheckBox(bool save, const std::string& id, int& value);

  // The yes/no key rule: a key-down of Space or Y ends with OK, N with Cancel.
  bool YesNoKeys(const platform::Message& msg);

  platform::HtmlDialog* Dialog() { return m_pDialog.get(); }
  platform::Window* AsParent() { return m_pDialog.get(); }

  // platform::HtmlDialogEvents
  void OnInitDialog() override;
  void OnCloseBox() override { OnCancel(); }
  bool PreTranslateMessage(const platform::Message& msg) override;
  void OnBeforeNavigate(const std::string& url) override;
  void OnNavigateComplete(const std::string& url) override;
  void OnDocumentComplete(const std::string& url) override;
  void OnElementClick(const std::string& id, std::shared_ptr<platform::Element> element) override;

 protected:
  template <class T>
  void MapClick(const char* id, platform::HRESULT (T::*handler)(const ElementPtr&)) {
    T* self = static_cast<T*>(this);
    m_host.MapClick(id, [self, handler](const ElementPtr& e) { return (self->*handler)(e); });
  }
  platform::Document* CurrentDocument() { return m_host.CurrentDocument(); }

  platform::Platform& m_platform;
  platform::DialogTemplate m_template;
  platform::Window* m_pParent;
  CHostUIHandler m_uiHandler;

 private:
  CPageHost m_host;
  std::unique_ptr<platform::HtmlDialog> m_pDialog;
  bool m_bEnded = false;
};
