// The test backend: the platform in memory. Pages are fake documents built from a table of
// what each page of the library defines (its functions and element ids), with the page-side
// effects the system relies on; navigations complete when the test pumps; modal runs are
// answered by scripts the test registers; the clock moves only when the test advances it.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform::fake {

class FakePlatform;

class FakeElement : public Element {
 public:
  std::string id, name, tag = "div", type;
  bool checked = false, disabled = false;
  std::string value, display, text;
  bool alive = true;  // false once its page is gone

  std::string GetId() override { return alive ? id : std::string(); }
  std::string GetName() override { return alive ? name : std::string(); }
  bool IsInput() override { return alive && tag == "input"; }
  bool GetChecked() override { return alive && checked; }
  void SetChecked(bool c) override {
    if (alive) checked = c;
  }
  std::string GetValue() override { return alive ? value : std::string(); }
  void SetValue(const std::string& v) override {
    if (alive) value = v;
  }
  std::string GetDisplay() override { return alive ? display : std::string(); }
  void SetDisplay(const std::string& v) override {
    if (alive) display = v;
  }
};

struct ScriptCall {
  std::string page;  // lower-case page name
  std::string function;
  std::vector<ScriptArg> args;
  std::string Arg(size_t i) const { return i < args.size() ? args[i].text : std::string(); }
};

// What one page of the library defines.
struct FakePage {
  std::set<std::string> functions;
  struct ElementSpec {
    std::string id, tag = "div", type;
  };
  std::vector<ElementSpec> elements;
};

class FakeDocument : public Document {
 public:
  FakeDocument(FakePlatform& platform, std::string url, std::string page, const FakePage* spec);
  ~FakeDocument() override;

  std::string GetUrl() override { return m_url; }
  HRESULT CallFunction(const std::string& name, const std::vector<ScriptArg>& args) override;
  HRESULT PostFunction(const std::string& name, const std::vector<ScriptArg>& args) override;
  ElementLookup FindElement(const std::string& idOrName) override;
  void SetDisplayOf(const std::string& idOrName, const std::string& value) override;
  std::shared_ptr<Element> GetFocusedElement() override { return m_focused; }

  const std::string& Page() const { return m_page; }
  std::shared_ptr<FakeElement> Add(const std::string& id, const std::string& tag = "div",
                                   const std::string& type = {});
  std::shared_ptr<FakeElement> ById(const std::string& id) const;  // first with that id
  std::vector<std::shared_ptr<FakeElement>> AllById(const std::string& id) const;
  void Focus(const std::string& id) { m_focused = ById(id); }
  const std::vector<ScriptCall>& Calls() const { return m_calls; }
  std::vector<ScriptCall> CallsOf(const std::string& function) const;

 private:
  void ApplyPageEffects(const std::string& name, const std::vector<ScriptArg>& args);
  FakePlatform& m_platform;
  std::string m_url, m_page;
  std::set<std::string> m_functions;
  std::vector<std::shared_ptr<FakeElement>> m_elements;
  std::shared_ptr<FakeElement> m_focused;
  std::vector<ScriptCall> m_calls;
  std::shared_ptr<FakeElement> m_commentSend, m_commentView;
};

class FakeView : public HtmlView {
 public:
  explicit FakeView(FakePlatform& platform) : m_platform(platform) {}
  void SetEvents(HtmlViewEvents* events) override { m_events = events; }
  void SetHostSettings(const HostSettings& settings) override { hostSettings = settings; }
  void Navigate(const std::string& url) override;
  Document* GetDocument() override { return m_doc.get(); }
  void SetDropTarget(bool accept) override { dropTarget = accept; }
  void Focus() override { focused = true; }

  // --- test driving ---
  bool NavigationPending() const { return !m_pending.empty(); }
  void CompleteNavigation();  // completes the oldest pending navigation
  FakeDocument* Doc() { return m_doc.get(); }
  std::string PageName() const { return m_doc ? m_doc->Page() : std::string(); }
  // A click on the first element with that id; false when there is none or a navigation is
  // under way (no clicks reach the system then).
  bool Click(const std::string& id);
  bool ClickElement(const std::shared_ptr<FakeElement>& element);
  // A key press as the window would deliver it: the key filter first, then (in a frame)
  // the accelerator table. Returns true when something took it.
  bool Key(uint32_t vk, uint32_t message = WM_KEYDOWN);
  bool Message(const platform::Message& msg);
  void Check(const std::string& id, bool checked);  // the candidate ticks a box
  void Type(const std::string& id, const std::string& value);
  void CrashPage();  // the page process dies

  HostSettings hostSettings;
  bool dropTarget = true;
  bool focused = false;
  std::function<bool(const platform::Message&)> afterFilter;  // the frame's accelerators

 private:
  FakePlatform& m_platform;
  HtmlViewEvents* m_events = nullptr;
  std::shared_ptr<FakeDocument> m_doc;
  // Pages left by a navigation under way: kept alive until it completes, so that a handler
  // still running on them never touches freed memory.
  std::vector<std::shared_ptr<FakeDocument>> m_gone;
  std::deque<std::string> m_pending;
};

class FakeFrame : public FrameWindow {
 public:
  explicit FakeFrame(FakePlatform& platform);
  ~FakeFrame() override;
  HtmlView& View() override { return m_view; }
  void SetEvents(FrameEvents* events) override { m_events = events; }
  void SetTitle(const std::string& t) override { title = t; }
  void SetMenu(const std::vector<MenuPopup>& m) override { menu = m; }
  void SetAccelerators(const AcceleratorTable& table) override { accelerators = table; }
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  Rect GetWindowRect() override { return windowRect; }
  Rect GetPaneRect() override;
  WindowPlacement GetPlacement() override { return placement; }
  void SetPlacement(const WindowPlacement& p) override;
  void SetFullScreenGeometry(bool on, const Rect& frameRect) override;
  void SetProperty(const std::string& name, long value) override { properties[name] = value; }
  void PostCommand(uint32_t command) override;
  void Destroy() override;

  // --- test driving ---
  FakeView& Fake() { return m_view; }
  bool Command(uint32_t command);  // a menu command
  void CloseBox();                 // the close box / Alt+F4
  FrameEvents* Events() { return m_events; }

  std::string title;
  std::vector<MenuPopup> menu;
  AcceleratorTable accelerators;
  bool visible = false, destroyed = false, fullScreen = false;
  Rect windowRect{100, 100, 900, 700};
  int captionHeight = 24, menuHeight = 20, border = 4;
  WindowPlacement placement;
  std::map<std::string, long> properties;

 private:
  FakePlatform& m_platform;
  FakeView m_view;
  FrameEvents* m_events = nullptr;
};

class FakeHtmlDialog : public HtmlDialog {
 public:
  FakeHtmlDialog(FakePlatform& platform, DialogTemplate tmpl, Window* parent,
                 HtmlDialogEvents& events);
  HtmlView& View() override { return m_view; }
  int DoModal() override;
  void EndDialog(int result) override;
  void MoveWindow(const Rect& r) override { rect = r; }
  void CenterWindow() override { centered = true; }
  void ShowWindow(bool show) override { visible = show; }
  void SetIcon() override { iconSet = true; }

  // --- test driving ---
  FakeView& Fake() { return m_view; }
  bool Ended() const { return m_ended; }
  void CloseBox();
  HtmlDialogEvents& Events() { return m_events; }

  DialogTemplate tmpl;
  Window* parent;
  Rect rect;
  bool visible, centered = false, iconSet = false;

 private:
  FakePlatform& m_platform;
  HtmlDialogEvents& m_events;
  FakeView m_view;
  bool m_ended = false;
  int m_result = 0;
};

class FakeNativeDialog : public NativeDialog {
 public:
  FakeNativeDialog(DialogTemplate t, std::vector<ControlTemplate> c, NativeDialogEvents& events)
      : tmpl(std::move(t)), controls(std::move(c)), m_events(events) {}
  void SetControlText(int id, const std::string& text) override { texts[id] = text; }
  std::string GetControlText(int id) override { return texts[id]; }
  Rect GetControlRect(int id) override;
  void EndDialog(int code) override {
    ended = true;
    result = code;
  }
  void Command(int id);  // a key or button
  DialogTemplate tmpl;
  std::vector<ControlTemplate> controls;
  std::map<int, std::string> texts;
  bool ended = false;
  int result = 0;

 private:
  NativeDialogEvents& m_events;
};

struct RecordedMessageBox {
  std::string text, caption;  // UTF-8
  uint32_t style = 0;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // --- Platform ---
  std::unique_ptr<FrameWindow> CreateFrameWindow() override;
  std::unique_ptr<HtmlDialog> CreateHtmlDialog(const DialogTemplate& tmpl, Window* parent,
                                               HtmlDialogEvents& events) override;
  int RunNativeDialog(const DialogTemplate& tmpl, const std::vector<ControlTemplate>& controls,
                      Window* parent, NativeDialogEvents& events) override;
  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  uint32_t SetTimer(uint32_t id, uint32_t periodMs, std::function<void(uint32_t)> tick) override;
  void KillTimer(uint32_t id) override;
  uint32_t GetTickCount() override { return static_cast<uint32_t>(m_now); }
  Size GetScreenSize() override { return screen; }
  bool IsKeyDown(uint32_t vk) override { return keysDown.count(vk) != 0; }
  void DebugOutput(const std::string& text) override { debugOutput.push_back(text); }
  bool IsInternetConnected() override { return connected; }
  Profile& GetProfile() override { return profile; }
  std::string CacheFolder() override { return cacheFolder; }
  WindowRef FindWindowWithProperty(const std::string& name, long value) override;
  void ActivateWindow(WindowRef window) override { activated.push_back(window.id); }
  HttpReply HttpPost(const std::string& url, const std::string& body) override;
  void RunMainLoop() override;
  void QuitMainLoop() override { m_quit = true; }
  void SetPageLook(const PageLook& look) override { pageLook = look; ++pageLookCalls; }
  // Every text is recorded with the cleaner page it was sent to; `cleaner` answers (the text
  // unchanged unless a test says otherwise).
  std::optional<std::string> CleanPaperMarkup(const std::string& cleanerPage,
                                              const std::string& html) override {
    cleaned.push_back({cleanerPage, html});
    return cleaner ? cleaner(html) : std::optional<std::string>(html);
  }
  std::vector<std::pair<std::string, std::string>> cleaned;
  std::function<std::optional<std::string>(const std::string&)> cleaner;

  // --- test driving ---
  // Completes pending navigations and delivers posted commands until nothing is left.
  void Pump();
  // Moves the clock on; timers due on the way tick in order.
  void AdvanceClock(uint64_t ms);
  void SetClock(uint64_t ms) { m_now = ms; }
  uint64_t Now() const { return m_now; }
  bool TimerRunning(uint32_t id) const { return m_timers.count(id) != 0; }

  using ModalScript = std::function<void(FakeHtmlDialog&)>;
  // Answers the next modal run of a page (one-shot, in order), or every run of it.
  void ExpectModal(const std::string& page, ModalScript script);
  void OnModal(const std::string& page, ModalScript script);
  using NativeScript = std::function<void(FakeNativeDialog&)>;
  void OnNativeDialog(int templateId, NativeScript script);
  void AnswerMessageBoxes(std::deque<int> answers) { m_boxAnswers = std::move(answers); }

  // Pages the fake library knows (lower-case names); tests may add or change pages.
  std::map<std::string, FakePage> pages;
  void DefinePage(const std::string& page, FakePage spec);
  // Functions that throw when called (page, function).
  std::set<std::pair<std::string, std::string>> throwingFunctions;

  std::vector<ScriptCall> scriptCalls;  // every call on every page, in order
  std::vector<ScriptCall> CallsOf(const std::string& function) const;
  std::vector<std::string> modalPages;  // every modal run, by page
  std::vector<int> nativeDialogs;       // every native dialog run, by template id
  std::vector<RecordedMessageBox> messageBoxes;
  std::vector<std::string> debugOutput;
  std::vector<unsigned long> activated;
  std::map<unsigned long, std::map<std::string, long>> otherWindows;  // foreign top-levels
  int waitCursorDepth = 0, waitCursorShown = 0;
  bool connected = true;
  Size screen{1024, 768};
  PageLook pageLook;  // as last set
  int pageLookCalls = 0;
  std::set<uint32_t> keysDown;
  MemoryProfile profile;
  std::string cacheFolder;  // none unless a test gives one
  std::function<HttpReply(const std::string& url, const std::string& body)> httpResponder;
  std::vector<std::pair<std::string, std::string>> httpRequests;  // url, body
  std::vector<FakeFrame*> frames;

  // internal
  void QueueNavigation(FakeView* view);
  void QueuePosted(std::function<void()> fn) { m_posted.push_back(std::move(fn)); }
  void ForgetView(FakeView* view);
  ModalScript TakeModalScript(const std::string& page);

 private:
  struct Timer {
    uint32_t period;
    uint64_t due;
    std::function<void(uint32_t)> tick;
  };
  uint64_t m_now = 1000;
  std::map<uint32_t, Timer> m_timers;
  std::deque<FakeView*> m_navigations;
  std::deque<std::function<void()>> m_posted;
  std::map<std::string, std::deque<ModalScript>> m_expected;
  std::map<std::string, ModalScript> m_persistent;
  std::map<int, NativeScript> m_native;
  std::deque<int> m_boxAnswers;
  bool m_quit = false;
};

// Lower-case page name of a page address (its last path step).
std::string PageOfUrl(const std::string& url);

}  // namespace platform::fake
