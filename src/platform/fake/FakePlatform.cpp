/*
 * Stands in for the real windowing system with objects in memory, so that a program can be driven
 * by calls and its effects read back. Navigations and posted functions wait in the platform's
 * queues until Pump runs them, and timers fire only when AdvanceClock moves the clock. A view
 * turns clicks, keys and page loads into events for its handler, and a document records script
 * calls and mimics what some of them do to the page. Modal dialogs don't wait for input: they run
 * a script registered beforehand and count as cancelled if nothing ends them.
 */
#include "platform/fake/FakePlatform.h"

#include <algorithm>
#include <stdexcept>

#include "PageContract.h"
#include "platform/Guard.h"

namespace platform::fake {
namespace {

// Page names are lowered both when stored and when taken from a URL, so lookups don't depend on
// the case of ASCII letters.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

FakePage::ElementSpec Button(const std::string& id) { return {id, "input", "button"}; }

// The page library as the system relies on it: each page's functions and element ids, from
// the library's own contract, so that the fake pages and the real ones cannot drift apart.
std::map<std::string, FakePage> LibraryPages() {
  std::map<std::string, FakePage> pages;
  for (const pagelib::PageContract& contract : pagelib::Contracts()) {
    FakePage& page = pages[Lower(contract.page)];
    page.functions.insert(contract.functions.begin(), contract.functions.end());
    for (const char* id : contract.ids) {
      const char* type = pagelib::FieldType(id);
      // An id for which the contract knows no field type becomes a button.
      page.elements.push_back(type ? FakePage::ElementSpec{id, "input", type} : Button(id));
    }
  }
  return pages;
}

}  // namespace

std::string PageOfUrl(const std::string& url) {
  // The query goes first, since a slash in it would be taken for one of the path:
  // "dir/Page.htm?next=/x" gives "page.htm".
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.find_last_of('/');
  return Lower(slash == std::string::npos ? path : path.substr(slash + 1));
}

// ---------------------------------------------------------------------------------------
// FakeDocument

FakeDocument::FakeDocument(FakePlatform& platform, std::string url, std::string page,
                           const FakePage* spec)
    : m_platform(platform), m_url(std::move(url)), m_page(std::move(page)) {
  // A page nobody defined still gets a document, but an empty one, on which each CallFunction
  // returns DISP_E_UNKNOWNNAME.
  if (!spec) return;
  m_functions = spec->functions;
  for (const auto& e : spec->elements) Add(e.id, e.tag, e.type);
}

FakeDocument::~FakeDocument() {
  // Elements are shared and may outlive their document; the flag tells a holder that the page is
  // gone, and ClickElement refuses such an element.
  for (auto& e : m_elements) e->alive = false;
}

std::shared_ptr<FakeElement> FakeDocument::Add(const std::string& id, const std::string& tag,
                                               const std::string& type) {
  auto e = std::make_shared<FakeElement>();
  e->id = id;
  e->tag = tag;
  e->type = type;
  // No check for an id already in use: elements with the same id pile up, ById gives the first and
  // AllById the whole group.
  m_elements.push_back(e);
  return e;
}

std::shared_ptr<FakeElement> FakeDocument::ById(const std::string& id) const {
  for (const auto& e : m_elements)
    if (e->id == id) return e;
  return nullptr;
}

std::vector<std::shared_ptr<FakeElement>> FakeDocument::AllById(const std::string& id) const {
  std::vector<std::shared_ptr<FakeElement>> all;
  for (const auto& e : m_elements)
    if (e->id == id) all.push_back(e);
  return all;
}

std::vector<ScriptCall> FakeDocument::CallsOf(const std::string& function) const {
  std::vector<ScriptCall> out;
  for (const auto& c : m_calls)
    if (c.function == function) out.push_back(c);
  return out;
}

HRESULT FakeDocument::CallFunction(const std::string& name, const std::vector<ScriptArg>& args) {
  // An unknown function leaves no record. One listed as throwing is recorded but has no effect on
  // the page.
  if (!m_functions.count(name)) return DISP_E_UNKNOWNNAME;
  ScriptCall call{m_page, name, args};
  m_calls.push_back(call);
  // The document's own list goes away with the page; this one keeps the calls across pages.
  m_platform.scriptCalls.push_back(call);
  if (m_platform.throwingFunctions.count({m_page, name})) return DISP_E_EXCEPTION;
  ApplyPageEffects(name, args);
  return S_OK;
}

HRESULT FakeDocument::PostFunction(const std::string& name, const std::vector<ScriptArg>& args) {
  HRESULT hr = CallFunction(name, args);
  // A script that throws is reported as debug output and counts as success here, while an unknown
  // name still comes back as a failure.
  if (hr != DISP_E_EXCEPTION) return hr;
  m_platform.DebugOutput("script error in " + name + "\n");
  return S_OK;
}

void FakeDocument::ApplyPageEffects(const std::string& name, const std::vector<ScriptArg>& args) {
  // A missing argument reads as empty text, so a short list is not indexed past its end.
  auto arg = [&](size_t i) { return i < args.size() ? args[i].text : std::string(); };
  if (name == "DoClickradio" || name == "AddPaper") {
    // The label is argument 0 and the id argument 1; calls that repeat an id build up a group.
    auto e = Add(arg(1), "input", "radio");
    e->text = arg(0);
  } else if (name == "DoClickcheckbox" || name == "AddQuestion") {
    auto e = Add(arg(1), "input", "checkbox");
    e->text = arg(0);
  } else if (name == "setCheckBoxValue") {
    if (auto e = ById(arg(0))) {
      bool on = arg(1) == "1";
      // A radio group stays consistent by itself: checking one clears the others.
      if (on && e->type == "radio")
        for (auto& other : m_elements)
          if (other->type == "radio") other->checked = false;
      e->checked = on;
    }
  } else if (name == "makeTable") {
    // Both buttons get the same name, so after one call FindElement finds each by its id but
    // reports Several for a non-empty name. A second call makes the ids ambiguous too.
    auto send = Add("sendCommentary", "input", "button");
    send->name = arg(0);
    auto view = Add("viewCommentary", "input", "button");
    view->name = arg(0);
  } else if (name == "EnableElment" || name == "DisableElment") {
    if (auto e = ById(arg(0))) e->disabled = name == "DisableElment";
  }
}

// An element whose id and name both match counts once. Unnamed elements are left out of the name
// test, so they don't match an empty search text by name.
ElementLookup FakeDocument::FindElement(const std::string& idOrName) {
  std::vector<std::shared_ptr<FakeElement>> found;
  for (const auto& e : m_elements)
    if (e->id == idOrName || (!e->name.empty() && e->name == idOrName)) found.push_back(e);
  if (found.empty()) return {};
  if (found.size() > 1) return {ElementLookup::Result::Several, nullptr};
  return {ElementLookup::Result::Found, found.front()};
}

void FakeDocument::SetDisplayOf(const std::string& idOrName, const std::string& value) {
  ElementLookup found = FindElement(idOrName);
  // With no match or several, nothing changes.
  if (found.result == ElementLookup::Result::Found) found.element->SetDisplay(value);
}

// ---------------------------------------------------------------------------------------
// FakeView

void FakeView::Navigate(const std::string& url) {
  // Sent before the document is dropped, so the handler still finds the old page in place.
  if (m_events) RunGuarded("before-navigate", [&] { m_events->OnBeforeNavigate(url); });
  // As in the browser: from the start of a navigation there is no current document. The
  // old page's elements stay safe to touch (they read empty).
  m_gone.push_back(m_doc);
  m_doc.reset();
  // Each navigation adds one URL here and one entry to the platform's queue. The entry only says
  // that this view has work; the URL is taken from here.
  m_pending.push_back(url);
  m_platform.QueueNavigation(this);
}

void FakeView::CompleteNavigation() {
  // Can happen because DoModal completes navigations directly, without taking their entries from
  // the platform's queue.
  if (m_pending.empty()) return;
  std::string url = m_pending.front();
  // After Navigate to A and then B, the first call drops A because B is waiting, and the second
  // one loads B.
  m_pending.pop_front();
  // A newer navigation overtakes this one: only the last one completes.
  if (!m_pending.empty()) return;
  std::string page = PageOfUrl(url);
  auto spec = m_platform.pages.find(page);
  m_doc = std::make_shared<FakeDocument>(m_platform, url, page,
                                         spec == m_platform.pages.end() ? nullptr : &spec->second);
  // Lets go of the old documents; the elements of one that nobody else holds are marked dead now.
  m_gone.clear();
  if (!m_events) return;
  RunGuarded("navigate-complete", [&] { m_events->OnNavigateComplete(url); });
  // The handler just called may have navigated again. Then there is no document, and the event for
  // this page is left out.
  if (m_doc && m_pending.empty())
    RunGuarded("document-complete", [&] { m_events->OnDocumentComplete(url); });
}

bool FakeView::Click(const std::string& id) {
  if (!m_doc) return false;
  return ClickElement(m_doc->ById(id));
}

bool FakeView::ClickElement(const std::shared_ptr<FakeElement>& element) {
  // While a load is pending there is no page to click on, so the call fails and sends no event.
  if (!element || !element->alive || !m_doc || !m_pending.empty() || !m_events) return false;
  if (element->disabled) return false;
  // Clicking a box flips it, as the page would, before the click event arrives.
  if (element->tag == "input" && element->type == "checkbox") element->checked = !element->checked;
  if (element->tag == "input" && element->type == "radio") {
    // Clears only the radios that share this id, whereas setCheckBoxValue clears every radio on
    // the page.
    for (auto& other : m_doc->AllById(element->id)) other->checked = false;
    element->checked = true;
  }
  std::string id = element->id;
  RunGuarded("click", [&] { m_events->OnElementClick(id, element); });
  // True means that the click was delivered, not that the handler did anything with it.
  return true;
}

bool FakeView::Key(uint32_t vk, uint32_t message) {
  platform::Message msg{message, vk, 0};
  // Windows sends WM_SYSKEYDOWN for a key pressed with Alt held, so a caller can pass plain
  // WM_KEYDOWN and only set Alt as down.
  if (message == WM_KEYDOWN && m_platform.IsKeyDown(VK_MENU)) msg.message = WM_SYSKEYDOWN;
  return Message(msg);
}

bool FakeView::Message(const platform::Message& msg) {
  // The event handler sees the message first; only what it doesn't swallow goes on to afterFilter,
  // where a frame looks up its accelerators.
  bool swallowed = false;
  if (m_events)
    RunGuarded("key", [&] { swallowed = m_events->PreTranslateMessage(msg); });
  if (swallowed) return true;
  if (afterFilter) return afterFilter(msg);
  return false;
}

// Sets the state without a click event, unlike ClickElement; Type does the same for a value.
void FakeView::Check(const std::string& id, bool checked) {
  if (!m_doc) return;
  if (auto e = m_doc->ById(id)) {
    if (checked && e->type == "radio")
      for (auto& other : m_doc->AllById(id)) other->checked = false;
    e->checked = checked;
  }
}

void FakeView::Type(const std::string& id, const std::string& value) {
  if (!m_doc) return;
  if (auto e = m_doc->ById(id)) e->value = value;
}

void FakeView::CrashPage() {
  // Dropped before the event, so the handler already finds no current document.
  m_doc.reset();
  if (m_events) RunGuarded("page-crashed", [&] { m_events->OnPageCrashed(); });
}

// ---------------------------------------------------------------------------------------
// FakeFrame

FakeFrame::FakeFrame(FakePlatform& platform) : m_platform(platform), m_view(platform) {
  placement.normal = windowRect;
  m_view.afterFilter = [this](const platform::Message& msg) {
    auto command =
        accelerators.Translate(msg, [this](uint32_t vk) { return m_platform.IsKeyDown(vk); });
    if (!command) return false;
    // A key that matches an accelerator counts as used even if the command is not handled.
    Command(*command);
    return true;
  };
  m_platform.frames.push_back(this);
}

FakeFrame::~FakeFrame() {
  // The platform holds plain pointers to the frame and to its view, so both must be taken out
  // before the memory goes.
  m_platform.ForgetView(&m_view);
  auto& f = m_platform.frames;
  f.erase(std::remove(f.begin(), f.end(), this), f.end());
}

Rect FakeFrame::GetPaneRect() {
  // With a border of 4, a caption of 20 and a menu of 18, a window of 0,0,800,600 leaves a pane of
  // 4,42,796,596.
  return Rect{windowRect.left + border, windowRect.top + border + captionHeight + menuHeight,
              windowRect.right - border, windowRect.bottom - border};
}

void FakeFrame::SetPlacement(const WindowPlacement& p) {
  placement = p;
  windowRect = p.normal;
  visible = p.show != WindowPlacement::Show::Hidden;
}

void FakeFrame::SetFullScreenGeometry(bool on, const Rect& frameRect) {
  fullScreen = on;
  windowRect = frameRect;
  placement.normal = frameRect;
}

void FakeFrame::PostCommand(uint32_t command) {
  // Runs later from Pump, not inside this call, so the frame must still exist by then.
  m_platform.QueuePosted([this, command] { Command(command); });
}

void FakeFrame::Destroy() {
  // The object itself lives on; from here Command refuses everything.
  destroyed = true;
  visible = false;
  m_platform.QuitMainLoop();
}

bool FakeFrame::Command(uint32_t command) {
  if (!m_events || destroyed) return false;
  bool handled = false;
  RunGuarded("command", [&] { handled = m_events->OnCommand(command); });
  return handled;
}

void FakeFrame::CloseBox() {
  if (m_events) RunGuarded("close", [&] { m_events->OnClose(); });
}

// ---------------------------------------------------------------------------------------
// FakeHtmlDialog

FakeHtmlDialog::FakeHtmlDialog(FakePlatform& platform, DialogTemplate t, Window* p,
                               HtmlDialogEvents& events)
    : tmpl(std::move(t)), parent(p), visible(tmpl.visibleOnCreate), m_platform(platform),
      m_events(events), m_view(platform) {
  m_view.SetEvents(&m_events);
}

int FakeHtmlDialog::DoModal() {
  // Reset so that the same dialog can run again. The loads that OnInitDialog starts are completed
  // right here, as this run does not go through Pump.
  m_ended = false;
  m_result = 0;
  RunGuarded("init-dialog", [&] { m_events.OnInitDialog(); });
  while (!m_ended && m_view.NavigationPending()) m_view.CompleteNavigation();
  if (!m_ended) {
    std::string page = m_view.PageName();
    m_platform.modalPages.push_back(page);
    // Chosen by the page that is loaded at this point. A dialog that ended while loading records
    // no page and uses up no script.
    FakePlatform::ModalScript script = m_platform.TakeModalScript(page);
    if (script) RunGuarded("modal-script", [&] { script(*this); });
    // Pages a script caused to load complete before the run is judged.
    while (!m_ended && m_view.NavigationPending()) m_view.CompleteNavigation();
  }
  // The loads completed above left their entries in the platform's queue, and those must not point
  // to a view that is gone.
  m_platform.ForgetView(&m_view);
  // A run nobody ended would block forever on a real screen; here it counts as closed.
  return m_ended ? m_result : IDCANCEL;
}

void FakeHtmlDialog::EndDialog(int result) {
  // The first result stands; later calls in the same run are ignored.
  if (m_ended) return;
  m_ended = true;
  m_result = result;
}

void FakeHtmlDialog::CloseBox() { RunGuarded("close-box", [&] { m_events.OnCloseBox(); }); }

// ---------------------------------------------------------------------------------------
// FakeNativeDialog

Rect FakeNativeDialog::GetControlRect(int id) {
  // Template units are doubled on both axes: a control at 10,5 sized 50 by 14 gives 20,10,120,38.
  // An unknown id gives an empty rectangle.
  for (const auto& c : controls)
    if (c.id == id) return Rect{c.x * 2, c.y * 2, (c.x + c.width) * 2, (c.y + c.height) * 2};
  return {};
}

void FakeNativeDialog::Command(int id) {
  if (ended) return;
  RunGuarded("native-command", [&] { m_events.OnCommand(*this, id); });
}

// ---------------------------------------------------------------------------------------
// FakePlatform

FakePlatform::FakePlatform() : pages(LibraryPages()) {}
FakePlatform::~FakePlatform() = default;

std::unique_ptr<FrameWindow> FakePlatform::CreateFrameWindow() {
  return std::make_unique<FakeFrame>(*this);
}

std::unique_ptr<HtmlDialog> FakePlatform::CreateHtmlDialog(const DialogTemplate& tmpl,
                                                           Window* parent,
                                                           HtmlDialogEvents& events) {
  return std::make_unique<FakeHtmlDialog>(*this, tmpl, parent, events);
}

int FakePlatform::RunNativeDialog(const DialogTemplate& tmpl,
                                  const std::vector<ControlTemplate>& controls, Window*,
                                  NativeDialogEvents& events) {
  nativeDialogs.push_back(tmpl.id);
  FakeNativeDialog dialog(tmpl, controls, events);
  // Initialisation comes first, so the script meets the dialog as its handler has set it up. The
  // script is not used up and serves later runs of the same template.
  RunGuarded("native-init", [&] { events.OnInitDialog(dialog); });
  auto script = m_native.find(tmpl.id);
  if (script != m_native.end()) RunGuarded("native-script", [&] { script->second(dialog); });
  return dialog.ended ? dialog.result : IDCANCEL;
}

int FakePlatform::MessageBox(Window*, const std::string& text, const std::string& caption,
                             uint32_t style) {
  messageBoxes.push_back({text, caption, style});
  // Answers are used in the order they were queued; with none left the result is IDOK, whatever
  // buttons the style asks for.
  if (m_boxAnswers.empty()) return IDOK;
  int answer = m_boxAnswers.front();
  m_boxAnswers.pop_front();
  return answer;
}

void FakePlatform::BeginWaitCursor() {
  // The depth drops again with EndWaitCursor, while the other counter keeps the total.
  ++waitCursorDepth;
  ++waitCursorShown;
}

void FakePlatform::EndWaitCursor() {
  if (waitCursorDepth > 0) --waitCursorDepth;
}

uint32_t FakePlatform::SetTimer(uint32_t id, uint32_t periodMs,
                                std::function<void(uint32_t)> tick) {
  // AdvanceClock uses id 0 to mean that no timer is due, and a period of 0 would stay due at the
  // same moment and keep its loop from ending.
  if (id == 0 || periodMs == 0) return 0;
  // An id already in use is replaced, and its period starts afresh.
  m_timers[id] = Timer{periodMs, m_now + periodMs, std::move(tick)};
  return id;
}

void FakePlatform::KillTimer(uint32_t id) { m_timers.erase(id); }

WindowRef FakePlatform::FindWindowWithProperty(const std::string& name, long value) {
  for (const auto& [id, props] : otherWindows) {
    auto p = props.find(name);
    if (p != props.end() && p->second == value) return WindowRef{id};
  }
  return {};
}

HttpReply FakePlatform::HttpPost(const std::string& url, const std::string& body) {
  // Recorded first, so a request shows up even when there is no responder and the reply is a
  // failure.
  httpRequests.emplace_back(url, body);
  if (!httpResponder) return HttpReply{false, "no server", "fake", 0, {}};
  return httpResponder(url, body);
}

void FakePlatform::RunMainLoop() {
  m_quit = false;
  Pump();
}

void FakePlatform::Pump() {
  // The limit ends a run in which handlers keep queueing new work. Navigations go first, so a page
  // load started by one posted function completes before the next function runs.
  for (int guard = 0; guard < 100000 && !m_quit; ++guard) {
    if (!m_navigations.empty()) {
      FakeView* view = m_navigations.front();
      m_navigations.pop_front();
      // ForgetView leaves a null for a view that has gone.
      if (view) view->CompleteNavigation();
      continue;
    }
    if (!m_posted.empty()) {
      // Taken off the queue before it runs, since it may post more work or pump again itself.
      auto fn = std::move(m_posted.front());
      m_posted.pop_front();
      RunGuarded("posted", fn);
      continue;
    }
    return;
  }
}

void FakePlatform::AdvanceClock(uint64_t ms) {
  // A timer of 100 ms set at 0 and a step of 250 give ticks at 100 and 200; the clock then stops
  // at 250 with the next tick due at 300.
  const uint64_t end = m_now + ms;
  for (;;) {
    // The earliest timer due before the end; ticks in time order.
    uint32_t nextId = 0;
    uint64_t nextDue = UINT64_MAX;
    for (const auto& [id, t] : m_timers)
      if (t.due <= end && t.due < nextDue) {
        nextDue = t.due;
        nextId = id;
      }
    if (nextId == 0) break;
    // The clock moves before the tick, so a timer set by the callback counts from this moment.
    m_now = nextDue;
    Timer& t = m_timers[nextId];
    // The next due time is set and the callback copied before the call, because the tick may kill
    // or replace its own timer and leave t dangling.
    t.due += t.period;
    auto tick = t.tick;
    RunGuarded("timer", [&] { tick(nextId); });
    // Work queued by one tick is done before the next timer fires.
    Pump();
  }
  m_now = end;
}

// Each script added here serves one run, in the order given; one set by OnModal stays for every
// run that finds no queued script.
void FakePlatform::ExpectModal(const std::string& page, ModalScript script) {
  m_expected[Lower(page)].push_back(std::move(script));
}

void FakePlatform::OnModal(const std::string& page, ModalScript script) {
  m_persistent[Lower(page)] = std::move(script);
}

void FakePlatform::OnNativeDialog(int templateId, NativeScript script) {
  m_native[templateId] = std::move(script);
}

FakePlatform::ModalScript FakePlatform::TakeModalScript(const std::string& page) {
  auto q = m_expected.find(page);
  if (q != m_expected.end() && !q->second.empty()) {
    // Removed from the queue before it is run, so a dialog opened inside it on the same page gets
    // the next one.
    ModalScript s = std::move(q->second.front());
    q->second.pop_front();
    return s;
  }
  auto p = m_persistent.find(page);
  return p == m_persistent.end() ? ModalScript() : p->second;
}

void FakePlatform::DefinePage(const std::string& page, FakePage spec) {
  // Replaces the whole definition. Documents already loaded keep theirs, as they copied the
  // functions and built their elements when created.
  pages[Lower(page)] = std::move(spec);
}

std::vector<ScriptCall> FakePlatform::CallsOf(const std::string& function) const {
  std::vector<ScriptCall> out;
  // Searches the calls of all pages, where the document's method of the same name sees only its
  // own.
  for (const auto& c : scriptCalls)
    if (c.function == function) out.push_back(c);
  return out;
}

void FakePlatform::QueueNavigation(FakeView* view) { m_navigations.push_back(view); }

void FakePlatform::ForgetView(FakeView* view) {
  // Entries are set to null rather than removed; Pump takes them off and goes on.
  for (auto& v : m_navigations)
    if (v == view) v = nullptr;
}

}  // namespace platform::fake
