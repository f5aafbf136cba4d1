// The platform layer: what the system's classes ask of windows, the embedded browser,
// timers, message boxes, the HTTP client and the desktop. Two backends implement it: the
// GTK/WebKit one (the product) and the fake one (core tests, no display).
//
// Every text that crosses these interfaces is UTF-8; the system converts its code-page
// text at its own edge (platform/CodePage.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accelerators.h"
#include "platform/Profile.h"
#include "platform/Types.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// Page documents

// One element of a loaded page. A handle stays safe to use after its page is gone: reads
// then give empty values and writes do nothing.
class Element {
 public:
  virtual ~Element() = default;
  virtual std::string GetId() = 0;
  virtual std::string GetName() = 0;
  virtual bool IsInput() = 0;  // an <input> (checked/value/name apply)
  virtual bool GetChecked() = 0;
  virtual void SetChecked(bool checked) = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& value) = 0;
  virtual std::string GetDisplay() = 0;               // the element's style.display
  virtual void SetDisplay(const std::string& value) = 0;
};

struct ElementLookup {
  enum class Result { Found, Missing, Several };
  Result result = Result::Missing;
  std::shared_ptr<Element> element;  // set only when Found
};

// An argument of a script call: a text or a boolean, passed to the page as data.
struct ScriptArg {
  enum class Kind { Text, Bool };
  Kind kind = Kind::Text;
  std::string text;
  bool flag = false;
  static ScriptArg Text(std::string t) { return {Kind::Text, std::move(t), false}; }
  static ScriptArg Bool(bool b) { return {Kind::Bool, {}, b}; }
};

// The page currently shown in a view.
class Document {
 public:
  virtual ~Document() = default;
  virtual std::string GetUrl() = 0;
  // Calls the page's global function `name` with `args`, synchronously. S_OK when it ran,
  // DISP_E_UNKNOWNNAME when the page has no such function (nothing is called),
  // DISP_E_EXCEPTION when the function threw. The function's result is discarded.
  virtual HRESULT CallFunction(const std::string& name, const std::vector<ScriptArg>& args) = 0;
  // The same call without waiting for the function to end, for callers that need only the
  // name lookup's status: DISP_E_UNKNOWNNAME when the page has no such function (nothing is
  // called), otherwise S_OK. The call runs before anything asked of the page later; a script
  // error inside it goes to the debug output.
  virtual HRESULT PostFunction(const std::string& name, const std::vector<ScriptArg>& args) = 0;
  // CallFunction of `name` once for each entry of `runs`, in order, until one fails: the
  // results of the calls made, in order (a failure is the last). A view may send
  // the whole run as one exchange with its page; the page sees the same calls either way.
  virtual std::vector<HRESULT> CallFunctionRun(const std::string& name,
                                               const std::vector<std::vector<ScriptArg>>& runs) {
    std::vector<HRESULT> results;
    for (const std::vector<ScriptArg>& args : runs) {
      results.push_back(CallFunction(name, args));
      if (Failed(results.back())) break;
    }
    return results;
  }
  // The element whose id or name is `idOrName` (ids of several elements give Several).
  virtual ElementLookup FindElement(const std::string& idOrName) = 0;
  // FindElement and, when it finds one element, SetDisplay on it, as one step that is not
  // waited for (it runs before anything asked of the page later).
  virtual void SetDisplayOf(const std::string& idOrName, const std::string& value) = 0;
  // The element that has the keyboard focus, if any.
  virtual std::shared_ptr<Element> GetFocusedElement() = 0;
};

// ---------------------------------------------------------------------------------------
// Windows

class Window {
 public:
  virtual ~Window() = default;
};

// Host settings every page gets (the page-host object of the system supplies them).
// The seat's look of every page and page dialog, from the workstation's settings.
struct PageLook {
  double zoom = 1.0;          // text and controls enlarged by this factor (1 to 3)
  bool highContrast = false;  // black on white, strong borders, visible focus
  bool operator==(const PageLook&) const = default;
};

struct HostSettings {
  uint32_t hostFlags = 0;        // DOCHOSTUIFLAG_* bits: 0x01 dialog (no text selection),
                                 // 0x04 no 3-D border, 0x08 no scroll bars
  bool contextMenu = false;      // false: no context menu is ever shown
  bool nullExternal = true;      // window.external accepts every call and does nothing
};

// What a view reports to the system. Each call is made inside the platform's entry guard.
class HtmlViewEvents {
 public:
  virtual ~HtmlViewEvents() = default;
  virtual void OnBeforeNavigate(const std::string& url) = 0;
  virtual void OnNavigateComplete(const std::string& url) = 0;
  virtual void OnDocumentComplete(const std::string& url) = 0;
  // A click on an element with a non-empty id.
  virtual void OnElementClick(const std::string& id, std::shared_ptr<Element> element) = 0;
  // A key or right-button message about to reach the page: true swallows it.
  virtual bool PreTranslateMessage(const Message& msg) = 0;
  // The page's process died; the page is gone (GetDocument gives nothing until a new load).
  virtual void OnPageCrashed() {}
};

// The embedded browser.
class HtmlView {
 public:
  virtual ~HtmlView() = default;
  virtual void SetEvents(HtmlViewEvents* events) = 0;
  virtual void SetHostSettings(const HostSettings& settings) = 0;
  // Starts loading; before-navigate is reported before this returns, the rest later.
  virtual void Navigate(const std::string& url) = 0;
  // The current document; null from the start of a navigation until it completes, before
  // the first page, and after the page process died.
  virtual Document* GetDocument() = 0;
  virtual void SetDropTarget(bool accept) = 0;
  virtual void Focus() = 0;
};

// Commands of a frame's menu and accelerators reach this.
class FrameEvents {
 public:
  virtual ~FrameEvents() = default;
  virtual bool OnCommand(uint32_t command) = 0;  // true: handled
  virtual std::optional<bool> IsCommandChecked(uint32_t /*command*/) { return std::nullopt; }
  virtual void OnClose() = 0;  // the close box, Alt+F4, the exit command
  virtual void OnSetFocus() {}
};

struct MenuItem {
  std::string text;  // "&" marks the mnemonic
  uint32_t command = 0;
  bool checkItem = false;  // shows a check mark as IsCommandChecked says; others show none
};
struct MenuPopup {
  std::string text;
  std::vector<MenuItem> items;
};

struct WindowPlacement {
  enum class Show { Hidden, Normal, Minimized, Maximized };
  Show show = Show::Normal;
  Rect normal;
};

// The one top-level window, holding one view as its only child.
class FrameWindow : public Window {
 public:
  virtual HtmlView& View() = 0;
  virtual void SetEvents(FrameEvents* events) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetMenu(const std::vector<MenuPopup>& menu) = 0;
  virtual void SetAccelerators(const AcceleratorTable& table) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual Rect GetWindowRect() = 0;      // screen coordinates
  virtual Rect GetPaneRect() = 0;        // the view's pane, screen coordinates
  virtual WindowPlacement GetPlacement() = 0;
  virtual void SetPlacement(const WindowPlacement& placement) = 0;
  // Makes the pane cover the whole primary screen (caption, menu and border out of sight)
  // or returns to the windowed placement given.
  virtual void SetFullScreenGeometry(bool on, const Rect& frameRect) = 0;
  virtual void SetProperty(const std::string& name, long value) = 0;
  virtual void PostCommand(uint32_t command) = 0;  // delivered later through OnCommand
  virtual void Destroy() = 0;                      // ends the main loop
};

// A window description in dialog units, as a dialog template gives it.
struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0, height = 0;     // dialog units
  std::string fontName;
  int fontSize = 9;
  bool hasCaption = true;        // false: a popup without caption
  bool systemMenu = true;
  bool topMost = false;
  bool visibleOnCreate = true;   // false: hidden until the system shows it
  bool ownTaskbarEntry = false;
};

class HtmlDialog;

class HtmlDialogEvents : public HtmlViewEvents {
 public:
  virtual void OnInitDialog() = 0;  // the window exists, the view is ready for a page
  virtual void OnCloseBox() = 0;    // the system menu's close, Escape outside the page
};

// A modal dialog whose whole client area is a browser.
class HtmlDialog : public Window {
 public:
  virtual HtmlView& View() = 0;
  // Runs modally; other windows' timers keep ticking. Returns the code given to EndDialog.
  virtual int DoModal() = 0;
  virtual void EndDialog(int result) = 0;
  virtual void MoveWindow(const Rect& rect) = 0;
  virtual void CenterWindow() = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual void SetIcon() = 0;  // the application icon, big and small
};

// Drawing of an owner-drawn key.
enum class SysColor { ButtonFace, ButtonHighlight, ButtonShadow, ButtonText, GrayText };
class DrawContext {
 public:
  virtual ~DrawContext() = default;
  virtual void FillRect(const Rect& rect, SysColor color) = 0;
  virtual void Draw3dRect(const Rect& rect, SysColor topLeft, SysColor bottomRight) = 0;
  virtual Size GetTextExtent(const std::string& text) = 0;
  // Transparent background, "&" as mnemonic prefix.
  virtual void DrawText(int x, int y, const std::string& text, bool grayed) = 0;
};
struct DrawItem {
  int controlId = 0;
  Rect rect;
  bool pressed = false;
  bool disabled = false;
};

struct ControlTemplate {
  enum class Kind { Button, DefaultButton, OwnerDrawButton, ReadOnlyEdit, Text, Icon };
  Kind kind = Kind::Button;
  int id = 0;
  std::string caption;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  // Characters (Unicode code points; 8 is BackSpace) whose typing presses this control,
  // wherever the focus is. Owner-drawn keys also take the focus in tab order (the order of
  // the controls), and Space presses the focused one.
  std::vector<uint32_t> typedKeys;
};

class NativeDialog;
class NativeDialogEvents {
 public:
  virtual ~NativeDialogEvents() = default;
  virtual void OnInitDialog(NativeDialog& /*dialog*/) {}
  virtual void OnCommand(NativeDialog& dialog, int id) = 0;  // a key, 1 (Enter), 2 (Escape)
  virtual void OnDrawItem(DrawContext& /*dc*/, const DrawItem& /*item*/) {}
};

// A plain native dialog (the calculator, the about box).
class NativeDialog : public Window {
 public:
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual std::string GetControlText(int id) = 0;
  virtual Rect GetControlRect(int id) = 0;  // pixels, client coordinates
  virtual void EndDialog(int result) = 0;
};

// ---------------------------------------------------------------------------------------
// HTTP

struct HttpReply {
  bool transferOk = false;     // false: the exchange itself failed
  std::string errorText;       // what failed, when !transferOk
  std::string errorSource;     // which component said so
  long status = 0;
  std::string body;            // as received (bounded)
};

// ---------------------------------------------------------------------------------------
// The platform as a whole

struct WindowRef {
  unsigned long id = 0;
  explicit operator bool() const { return id != 0; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::unique_ptr<FrameWindow> CreateFrameWindow() = 0;
  virtual std::unique_ptr<HtmlDialog> CreateHtmlDialog(const DialogTemplate& tmpl, Window* parent,
                                                       HtmlDialogEvents& events) = 0;
  // Runs a native dialog modally and returns the code given to EndDialog.
  virtual int RunNativeDialog(const DialogTemplate& tmpl,
                              const std::vector<ControlTemplate>& controls, Window* parent,
                              NativeDialogEvents& events) = 0;
  virtual int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                         uint32_t style) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Timers tick through the main loop, also while a modal run is open. SetTimer replaces a
  // timer of the same id and returns the id (0 on failure).
  virtual uint32_t SetTimer(uint32_t id, uint32_t periodMs, std::function<void(uint32_t)> tick) = 0;
  virtual void KillTimer(uint32_t id) = 0;

  virtual uint32_t GetTickCount() = 0;   // milliseconds, wraps at 2^32
  virtual Size GetScreenSize() = 0;      // the primary screen
  virtual bool IsKeyDown(uint32_t vk) = 0;  // live state of Ctrl, Alt, Shift
  virtual void DebugOutput(const std::string& text) = 0;
  virtual bool IsInternetConnected() = 0;
  virtual Profile& GetProfile() = 0;
  // The user's cache folder of this program (small files that only save work); "" for none.
  virtual std::string CacheFolder() { return {}; }

  // The single-instance marker on real top-level windows.
  virtual WindowRef FindWindowWithProperty(const std::string& name, long value) = 0;
  virtual void ActivateWindow(WindowRef window) = 0;

  // A synchronous POST; windows keep painting meanwhile, and nothing re-enters the system
  // until it returns.
  virtual HttpReply HttpPost(const std::string& url, const std::string& body) = 0;

  virtual void RunMainLoop() = 0;
  virtual void QuitMainLoop() = 0;

  // The look of the views and page dialogs made from now on; set once at start-up, before
  // the first window.
  virtual void SetPageLook(const PageLook& look) = 0;

  // Paper markup (UTF-8) made safe to show, by the page library's cleaner page at
  // `cleanerPage`: the formatting papers use stays, whatever could run, load or move a page
  // goes. Synchronous, under the same rule as a script call. Nothing when the text could not
  // be cleaned (no cleaner page, no answer): the caller shows it as plain text then.
  virtual std::optional<std::string> CleanPaperMarkup(const std::string& cleanerPage,
                                                      const std::string& html) = 0;
};

}  // namespace platform
