// The page library in real WebKitGTK: every page loaded from the dlopen'ed res/Resource.dll
// through a "res" scheme, its functions called as the client calls them (arguments passed as
// data, never pasted into script text), and the elements the client relies on checked
// afterwards. Each page is also filled with sample data and photographed at 1024x768 and
// 1920x1080 (screenshots/pages/ in the build folder) for people to look at.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PageContract.h"
#include "platform/gtk/PageLookStyle.h"

namespace {

using LookupFn = const unsigned char* (*)(const char* name, unsigned long* size);

// ---------- small owners ----------

struct GObjectUnref {
  // A unique_ptr doesn't run its deleter on null, so this needs no check of its own. The owner
  // gives up exactly one reference; whoever else holds the object keeps it alive.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  // A GError is not a GObject and has its own release function, hence a separate deleter.
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  // For memory that GLib allocates and hands to the caller, such as unescaped paths, JSON text and
  // Base64 text.
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// ---------- the library and the temporary folder ----------

struct Library {
  // Stays open until the process ends. ServeRes streams page bytes straight out of the library's
  // memory, so closing it while a view still loads would pull the data away.
  void* handle = nullptr;
  // Null until main has resolved the symbol. ServeRes calls it without a check, so no page may be
  // loaded before that.
  LookupFn lookup = nullptr;
  std::string path;  // absolute path of Resource.dll: the "host" part of every page address
};

// Filled once by main before the tests run. Inside the fixture's own members the name PageLib
// means the fixture class, so a test body can't call this function by its bare name; the free
// helpers do it instead.
Library& PageLib() {
  static Library library;
  return library;
}

// Pictures for the viewer test are written here, as the client writes res/papertemp.jpg.
std::string& TempRoot() {
  // Empty until main has made the folder. ServeRes tests for that, because an empty root would
  // turn the prefix into "/" and match every absolute path.
  static std::string root;
  return root;
}

std::string PageAddress(const std::string& page) { return "res://" + PageLib().path + "/" + page; }

// Goes by the text after the last dot, lowered as ASCII so that the locale has no say: "HELP.HTML"
// gives "html" and so text/html. A name without a dot, or with an ending not listed, becomes
// application/octet-stream.
const char* MimeType(const std::string& name) {
  const auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js") return "text/javascript";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

// The "res" scheme as the client serves it: "<library path>/<page>" from the library, any other
// path as a file (here only files below the test's own folder).
void ServeRes(WebKitURISchemeRequest* request, gpointer) {
  // Used only in the error text; the lookup works on the unescaped path below.
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Paths come percent-encoded, so "install dir" arrives as "install%20dir" and has to be decoded
  // before it can name a file. A malformed escape yields null, which becomes an empty path and
  // ends as not found. The query is not part of this path, so "papertemp.jpg?v=2" still finds
  // papertemp.jpg.
  GCharPtr rawPath(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
  const std::string path = rawPath ? rawPath.get() : "";
  const std::string prefix = PageLib().path + "/";
  // Searching backwards from position 0 can match only at the start, so this is a plain "starts
  // with" test. The slash at the end of the prefix keeps a sibling such as Resource.dll.bak out.
  if (path.rfind(prefix, 0) == 0) {
    const std::string name = path.substr(prefix.size());
    unsigned long size = 0;
    const unsigned char* data = PageLib().lookup(name.c_str(), &size);
    if (data) {
      // No copy and no release function: the stream reads the library's own bytes, which stay put
      // while the library is open.
      GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr));
      webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), MimeType(name));
      // Each request must be answered exactly once, so both successful branches return here and
      // below, and everything else falls through to the error at the end. A name the library lacks
      // is not tried as a file.
      return;
    }
  } else if (!TempRoot().empty() && path.rfind(TempRoot() + "/", 0) == 0) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
      // The file's buffer now belongs to the stream, which frees it with g_free when it goes.
      // Freeing it here as well would release it twice.
      GObjectPtr<GInputStream> stream(
          g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free));
      webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(length), MimeType(path));
      return;
    }
  }
  // Reached for an unknown page, a file that can't be read and a path outside both roots. Without
  // an answer the load would hang until the waiting test timed out; with it the view reports a
  // failed load, or the image gets its error event.
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// ---------- waiting on the main loop ----------

// Iterates the main loop until `done` holds or `timeoutMs` have passed.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  // The timer callback writes to this local through a pointer, so the timer must be gone before
  // the function returns. Calls may be nested, as when a condition evaluates script: the inner
  // loop runs the same main context, so the outer timer still fires.
  bool timedOut = false;
  const guint source = g_timeout_add(
      static_cast<guint>(timeoutMs),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // After firing, the timer is removed by this return value, which is why the code below
        // removes it by hand only when it has not fired.
        return G_SOURCE_REMOVE;
      },
      &timedOut);
  while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
  // Done only for a timer that is still pending; removing one that has already gone would make
  // GLib complain about an unknown source.
  if (!timedOut) g_source_remove(source);
  // Asked once more, so a condition that came true together with the timeout still counts as met.
  return done();
}

// For effects that have no condition to wait on, such as showing that a key changed nothing. The
// main loop keeps running meanwhile, which a plain sleep would stop, and with it the delivery of
// events to the page.
void Pause(int ms) {
  bool over = false;
  g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // The loop below ends only after this callback has run, so the timer is always gone before
        // its flag leaves the stack.
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

// ---------- one window with one web view ----------

// Injected before each page's own script: records script errors and the ids of clicked
// elements, as the client's click reporter sees them.
const char kProbeScript[] = R"js(
window.__errors = [];
window.addEventListener('error', function (e) { window.__errors.push(String(e.message)); });
window.__clicks = [];
document.addEventListener('click', function (e) {
  if (e.target && e.target.id) window.__clicks.push(e.target.id);
}, true);
)js";

struct JsResult {
  // Stays false until Finish has stored a value, so a result that nobody filled in counts as a
  // failure.
  bool ok = false;
  std::string json;   // the value as JSON ("undefined" when it has none)
  std::string error;  // the exception's text when !ok
};

// One undecorated window filled by one web view. WebKit's calls answer through callbacks; each
// method here starts one and runs the main loop until the answer is in, so tests read as
// straight-line code. Load a page first, then use Call, Eval and the helpers built on them. All of
// it belongs on the thread that runs GTK.
class PageView {
 public:
  // `look`: the seat's look, given to the view as the client gives it to each of its views.
  PageView(int width, int height, const platform::PageLook& look = {})
      : m_width(width), m_height(height), m_zoom(look.zoom) {
    // The content manager is made and filled before the view, since the view takes it at
    // construction and the style sheets and probe must be in place for the first load.
    m_content.reset(webkit_user_content_manager_new());
    platform::gtk::AddPageLookSheets(m_content.get(), look);
    // Injected at document start, ahead of the page's own script, so errors thrown while that
    // script loads are recorded too. Each load runs it afresh, which empties both lists; a test
    // that needs only later clicks resets __clicks itself.
    WebKitUserScript* probe = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), probe);
    webkit_user_script_unref(probe);
    // The context and the content manager can be set only while the view is being constructed,
    // hence g_object_new with properties. The context carries the "res" scheme, without which no
    // page address would resolve.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(), "user-content-manager",
                                          m_content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    platform::gtk::ApplyPageZoom(m_view, look);

    // Without decorations, and with the view as the only child, the page gets the window's whole
    // area. Load and Snapshot both rely on that when they compare sizes.
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    // WebKit reports "finished" after a failed load as well, following load-failed. Load can
    // therefore wait for this one flag and look at the error text afterwards.
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<PageView*>(self)->m_loaded = true;
                     }),
                     this);
    g_signal_connect(m_view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
                       auto* view = static_cast<PageView*>(self);
                       view->m_loadError = std::string(uri) + ": " + error->message;
                       // FALSE lets WebKit carry on with its own handling; the text saved above is
                       // what makes Load fail.
                       return FALSE;
                     }),
                     this);
    // No context menu, as the client's host settings have it.
    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[]() { return TRUE; }), nullptr);
    // The window must be shown before a page is loaded: the view gets its real size only then, and
    // Load waits for that size.
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
  }

  // Destroying the window takes the view inside it along. It happens while the members still
  // exist, so a late signal finds a valid object.
  ~PageView() { gtk_widget_destroy(m_window); }
  // The signal handlers hold a pointer to this object, so it must neither be copied nor move;
  // Views keeps it behind a unique_ptr.
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  GtkWidget* Window() const { return m_window; }
  WebKitWebView* View() const { return m_view; }

  // Loads the page and waits until it has finished and the view has its full size.
  ::testing::AssertionResult Load(const std::string& page) {
    // Both must be reset before the load starts. A flag left over from the previous page would end
    // the wait at once, and the test would go on to examine the old page.
    m_loaded = false;
    m_loadError.clear();
    webkit_web_view_load_uri(m_view, PageAddress(page).c_str());
    if (!RunUntil([&] { return m_loaded; })) return ::testing::AssertionFailure() << "no load of " << page;
    if (!m_loadError.empty()) return ::testing::AssertionFailure() << m_loadError;
    // An enlarged page has a viewport smaller by the zoom, in its own pixels.
    const std::string size =
        "Math.abs(window.innerWidth - " + std::to_string(m_width / m_zoom) + ") <= 1" +
        " && Math.abs(window.innerHeight - " + std::to_string(m_height / m_zoom) + ") <= 1";
    // A finished load can precede the window's final layout, so the viewport is polled as well. At
    // zoom 1.5 a window 1024 wide must report 1024 / 1.5 = 682.67 page pixels, which a whole
    // number meets only within the tolerance of 1.
    if (!WaitFor(size)) return ::testing::AssertionFailure() << page << " never got the size " << size;
    return ::testing::AssertionSuccess();
  }

  // Runs script text and waits for its value. The text must come from the test itself; data from
  // outside goes through Call, which keeps it out of the script.
  JsResult Eval(const std::string& script) {
    JsResult result;
    bool done = false;
    // A C callback can't capture, so the addresses of the locals travel in this struct. It lives
    // on this frame, which stays in place while the loop below waits for the callback.
    struct Pending {
      JsResult* result;
      bool* done;
    } pending{&result, &done};
    webkit_web_view_evaluate_javascript(
        m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          Finish(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr), p->result);
          *p->done = true;
        },
        &pending);
    RunUntil([&] { return done; });
    return result;
  }

  // Calls a page function the way the client does: by name, with text arguments (and the
  // exam view's trailing false when `flag` is set).
  JsResult Call(const std::string& function, const std::string& text1 = "", const std::string& text2 = "",
                bool examView = true) {
    // Each entry becomes a variable of the function body: fn, a, b and three. Quotes, tags or line
    // breaks in a text thus reach the page function unchanged and are not read as script.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "fn", "s", function.c_str());
    g_variant_dict_insert(&args, "a", "s", text1.c_str());
    g_variant_dict_insert(&args, "b", "s", text2.c_str());
    // Chooses between the two call forms: "1" makes the body call fn(a, b, false), an empty text
    // makes it call fn(a, b).
    g_variant_dict_insert(&args, "three", "s", examView ? "1" : "");
    // A missing function is turned into an exception with its name, so the test reports which one
    // it was. An undefined result becomes null, so a function that returns nothing still counts as
    // a success.
    const char body[] =
        "if (typeof window[fn] !== 'function') throw new Error('no function ' + fn);"
        "var r = three === '1' ? window[fn](a, b, false) : window[fn](a, b);"
        "return r === undefined ? null : r;";
    JsResult result;
    bool done = false;
    struct Pending {
      JsResult* result;
      bool* done;
    } pending{&result, &done};
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          // On failure the value is null and the error is set. Its message is copied before it is
          // freed, and Finish then leaves ok false because it has no value to read.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (error) {
            p->result->error = error->message;
            g_error_free(error);
          }
          Finish(value, p->result);
          *p->done = true;
        },
        &pending);
    RunUntil([&] { return done; });
    return result;
  }

  // Folds success and failure into one string. A failed script gives "<error: ...>", which equals
  // no expected JSON, so a plain comparison fails and prints the reason.
  std::string Json(const std::string& script) {
    const JsResult result = Eval(script);
    return result.ok ? result.json : "<error: " + result.error + ">";
  }

  // The script is put in parentheses, so it must be a single expression, not statements. The
  // double negation turns an object or a number into a boolean. A script that throws counts as
  // false, which matters when the result is used with EXPECT_FALSE.
  bool True(const std::string& script) { return Json("!!(" + script + ")") == "true"; }

  // Polls by evaluating the script again and again; each evaluation runs the main loop, so the
  // page goes on working between two looks.
  bool WaitFor(const std::string& script, int timeoutMs = 10000) {
    return RunUntil([&] { return True(script); }, timeoutMs);
  }

  ::testing::AssertionResult Snapshot(const std::string& file) {
    // Takes the visible area as an image, writes it as PNG and checks its size. The surface
    // returned by WebKit belongs to the caller.
    cairo_surface_t* surface = nullptr;
    bool done = false;
    std::string error;
    struct Pending {
      cairo_surface_t** surface;
      std::string* error;
      bool* done;
    } pending{&surface, &error, &done};
    webkit_web_view_get_snapshot(
        m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* err = nullptr;
          *p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &err);
          if (err) {
            *p->error = err->message;
            g_error_free(err);
          }
          *p->done = true;
        },
        &pending);
    RunUntil([&] { return done; });
    if (!surface) return ::testing::AssertionFailure() << "no snapshot: " << error;
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    // Size and write status are read before the surface is destroyed, and it is destroyed before
    // the checks, so no failure path leaks it.
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return ::testing::AssertionFailure() << "cannot write " << file;
    // Compared with the window's size, not the viewport's: an enlarged page is still photographed
    // at the full 1024x768.
    if (width != m_width || height != m_height) {
      return ::testing::AssertionFailure() << file << " is " << width << "x" << height;
    }
    return ::testing::AssertionSuccess();
  }

  // One context for all views, so the scheme is registered once. It is made on first use, by the
  // first view's constructor, and kept for the whole run.
  static WebKitWebContext* Context() {
    static WebKitWebContext* context = [] {
      WebKitWebContext* ctx = webkit_web_context_new();
      webkit_web_context_register_uri_scheme(ctx, "res", ServeRes, nullptr, nullptr);
      // The document viewer model turns caching off, which suits pages and pictures that come from
      // memory or from a local file.
      webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
      return ctx;
    }();
    return context;
  }

 private:
  // Takes over the reference to the value and releases it at the end. Null means that the call
  // failed; the result is then left as it was, with ok false.
  static void Finish(JSCValue* value, JsResult* result) {
    if (!value) return;
    JSCContext* context = jsc_value_get_context(value);
    if (JSCException* exception = jsc_context_get_exception(context)) {
      result->error = jsc_exception_get_message(exception);
      // Cleared so that it is not found again and blamed on the next script that runs in the same
      // context.
      jsc_context_clear_exception(context);
    } else if (jsc_value_is_undefined(value)) {
      // Undefined is no JSON value, so it gets a word of its own. A defined value without a JSON
      // form ends with the same word through the null check below.
      result->ok = true;
      result->json = "undefined";
    } else {
      GCharPtr json(jsc_value_to_json(value, 0));
      result->ok = true;
      result->json = json ? json.get() : "undefined";
    }
    g_object_unref(value);
  }

  int m_width;
  int m_height;
  // Taken from the look. Load divides by it, so it must not be zero.
  double m_zoom = 1.0;
  GObjectPtr<WebKitUserContentManager> m_content;
  // Not owned: the window holds the view, and destroying the window ends it.
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_window = nullptr;
  bool m_loaded = false;
  // Empty means that no failure was reported since the last Load began.
  std::string m_loadError;
};

// One view per size for the whole run: starting WebKit's processes is the slow part.
std::map<std::pair<int, int>, std::unique_ptr<PageView>>& Views() {
  // Keyed by width and height. main empties the map before it returns, so the windows close while
  // GTK is still in use and not during the destruction of statics.
  static std::map<std::pair<int, int>, std::unique_ptr<PageView>> views;
  return views;
}

PageView& ViewOfSize(int width, int height) {
  // Indexing creates an empty slot for a new size, which the next line fills; later calls get the
  // same view. Focus and the last page carry over from test to test, so each test loads its page
  // and grabs the focus if it needs it.
  auto& slot = Views()[{width, height}];
  if (!slot) slot = std::make_unique<PageView>(width, height);
  return *slot;
}

PageView& Exam() { return ViewOfSize(1024, 768); }

std::string Quote(const std::string& text) {
  // Makes a script string literal. Only ASCII text fits: g_strescape writes other bytes as octal
  // escapes, which script would read as single characters and not as UTF-8.
  GCharPtr escaped(g_strescape(text.c_str(), nullptr));
  return "\"" + std::string(escaped.get()) + "\"";
}

// ---------- sample data, as the client sends it ----------

const char kSummaryLine[] =
    "&nbsp;姓名：\t张晓明&nbsp;性别:\t男&nbsp;证件编号:440106199001011234&nbsp;准考证号:2024051800123"
    "&nbsp;报考专业:临床医学&nbsp;报考科目:内科学";

// One page function call to come. Both texts are passed even when empty; whether a third argument
// follows is decided by Run.
struct ScriptCall {
  const char* function;
  std::string text1;
  std::string text2;
};

// Each line is a label, a colon and a value. Full-width and ASCII colons are mixed on purpose of
// the sample, so that the page meets both.
const std::vector<std::string> kInfoLines = {
    "姓名：张晓明",         "性别:男",           "证件类型:身份证", "证件编号:440106199001011234",
    "准考证号:2024051800123", "报考专业:临床医学", "报考科目:内科学", "报考级别:中级",
    "所在试室:第三试室",     "考室场次:上午第一场", "工作单位:广州市第一人民医院"};

std::vector<ScriptCall> Progress(int current) {
  // The figures agree with each other. With 87 of 120 minutes left, 33 are used, and 33 * 100 /
  // 120 is 27 in whole numbers. For the answered bar, current 12 of 60 gives 20 and 31 gives 51,
  // the fraction dropped.
  return {{"SetAllTime", "考试时间：120分钟", ""},  {"SetLeaveTime", "剩余时间：87分钟", ""},
          {"SetAllCount", "试题总数：60", ""},      {"SetCurCount", "当前试题：" + std::to_string(current), ""},
          {"setLeftProcess", "27", ""},            {"setRightProcess", std::to_string(current * 100 / 60), ""}};
}

std::vector<ScriptCall> Options(const char* function, const char* prefix, const std::vector<std::string>& texts) {
  std::vector<ScriptCall> calls;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The letter follows the position, so the first text becomes "A." plus the text with id
    // prefix0, the second "B." with prefix1. This holds for up to 26 options.
    std::string line(1, static_cast<char>('A' + i));
    calls.push_back({function, line + "." + texts[i], prefix + std::to_string(i)});
  }
  return calls;
}

void Append(std::vector<ScriptCall>& to, const std::vector<ScriptCall>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The calls that fill each page for its screenshot, in the client's order.
std::vector<ScriptCall> SampleFill(const std::string& page) {
  std::vector<ScriptCall> calls;
  // These six pages have no SetMyName in the contract, and calling it there would fail. A new page
  // without that function has to be added here. Names are compared in the contract's exact
  // spelling.
  const bool viewPage = page != "login.html" && page != "site.html" && page != "person_notes.html" &&
                        page != "detail.html" && page != "LOGIN1.HTML" && page != "TISHI_COMMENT.HTML";
  if (viewPage) calls.push_back({"SetMyName", kSummaryLine, ""});
  // Pages not named in this chain, such as wait.html and the plain message dialogs, get the
  // summary line and nothing else.
  if (page == "person_notes.html" || page == "detail.html") {
    for (const std::string& line : kInfoLines) calls.push_back({"AddInfoMsg", line, ""});
  } else if (page == "choose_danxuan.html") {
    calls.push_back({"SetProblem",
                     "<span style=\"color:#0054e3;\">第?题</span>&nbsp;男，45岁。反复上腹痛3年，多于餐后1小时出现，"
                     "持续1～2小时后缓解。最可能的诊断是",
                     ""});
    Append(calls, Options("DoClickradio", "radio", {"胃溃疡", "十二指肠溃疡", "慢性胃炎", "胃癌", "功能性消化不良"}));
    // Must follow the options: it ticks an input by its id, and radio0 exists only once
    // DoClickradio has made it.
    calls.push_back({"setCheckBoxValue", "radio0", "1"});
    Append(calls, Progress(12));
  } else if (page == "choose_duoxuan.html") {
    calls.push_back({"SetProblem", "下列属于<b>原发性高血压</b>靶器官损害的有", ""});
    Append(calls, Options("DoClickcheckbox", "checkbox",
                          {"左心室肥厚", "颈动脉内膜中层增厚", "血肌酐轻度升高", "视网膜动脉狭窄", "下肢静脉曲张"}));
    calls.push_back({"setCheckBoxValue", "checkbox0", "1"});
    calls.push_back({"setCheckBoxValue", "checkbox2", "1"});
    Append(calls, Progress(31));
  } else if (page == "gongyong_duoxuan.html") {
    calls.push_back({"SetProblem",
                     "女，62岁。突发胸骨后压榨性疼痛2小时，伴大汗、恶心。心电图示 V1～V4 导联 ST 段弓背向上抬高。", ""});
    calls.push_back({"SetAsk", "此时最有价值的实验室检查是", ""});
    Append(calls, Options("DoClickradio", "radio", {"血常规", "心肌肌钙蛋白", "血脂", "肝功能", "D-二聚体"}));
    calls.push_back({"setCheckBoxValue", "radio1", "1"});
    Append(calls, Progress(47));
  } else if (page == "choose_question.html") {
    const char* problems[] = {"案例一：糖尿病患者的综合管理", "案例二：慢性阻塞性肺疾病急性加重",
                              "案例三：急性胰腺炎的诊断与治疗", "案例四：缺铁性贫血"};
    // The ids follow the contract's pattern "Selectbox%d", counted from 0 like the options.
    for (int i = 0; i < 4; ++i) calls.push_back({"AddQuestion", problems[i], "Selectbox" + std::to_string(i)});
  } else if (page == "finish.html") {
    calls.push_back({"SetAllTime", "标准时间： 120\t 分钟", ""});
    calls.push_back({"SetAddTime", "考试延时：   0\t 分钟", ""});
    calls.push_back({"SetUseTime", "已用时间：  96\t 分钟", ""});
    calls.push_back({"SetLeaveTime", "剩余时间：  24\t 分钟", ""});
    calls.push_back({"SetDoCount", "已答题数：  55\t   题", ""});
    calls.push_back({"SetLeaveCount", "未答题数：   5\t   题", ""});
  } else if (page == "result.html") {
    // What one result table needs. sel and rightLetters are sets of option letters written as
    // text, such as "AD", searched letter by letter below.
    struct Review {
      const char* qid;
      const char* stem;
      const char* question;
      bool right;
      std::vector<std::string> options;
      std::string sel, rightLetters;
    };
    // A stem of one space means that the question has no shared stem. An empty sel, as in the
    // third entry, stands for a question left unanswered.
    const std::vector<Review> reviews = {
        {"Q1001", " ", "男，45岁。反复上腹痛3年，多于餐后1小时出现。最可能的诊断是", true,
         {"胃溃疡", "十二指肠溃疡", "慢性胃炎", "胃癌"}, "A", "A"},
        {"Q1002", " ", "下列属于原发性高血压靶器官损害的有", false,
         {"左心室肥厚", "颈动脉内膜中层增厚", "血肌酐轻度升高", "下肢静脉曲张"}, "AD", "ABC"},
        {"noQuestionID", "女，62岁。突发胸骨后压榨性疼痛2小时，伴大汗。", "此时最有价值的实验室检查是", false,
         {"血常规", "心肌肌钙蛋白", "血脂", "肝功能"}, "", "B"}};
    int number = 1;
    for (const Review& review : reviews) {
      // Starts a new table. The set_ calls that follow name no question, so only their order ties
      // them to this table; moving one in front of makeTable would put it in the previous one.
      calls.push_back({"makeTable", review.qid, ""});
      calls.push_back({"set_titleProblem", "第" + std::to_string(number++) + "题", ""});
      calls.push_back({"set_tiGan", review.stem, ""});
      calls.push_back({"set_tiWen", review.question, ""});
      calls.push_back(review.right ? ScriptCall{"set_YouRightTD", "正确", ""} : ScriptCall{"set_YouErrorTD", "错误", ""});
      for (size_t i = 0; i < review.options.size(); ++i) {
        const char letter = static_cast<char>('A' + i);
        calls.push_back({"set_canSelOption", std::string(1, letter) + "." + review.options[i], ""});
        // With sel "AD" and rightLetters "ABC", option A gets both calls, B and C only
        // set_rightOption, and D only set_selOption. Each call comes right after its option,
        // because it marks the option added last.
        if (review.sel.find(letter) != std::string::npos) calls.push_back({"set_selOption", std::string(1, letter) + " ", ""});
        if (review.rightLetters.find(letter) != std::string::npos) {
          calls.push_back({"set_rightOption", std::string(1, letter) + " ", ""});
        }
      }
      // One blank call of each kind closes the question. It adds no letter: the result test below
      // expects the answer cells to hold just "A" or "B" after the same sequence.
      calls.push_back({"set_selOption", " ", ""});
      calls.push_back({"set_rightOption", " ", ""});
    }
  } else if (page == "LOGIN1.HTML") {
    calls.push_back({"SetVersion", "Ver:1.0.0.1", ""});
    calls.push_back({"AddPaper", "临床医学（中级）模拟试卷一", "radio0"});
    calls.push_back({"AddPaper", "护理学（初级）模拟试卷二", "radio1"});
    calls.push_back({"AddPaper", "药学（中级）模拟试卷三", "radio2"});
  } else if (page == "TISHI_COMMENT.HTML") {
    calls.push_back({"AddComment", "用户名：lixiaohong 评论日期：2024-05-18 10:21", "这道题考的是消化性溃疡疼痛的节律性，餐后痛多见于胃溃疡。"});
    calls.push_back({"AddComment", "用户名：wangwei 评论日期：2024-05-17 21:03", "记住：胃溃疡——进食-疼痛-缓解；十二指肠溃疡——疼痛-进食-缓解。"});
    calls.push_back({"AddComment", "用户名：<b>zhao</b> 评论日期：2024-05-16 08:45", "<i>标签</i>原样显示，不会变成格式。"});
    // Current page first, then the number of pages, both as text.
    calls.push_back({"SetPage", "1", "3"});
  }
  return calls;
}

// ---------- the tests ----------

class PageLib : public ::testing::Test {
 protected:
  // An ASSERT in a helper ends only the helper. The test body goes on after a failed load, and its
  // later checks then report against whatever the view shows.
  void LoadOrFail(PageView& view, const std::string& page) { ASSERT_TRUE(view.Load(page)); }
  // Makes the calls in order and stops at the first that fails, since later ones often build on
  // earlier ones. Pass examView false for dialog pages, which are called with two arguments.
  void Run(PageView& view, const std::vector<ScriptCall>& calls, bool examView = true) {
    for (const ScriptCall& call : calls) {
      const JsResult result = view.Call(call.function, call.text1, call.text2, examView);
      ASSERT_TRUE(result.ok) << call.function << "(" << call.text1 << "): " << result.error;
    }
  }
  // Returns the recorded script errors as JSON, not a yes or no: "[]" means none since the last
  // load. Comparing the text puts the messages themselves into the test output.
  static std::string NoErrors(PageView& view) { return view.Json("window.__errors"); }
};

TEST_F(PageLib, EveryPageLoadsStyledWithItsFunctionsAndElements) {
  PageView& view = Exam();
  for (const pagelib::PageContract& contract : pagelib::Contracts()) {
    SCOPED_TRACE(contract.page);
    LoadOrFail(view, contract.page);
    // The font is named in the style sheet, so finding it shows that the sheet was served and
    // applied, not merely that the HTML arrived.
    EXPECT_TRUE(view.True("getComputedStyle(document.body).fontFamily.indexOf('Noto Sans CJK SC') >= 0"))
        << "style sheet not applied";
    for (const char* function : contract.functions) {
      EXPECT_EQ(view.Json(std::string("typeof window.") + function), "\"function\"") << function;
    }
    for (const char* id : contract.ids) {
      // Counts elements that carry the name as id or as name attribute. One that has both is
      // counted once, so exactly 1 also rules out a second element the client could pick up by
      // mistake.
      EXPECT_EQ(view.Json("document.querySelectorAll('[id=\"" + std::string(id) + "\"], [name=\"" + id + "\"]').length"),
                "1")
          << id;
    }
    EXPECT_EQ(NoErrors(view), "[]");
  }
}

// The client sends an absent text as an empty one, and dialogs pass two arguments where the
// view passes three: every function takes whatever comes without failing.
TEST_F(PageLib, EveryFunctionTakesEmptyTextsInBothCallForms) {
  PageView& view = Exam();
  for (const pagelib::PageContract& contract : pagelib::Contracts()) {
    SCOPED_TRACE(contract.page);
    LoadOrFail(view, contract.page);
    for (const char* function : contract.functions) {
      for (bool examView : {true, false}) {
        // Both forms run one after the other on the same loaded page, so each function also has to
        // stand being repeated.
        const JsResult result = view.Call(function, "", "", examView);
        EXPECT_TRUE(result.ok) << function << ": " << result.error;
      }
    }
    for (const char* id : contract.ids) {
      // Checked after the calls: a function given an empty id must not have produced a second
      // element with an id the client binds.
      EXPECT_EQ(view.Json("document.querySelectorAll('[id=\"" + std::string(id) + "\"]').length"), "1") << id;
    }
    EXPECT_EQ(NoErrors(view), "[]");
  }
}

TEST_F(PageLib, PageNamesAreFoundInAnyCase) {
  PageView& view = Exam();
  // Each spelling differs in case from the library's contract, so these loads succeed only if the
  // lookup folds case on both sides.
  for (const char* page : {"LOGIN.HTML", "Choose_DanXuan.html", "login1.html", "tishi_comment.html", "help.html"}) {
    SCOPED_TRACE(page);
    LoadOrFail(view, page);
    EXPECT_TRUE(view.True("document.getElementById('ButtonOK')"));
  }
}

TEST_F(PageLib, QuestionPagesMakeOptionInputsTheClientReads) {
  PageView& view = Exam();
  for (const char* page : {"choose_danxuan.html", "choose_duoxuan.html", "gongyong_duoxuan.html"}) {
    SCOPED_TRACE(page);
    LoadOrFail(view, page);
    Run(view, {{"SetProblem", "<span style=\"color:#0054e3;\">第?题</span>&nbsp;<b>心脏</b>的正常起搏点是", ""}});
    Run(view, Options("DoClickradio", "radio", {"窦房结", "房室结", "希氏束", "浦肯野纤维"}));
    EXPECT_TRUE(view.True("document.querySelector('#problem b').textContent === '心脏'")) << "problem text is HTML";
    EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#options input')).map(i => i.id + ':' + i.type)"),
              "[\"radio0:radio\",\"radio1:radio\",\"radio2:radio\",\"radio3:radio\"]");
    // One group: a shared name, which is no element's id.
    EXPECT_EQ(view.Json("new Set(Array.from(document.querySelectorAll('#options input')).map(i => i.name)).size"), "1");
    // The group's name must not be the id of an element, or a lookup by that name could reach the
    // wrong one.
    EXPECT_TRUE(view.True("(n => n && !document.getElementById(n))(document.getElementById('radio0').name)"));
    EXPECT_TRUE(view.True("document.getElementById('options').textContent.indexOf('窦房结') >= 0"));
    EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#options .letter')).map(e => e.textContent).join('')"),
              "\"ABCD\"");
    // The same id again replaces its row; an id the page already uses for something else is refused.
    Run(view, {{"DoClickradio", "D.浦肯野纤维", "radio3"}, {"DoClickradio", "E.错误", "ButtonOK"}});
    // Still four rows: the second radio3 took the place of the first, and the row asking for the
    // id ButtonOK was not added.
    EXPECT_EQ(view.Json("document.querySelectorAll('#options input').length"), "4");
    EXPECT_EQ(view.Json("document.querySelectorAll('[id=ButtonOK]').length"), "1");

    // "1" ticks and "0" clears. Ticking radio2 next must clear radio1, because both are in one
    // group, while the checkboxes further down keep each other's state.
    Run(view, {{"setCheckBoxValue", "radio1", "1"}});
    EXPECT_TRUE(view.True("document.getElementById('radio1').checked"));
    EXPECT_TRUE(view.True("document.querySelector('label[for=radio1]').classList.contains('is-checked')"));
    Run(view, {{"setCheckBoxValue", "radio2", "1"}});
    EXPECT_EQ(view.Json("[0,1,2,3].map(i => document.getElementById('radio' + i).checked)"),
              "[false,false,true,false]");
    Run(view, {{"setCheckBoxValue", "radio2", "0"}});
    EXPECT_FALSE(view.True("document.getElementById('radio2').checked"));
    // The whole row is the click target.
    view.Eval("document.querySelector('label[for=radio3] .option-text').click()");
    EXPECT_TRUE(view.True("document.getElementById('radio3').checked"));
    EXPECT_TRUE(view.True("document.querySelector('label[for=radio3]').classList.contains('is-checked')"));

    // A fresh load drops the radio rows. Every one of the three pages has to make both kinds of
    // option, whatever its name suggests.
    LoadOrFail(view, page);
    Run(view, Options("DoClickcheckbox", "checkbox", {"左心室肥厚", "颈动脉内膜增厚", "血肌酐升高"}));
    EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#options input')).map(i => i.type)"),
              "[\"checkbox\",\"checkbox\",\"checkbox\"]");
    Run(view, {{"setCheckBoxValue", "checkbox0", "1"}, {"setCheckBoxValue", "checkbox2", "1"}});
    EXPECT_EQ(view.Json("[0,1,2].map(i => document.getElementById('checkbox' + i).checked)"), "[true,false,true]");
    Run(view, {{"setCheckBoxValue", "checkbox0", "0"}});
    EXPECT_EQ(view.Json("[0,1,2].map(i => document.getElementById('checkbox' + i).checked)"), "[false,false,true]");
    EXPECT_EQ(NoErrors(view), "[]");
  }
}

// Real key presses, as the candidate types them into the login dialog's page.
void SendKey(PageView& view, guint keyval) {
  // Builds the events and hands them to GTK, so they take the route of a real key through the
  // view. The page reacts in another process and later: follow a call with WaitFor, or with Pause
  // when nothing is expected to change.
  GdkDisplay* display = gtk_widget_get_display(view.Window());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Finds the physical key that produces this symbol in the current layout. If the layout has
  // none, count is 0 and the event carries key code 0.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // Freeing the event drops a reference to its window, so it needs one of its own; without the
    // extra reference the real window would lose one with each key.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view.Window())));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    // GTK 3 expects input events to name their device, here the seat's keyboard.
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The client turns Left and Right into question moves and A to J into choices; a focused
// option must not change its answer on those keys as well.
TEST_F(PageLib, OptionInputsIgnoreTheKeysTheClientOwns) {
  PageView& view = Exam();
  // Two focuses are needed: GTK's on the web view, so that key events reach the page, and the
  // page's own on the option, set by script below.
  gtk_widget_grab_focus(GTK_WIDGET(view.View()));
  LoadOrFail(view, "choose_danxuan.html");
  Run(view, Options("DoClickradio", "radio", {"甲", "乙", "丙"}));
  Run(view, {{"setCheckBoxValue", "radio1", "1"}});
  view.Eval("document.getElementById('radio1').focus()");
  ASSERT_TRUE(view.WaitFor("document.activeElement.id === 'radio1'", 3000));
  for (guint key : {GDK_KEY_Right, GDK_KEY_Down, GDK_KEY_Left, GDK_KEY_space}) SendKey(view, key);
  // No condition can show that nothing happened, so the page simply gets time to react before its
  // state is read.
  Pause(150);
  // Radio1 was ticked beforehand. An arrow acting on the group would have moved the tick to a
  // neighbour.
  EXPECT_EQ(view.Json("[0,1,2].map(i => document.getElementById('radio' + i).checked)"), "[false,true,false]");

  LoadOrFail(view, "choose_duoxuan.html");
  Run(view, Options("DoClickcheckbox", "checkbox", {"甲", "乙"}));
  view.Eval("document.getElementById('checkbox0').focus()");
  ASSERT_TRUE(view.WaitFor("document.activeElement.id === 'checkbox0'", 3000));
  for (guint key : {GDK_KEY_space, GDK_KEY_Return, GDK_KEY_Right}) SendKey(view, key);
  Pause(150);
  // Space normally toggles a focused checkbox, so an unticked box shows that the page held the key
  // back.
  EXPECT_EQ(view.Json("[0,1].map(i => document.getElementById('checkbox' + i).checked)"), "[false,false]");
}

TEST_F(PageLib, QuestionPagesShowTheClockAndBothProgressFigures) {
  PageView& view = Exam();
  LoadOrFail(view, "choose_danxuan.html");
  Run(view, Progress(12));
  // Overrides the 27 and 20 that Progress(12) has just sent, so the checks below also show that a
  // second call replaces the first figure.
  Run(view, {{"setLeftProcess", "40", ""}, {"setRightProcess", "33", ""}});
  EXPECT_TRUE(view.True("document.getElementById('fig-leavetime').textContent.indexOf('87') >= 0"));
  EXPECT_TRUE(view.True("document.getElementById('fig-curcount').textContent.indexOf('12') >= 0"));
  EXPECT_EQ(view.Json("document.querySelector('#meter-time .meter-fill').style.width"), "\"40%\"");
  EXPECT_EQ(view.Json("document.querySelector('#meter-time .meter-value').textContent"), "\"40%\"");
  EXPECT_EQ(view.Json("document.querySelector('#meter-answered .meter-fill').style.width"), "\"33%\"");
  EXPECT_EQ(view.Json("document.querySelector('#meter-answered .meter-value').textContent"), "\"33%\"");
  // Out-of-range figures are kept inside the bar.
  Run(view, {{"setRightProcess", "250", ""}});
  // 250 must give a full bar, not one that runs out of its frame.
  EXPECT_EQ(view.Json("document.querySelector('#meter-answered .meter-fill').style.width"), "\"100%\"");

  // The client shows and hides the navigation buttons through their display style.
  view.Eval("document.getElementById('tuxiang').style.display = 'none'");
  // A hidden element has no box, so its width is 0. After "inline" the button must have a real
  // width again.
  EXPECT_TRUE(view.True("document.getElementById('tuxiang').getBoundingClientRect().width === 0"));
  view.Eval("document.getElementById('tuxiang').style.display = 'inline'");
  EXPECT_TRUE(view.True("document.getElementById('tuxiang').getBoundingClientRect().width > 40"));
  // A click on a button lands on the button itself, so its id reaches the client.
  view.Eval("window.__clicks = []; document.getElementById('xiayiwen').click()");
  EXPECT_EQ(view.Json("window.__clicks"), "[\"xiayiwen\"]");
}

TEST_F(PageLib, ChoosePageMakesABoxPerProblem) {
  PageView& view = Exam();
  LoadOrFail(view, "choose_question.html");
  Run(view, {{"AddQuestion", "案例一：<b>糖尿病</b>", "Selectbox0"}, {"AddQuestion", "案例二", "Selectbox1"}});
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#choose-list input')).map(i => i.id + ':' + i.type)"),
            "[\"Selectbox0:checkbox\",\"Selectbox1:checkbox\"]");
  // Clicks the label, not the input: the label's "for" has to name the right box.
  view.Eval("document.querySelector('label[for=Selectbox1]').click()");
  EXPECT_EQ(view.Json("[0,1].map(i => document.getElementById('Selectbox' + i).checked)"), "[false,true]");
  EXPECT_TRUE(view.True("document.querySelector('#choose-list b')"));
}

TEST_F(PageLib, ResultTablesGiveTheirCommentaryButtonsTheQuestionId) {
  PageView& view = Exam();
  LoadOrFail(view, "result.html");
  // The first question has A both chosen and right. The second has A chosen and B right, so the
  // two markings can be told apart in the checks below.
  Run(view, {{"makeTable", "q1", ""},
             {"set_titleProblem", "第1题", ""},
             {"set_tiGan", " ", ""},
             {"set_tiWen", "心脏的<b>正常起搏点</b>是", ""},
             {"set_YouRightTD", "正确", ""},
             {"set_canSelOption", "A.窦房结", ""},
             {"set_selOption", "A ", ""},
             {"set_rightOption", "A ", ""},
             {"set_canSelOption", "B.房室结", ""},
             {"set_selOption", " ", ""},
             {"set_rightOption", " ", ""},
             {"makeTable", "noQuestionID", ""},
             {"set_titleProblem", "第2题", ""},
             {"set_tiGan", "共用题干", ""},
             {"set_tiWen", "问题", ""},
             {"set_YouErrorTD", "错误", ""},
             {"set_canSelOption", "A.甲", ""},
             {"set_selOption", "A ", ""},
             {"set_canSelOption", "B.乙", ""},
             {"set_rightOption", "B ", ""},
             {"set_selOption", " ", ""},
             {"set_rightOption", " ", ""}});
  for (const char* id : {"sendCommentary", "viewCommentary"}) {
    SCOPED_TRACE(id);
    // Both tables use the same element ids, so the question is told by the button's name
    // attribute: q1 for the first table, noQuestionID for the second.
    EXPECT_EQ(view.Json(std::string("Array.from(document.querySelectorAll('[id=") + id +
                        "]')).map(e => e.tagName + ':' + e.type + ':' + e.name)"),
              "[\"INPUT:button:q1\",\"INPUT:button:noQuestionID\"]");
  }
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('.review-title')).map(e => e.textContent)"),
            "[\"第1题\",\"第2题\"]");
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('.verdict')).map(e => e.textContent)"),
            "[\"正确\",\"错误\"]");
  // The first table got a blank stem and hides that row; the second got a text and shows it.
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('.stem-row')).map(e => e.hidden)"), "[true,false]");
  // Two cells per table, chosen before right: A and A, then A and B, with the spaces of "A " gone.
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('.answer-letters')).map(e => e.textContent)"),
            "[\"A\",\"A\",\"A\",\"B\"]");
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('.review')[1].querySelectorAll('li')).map(e => e.className)"),
            "[\"chosen\",\"right\"]");
  EXPECT_TRUE(view.True("document.querySelector('.question-cell b').textContent === '正常起搏点'"));
  EXPECT_EQ(view.Json("document.getElementById('count-all').textContent"), "\"2\"");
  EXPECT_EQ(NoErrors(view), "[]");
}

// Text from servers, other candidates and files is shown literally and never runs.
TEST_F(PageLib, OutsideTextIsShownAsTextNeverMarkup) {
  // An image that cannot load and would set window.pwned from its error handler. The variable
  // exists afterwards only if the text was turned into an element.
  const std::string attack = "<img src=x onerror=window.pwned=1>";
  struct Case {
    const char* page;
    const char* function;
    std::string text1, text2;
    const char* container;
  };
  // container names the element that receives the text, so the checks look there and not at the
  // page's own images and scripts.
  const std::vector<Case> cases = {
      {"TISHI_COMMENT.HTML", "AddComment", "用户名：" + attack + " 评论日期：2024-05-18", attack + "好题",
       "#comment-list"},
      {"TISHI_COMMENT.HTML", "AddComment", attack, attack, "#comment-list"},
      {"LOGIN1.HTML", "AddPaper", attack, "radio0", "#paper-list"},
      {"detail.html", "AddInfoMsg", "姓名：" + attack, "", "#info-list"},
      {"person_notes.html", "AddInfoMsg", "工作单位:" + attack, "", "#info-list"},
      {"jiaojuan_ye_no.html", "SetMyName", "&nbsp;姓名：\t" + attack, "", "#candidate"},
      {"choose_danxuan.html", "SetMyName", "&nbsp;姓名：\t" + attack + "<script>window.pwned=2</script>", "",
       "#candidate"},
  };
  PageView& view = Exam();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.function);
    LoadOrFail(view, c.page);
    Run(view, {{c.function, c.text1, c.text2}}, std::string(c.page) != "TISHI_COMMENT.HTML");
    Pause(150);  // time for an image error handler to run, were there an image
    EXPECT_EQ(view.Json("typeof window.pwned"), "\"undefined\"");
    EXPECT_EQ(view.Json(std::string("document.querySelectorAll('") + c.container + " img, " + c.container +
                        " script').length"),
              "0");
    // SetMyName splits its line into fields, so the text isn't looked for as one piece there; the
    // checks above still apply.
    if (std::string(c.function) != "SetMyName") {
      EXPECT_TRUE(view.True(std::string("document.querySelector('") + c.container +
                            "').textContent.indexOf(" + Quote(attack) + ") >= 0"))
          << "the text is shown literally";
    }
  }
  // The heading's name and date are still told apart.
  LoadOrFail(view, "TISHI_COMMENT.HTML");
  Run(view, {{"AddComment", "用户名：lisi 评论日期：2024-05-18 10:21", "第一行\n第二行"}, {"SetPage", "2", "3"}}, false);
  EXPECT_EQ(view.Json("document.querySelector('.comment-user').textContent"), "\"lisi\"");
  EXPECT_EQ(view.Json("document.querySelector('.comment-date').textContent"), "\"2024-05-18 10:21\"");
  // The line break survives in the page's text. The JSON form writes it as a backslash and n,
  // hence the doubled backslash here.
  EXPECT_EQ(view.Json("document.querySelector('.comment-text').textContent"), "\"第一行\\n第二行\"");
  EXPECT_EQ(view.Json("document.getElementById('page-info').textContent"), "\"第 2 / 3 页\"");
}

TEST_F(PageLib, SummaryLineShowsEachFieldWithoutEntities) {
  PageView& view = Exam();
  LoadOrFail(view, "wait.html");
  Run(view, {{"SetMyName", kSummaryLine, ""}});
  // Six fields go in, separated by "&nbsp;", some with a tab before the value; the six values must
  // come out in order, free of both.
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#candidate .chip-value')).map(e => e.textContent)"),
            "[\"张晓明\",\"男\",\"440106199001011234\",\"2024051800123\",\"临床医学\",\"内科学\"]");
  EXPECT_EQ(view.Json("document.getElementById('candidate').textContent.indexOf('&nbsp;')"), "-1");
  // A second load replaces the line rather than adding to it.
  Run(view, {{"SetMyName", "&nbsp;姓名：\t李四", ""}});
  EXPECT_EQ(view.Json("document.querySelectorAll('#candidate .chip').length"), "1");
}

TEST_F(PageLib, MessageDialogButtonsAreEnabledAndDisabledByTheClient) {
  PageView& view = Exam();
  for (const char* page : {"tishi_danxuan.html", "kantu.html", "HELP.HTML"}) {
    SCOPED_TRACE(page);
    LoadOrFail(view, page);
    Run(view, {{"SetMyName", kSummaryLine, ""}, {"DisableElment", "PageUp", ""}, {"DisableElment", "PageDown", ""}},
        false);
    EXPECT_EQ(view.Json("['PageUp','PageDown'].map(id => document.getElementById(id).disabled)"), "[true,true]");
    // An id the page does not have must be ignored. A script error for "nosuch" would show in the
    // last check of the loop.
    Run(view, {{"EnableElment", "PageDown", ""}, {"DisableElment", "nosuch", ""}}, false);
    EXPECT_EQ(view.Json("['PageUp','PageDown'].map(id => document.getElementById(id).disabled)"), "[true,false]");
    EXPECT_TRUE(view.True("document.getElementById('PageUp').classList.contains('is-disabled')"));
    EXPECT_FALSE(view.True("document.getElementById('PageDown').classList.contains('is-disabled')"));
    EXPECT_EQ(NoErrors(view), "[]");
  }
}

// The colour is written as 0xRRGGBBAA, but the image has no alpha channel, so the last byte has no
// effect. An existing file is overwritten.
void WriteJpeg(const std::string& path, int width, int height, guint32 rgba) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  gdk_pixbuf_fill(pixbuf.get(), rgba);
  GError* error = nullptr;
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), path.c_str(), "jpeg", &error, "quality", "90", nullptr))
      << (error ? error->message : "");
}

TEST_F(PageLib, PictureViewerShowsTheFileAgainUnderTheSamePath) {
  // Below the temporary folder, since ServeRes hands out no other files, and with a space in the
  // name, so that the escaping of the path is tested too.
  const std::string folder = TempRoot() + "/install dir/res";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/papertemp.jpg";
  PageView& view = Exam();
  LoadOrFail(view, "kantu.html");

  // Each picture in this test has its own width, 40, 64 and then 52, so naturalWidth tells which
  // one is on show.
  WriteJpeg(file, 40, 30, 0xcc2222ff);
  Run(view, {{"SetImage", file, ""}}, false);
  ASSERT_TRUE(view.WaitFor("document.getElementById('picture').complete && "
                           "document.getElementById('picture').naturalWidth === 40"))
      << view.Json("document.getElementById('picture').src");
  EXPECT_TRUE(view.True("document.getElementById('picture').src.endsWith('/papertemp.jpg?v=1')"));
  EXPECT_TRUE(view.True("document.getElementById('picture').src.startsWith('res:///')"));

  // Paging: the client writes the next picture to the same file and calls SetImage again.
  WriteJpeg(file, 64, 48, 0x2255ccff);
  Run(view, {{"SetImage", file, ""}}, false);
  ASSERT_TRUE(view.WaitFor("document.getElementById('picture').naturalWidth === 64"));
  // The page adds a counter that grows with each call. The address therefore changes although the
  // file name doesn't, and WebKit fetches the new content instead of keeping the picture it has.
  EXPECT_TRUE(view.True("document.getElementById('picture').src.endsWith('/papertemp.jpg?v=2')"));
  EXPECT_FALSE(view.True("document.getElementById('picture').hidden"));
  EXPECT_TRUE(view.True("document.getElementById('viewer-note').hidden"));

  // A picture that cannot be read is reported on the page instead of a broken image.
  Run(view, {{"SetImage", folder + "/missing.jpg", ""}}, false);
  // ServeRes answers a missing file with an error, the image fails to load, and the page has to
  // show its note.
  EXPECT_TRUE(view.WaitFor("!document.getElementById('viewer-note').hidden"));

  // A picture that could not be written to its file comes as the picture itself.
  WriteJpeg(file, 52, 20, 0x22aa44ff);
  GCharPtr contents;
  gsize length = 0;
  {
    gchar* data = nullptr;
    ASSERT_TRUE(g_file_get_contents(file.c_str(), &data, &length, nullptr));
    // The raw pointer is handed to its owner as soon as the read has succeeded, so a later failed
    // check can't leak it.
    contents.reset(data);
  }
  GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(contents.get()), length));
  Run(view, {{"SetImage", std::string("data:image/jpeg;base64,") + encoded.get(), ""}}, false);
  ASSERT_TRUE(view.WaitFor("document.getElementById('picture').naturalWidth === 52"))
      << view.Json("document.getElementById('picture').src.slice(0, 40)");
  // Also shows that the failure before it left no trace: the picture is back and the note is gone.
  EXPECT_FALSE(view.True("document.getElementById('picture').hidden"));
  EXPECT_TRUE(view.True("document.getElementById('viewer-note').hidden"));
  EXPECT_EQ(NoErrors(view), "[]");
}

TEST_F(PageLib, LoginWorksFromTheKeyboard) {
  PageView& view = ViewOfSize(480, 420);
  LoadOrFail(view, "LOGIN1.HTML");
  Run(view, SampleFill("LOGIN1.HTML"), false);
  EXPECT_EQ(view.Json("Array.from(document.querySelectorAll('#paper-list input')).map(i => i.id + ':' + i.type)"),
            "[\"radio0:radio\",\"radio1:radio\",\"radio2:radio\"]");
  EXPECT_EQ(view.Json("document.getElementById('version').textContent"), "\"Ver:1.0.0.1\"");
  EXPECT_TRUE(view.True("document.getElementById('InputName').tagName === 'INPUT' && "
                        "document.getElementById('InputPass').type === 'password' && "
                        "document.getElementById('checkInput').type === 'checkbox'"));
  // The client checks the first paper itself, through the property.
  view.Eval("document.getElementById('radio0').checked = true");
  // Polled, because the colour may arrive through a transition and not at once.
  EXPECT_TRUE(view.WaitFor("getComputedStyle(document.querySelector('label[for=radio0]')).borderTopColor === "
                           "'rgb(31, 95, 191)'",
                           2000))
      << "the checked paper looks checked";
  EXPECT_FALSE(view.True("getComputedStyle(document.querySelector('label[for=radio1]')).borderTopColor === "
                         "'rgb(31, 95, 191)'"));

  gtk_widget_grab_focus(GTK_WIDGET(view.View()));
  EXPECT_TRUE(view.WaitFor("document.activeElement && document.activeElement.id === 'InputName'", 3000))
      << "name field focused on load";
  // Tab walks name, password, remember box, papers, OK, Cancel.
  std::vector<std::string> order;
  // Five presses for five stops. The three papers form one radio group and take a single stop, at
  // the ticked radio0.
  for (int i = 0; i < 5; ++i) {
    SendKey(view, GDK_KEY_Tab);
    Pause(60);
    order.push_back(view.Json("document.activeElement.id"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"\"InputPass\"", "\"checkInput\"", "\"radio0\"", "\"ButtonOK\"",
                                             "\"ButtonCancel\""}));

  // Enter in either field leaves the page where it is and presses nothing by the page's own
  // script (the client's view turns it into OK itself, from real keys only).
  for (const char* field : {"InputName", "InputPass"}) {
    SCOPED_TRACE(field);
    // The click list is emptied first, so whatever is in it after Enter came from that key.
    view.Eval(std::string("window.__clicks = []; document.getElementById('") + field + "').focus()");
    SendKey(view, GDK_KEY_Return);
    Pause(200);
    EXPECT_EQ(view.Json("window.__clicks"), "[]");
    // An unwanted form submission would have led away from this address.
    EXPECT_TRUE(view.True("/LOGIN1\\.HTML$/i.test(location.pathname)"));
  }
  // The chosen paper's whole row is filled; the arrows move the choice and the fill with it.
  const std::string filled = "'rgb(31, 95, 191)'";
  // Reads the current background of a paper's row, both for the comparison and as the message when
  // a check fails.
  auto rowFill = [&](int i) {
    return view.Json("getComputedStyle(document.querySelector('label[for=radio" + std::to_string(i) +
                     "]')).backgroundColor");
  };
  view.Eval("document.getElementById('radio0').focus()");
  ASSERT_TRUE(view.WaitFor("document.activeElement.id === 'radio0'", 3000));
  // In a radio group Down moves focus and tick together, from radio0 to radio1.
  SendKey(view, GDK_KEY_Down);
  EXPECT_TRUE(view.WaitFor("document.getElementById('radio1').checked", 3000));
  EXPECT_TRUE(view.WaitFor("getComputedStyle(document.querySelector('label[for=radio1]')).backgroundColor === " +
                           filled, 2000))
      << rowFill(1);
  EXPECT_NE(rowFill(0), "\"rgb(31, 95, 191)\"");
  // Enter in the list, as in the fields, presses nothing by the page's own script (the
  // client's view presses OK for it) and keeps the choice.
  view.Eval("window.__clicks = []");
  SendKey(view, GDK_KEY_Return);
  Pause(200);
  EXPECT_EQ(view.Json("window.__clicks"), "[]");
  EXPECT_TRUE(view.True("document.getElementById('radio1').checked"));

  // Typing reaches the fields (the client reads their value).
  view.Eval("document.getElementById('InputName').value = ''; document.getElementById('InputName').focus()");
  // The field is emptied by script but filled by key events only, so the value shows that typing
  // itself works.
  for (guint key : {GDK_KEY_z, GDK_KEY_h, GDK_KEY_a, GDK_KEY_n, GDK_KEY_g}) SendKey(view, key);
  EXPECT_TRUE(view.WaitFor("document.getElementById('InputName').value === 'zhang'", 3000))
      << view.Json("document.getElementById('InputName').value");
}

// One page serves the shared-stem and the choose-to-answer sections: its section button says
// where it leads in each.
TEST_F(PageLib, TheSharedPageLabelsItsSectionButtonTrueInBothSections) {
  PageView& view = Exam();
  LoadOrFail(view, "gongyong_duoxuan.html");
  // The button's label depends on the kind of options added: "end this section" before any, "go to
  // the next section" once there are radios, "finish and hand in" once there are checkboxes. The
  // page is reloaded between the two kinds because the label is changed by the first option call.
  EXPECT_EQ(view.Json("document.getElementById('ButtonOK').textContent"), "\"结束本部分\"");
  Run(view, Options("DoClickradio", "radio", {"甲", "乙"}));
  EXPECT_EQ(view.Json("document.getElementById('ButtonOK').textContent"), "\"进入下一部分\"");
  LoadOrFail(view, "gongyong_duoxuan.html");
  Run(view, Options("DoClickcheckbox", "checkbox", {"甲", "乙"}));
  EXPECT_EQ(view.Json("document.getElementById('ButtonOK').textContent"), "\"结束答题，交卷\"");
  // The seat page names what to compare: the seat label and the admission ticket.
  LoadOrFail(view, "site.html");
  EXPECT_TRUE(view.True("document.body.textContent.indexOf('座位标签') >= 0 && "
                        "document.body.textContent.indexOf('准考证') >= 0"));
  EXPECT_FALSE(view.True("document.body.textContent.indexOf('本机的座位号') >= 0"));
}

TEST_F(PageLib, AChoosePageWithoutProblemsSaysSoAndMakesItsWayOnTheObviousButton) {
  PageView& view = Exam();
  auto primary = [&](const char* id) {
    return view.True(std::string("document.getElementById('") + id + "').classList.contains('btn-primary')");
  };
  LoadOrFail(view, "choose_question.html");
  Run(view, {{"AddQuestion", "案例一", "Selectbox0"}});
  // An element that isn't rendered has no client rectangles, whichever style hides it.
  EXPECT_FALSE(view.True("document.getElementById('choose-empty').getClientRects().length > 0"));
  EXPECT_TRUE(primary("xiayiwen"));
  EXPECT_FALSE(primary("ButtonOK"));

  LoadOrFail(view, "choose_question.html");
  // Called instead of AddQuestion. It must show the notice and move the emphasis from the next
  // button to ButtonOK.
  Run(view, {{"SetNoQuestions", "", ""}});
  EXPECT_TRUE(view.True("document.getElementById('choose-empty').getClientRects().length > 0"));
  EXPECT_TRUE(view.True("document.getElementById('choose-empty').textContent.indexOf('没有选做题') >= 0"));
  EXPECT_TRUE(primary("ButtonOK"));
  EXPECT_FALSE(primary("xiayiwen"));
  EXPECT_EQ(NoErrors(view), "[]");
}

// A real wheel turn over the page at (x, y).
void SendWheel(PageView& view, double x, double y, GdkScrollDirection direction) {
  GdkDisplay* display = gtk_widget_get_display(view.Window());
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // The view's own GDK window, not the top-level one, so x and y count from the view's corner.
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view.View()));
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  // As with key events, the event releases this reference when it is freed.
  event->scroll.window = GDK_WINDOW(g_object_ref(target));
  event->scroll.send_event = TRUE;
  event->scroll.time = GDK_CURRENT_TIME;
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.direction = direction;
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Long lists can be read to their end by keys and by the wheel; the help card fits a
// 1024x768 screen.
TEST_F(PageLib, ScrollingRegionsReachTheirEnd) {
  // True only if the region has really scrolled and its lower edge is within 1 pixel of the end.
  // The first condition fails a region whose content is too short to scroll, which would otherwise
  // count as being at its end.
  const char* const atEnd = "(b => b.scrollTop > 0 && b.scrollTop + b.clientHeight >= b.scrollHeight - 1)"
                            "(document.querySelector('.page-body'))";
  PageView& view = Exam();
  gtk_widget_grab_focus(GTK_WIDGET(view.View()));
  std::vector<ScriptCall> many;
  // Twelve tables are more than one screen holds, so there is something to scroll.
  for (int i = 0; i < 12; ++i) {
    many.push_back({"makeTable", "q" + std::to_string(i), ""});
    many.push_back({"set_tiWen", "问题 " + std::to_string(i), ""});
    many.push_back({"set_canSelOption", "A.甲", ""});
    many.push_back({"set_canSelOption", "B.乙", ""});
  }
  // Keys: End reaches the end, Home the top again.
  LoadOrFail(view, "result.html");
  Run(view, many);
  SendKey(view, GDK_KEY_End);
  EXPECT_TRUE(view.WaitFor(atEnd, 3000)) << view.Json("document.querySelector('.page-body').scrollTop");
  SendKey(view, GDK_KEY_Home);
  EXPECT_TRUE(view.WaitFor("document.querySelector('.page-body').scrollTop === 0", 3000));
  // The check between two presses waits for the page's answer, so keys are not piled up. 60 is
  // only a bound to keep the loop finite.
  for (int i = 0; i < 60 && !view.True(atEnd); ++i) SendKey(view, GDK_KEY_Page_Down);
  EXPECT_TRUE(view.True(atEnd)) << "PageDown never reaches the end";
  // The wheel, from the top.
  view.Eval("document.querySelector('.page-body').scrollTop = 0");
  for (int i = 0; i < 200 && !view.True(atEnd); ++i) {
    SendWheel(view, 500, 400, GDK_SCROLL_DOWN);
    Pause(10);
  }
  EXPECT_TRUE(view.True(atEnd)) << "the wheel never reaches the end";

  // Sixteen papers in the login dialog: the keys reach the last.
  PageView& login = ViewOfSize(480, 420);
  LoadOrFail(login, "LOGIN1.HTML");
  std::vector<ScriptCall> papers;
  for (int i = 0; i < 16; ++i) papers.push_back({"AddPaper", "模拟试卷 " + std::to_string(i + 1), "radio" + std::to_string(i)});
  Run(login, papers, false);
  gtk_widget_grab_focus(GTK_WIDGET(login.View()));
  login.Eval("document.getElementById('radio0').checked = true; document.getElementById('radio0').focus()");
  ASSERT_TRUE(login.WaitFor("document.activeElement.id === 'radio0'", 3000));
  // Fifteen steps lead from radio0 to radio15, the last of the sixteen.
  for (int i = 0; i < 15; ++i) SendKey(login, GDK_KEY_Down);
  EXPECT_TRUE(login.WaitFor("document.getElementById('radio15').checked", 3000));
  // Being ticked is not enough: the row must also lie within the visible part of the list, give or
  // take 1 pixel.
  EXPECT_TRUE(login.WaitFor("(function (r, l) { return r.bottom <= l.bottom + 1 && r.top >= l.top - 1; })"
                            "(document.querySelector('label[for=radio15]').getBoundingClientRect(),"
                            " document.querySelector('.paper-list').getBoundingClientRect())",
                            3000))
      << "the last paper is not scrolled into sight: "
      << login.Json("(l => [l.scrollTop, l.scrollHeight, l.clientHeight, l.getBoundingClientRect().top,"
                    " l.getBoundingClientRect().bottom, document.querySelector('label[for=radio15]')"
                    ".getBoundingClientRect().top, document.querySelector('label[for=radio15]')"
                    ".getBoundingClientRect().bottom, document.activeElement.id])(document.querySelector('.paper-list'))");

  // The help card, whole, above the footer at 1024x768.
  LoadOrFail(view, "HELP.HTML");
  Run(view, {{"SetMyName", kSummaryLine, ""}}, false);
  EXPECT_TRUE(view.True("(function (card, foot) { return card.bottom <= foot.top; })"
                        "(document.querySelector('.card').getBoundingClientRect(),"
                        " document.querySelector('.action-bar').getBoundingClientRect())"))
      << view.Json("[document.querySelector('.card').getBoundingClientRect().bottom,"
                   " document.querySelector('.action-bar').getBoundingClientRect().top]");
  // It describes only keys that work: no Shift+Enter, which the client swallows.
  EXPECT_FALSE(view.True("document.body.textContent.indexOf('Enter') >= 0"));
  EXPECT_EQ(NoErrors(view), "[]");
}

// Every page filled with sample data at the two screen sizes (dialog pages also at their own
// size). Nothing may stick out sideways, and on question pages the clock, both progress
// figures and the next button stay on screen.
TEST_F(PageLib, ScreenshotsOfEveryPageFilledWithSampleData) {
  const std::string folder = std::string(TARNWELL_BINARY_DIR) + "/screenshots/pages";
  std::filesystem::create_directories(folder);
  // Placed under the temporary folder because ServeRes serves files only from there.
  const std::string picture = TempRoot() + "/shot/papertemp.jpg";
  std::filesystem::create_directories(TempRoot() + "/shot");
  WriteJpeg(picture, 800, 560, 0xdfe8f2ff);

  std::vector<std::pair<int, int>> sizes = {{1024, 768}, {1920, 1080}};
  std::map<std::string, std::pair<int, int>> dialogSizes = {{"LOGIN1.HTML", {480, 420}}, {"detail.html", {660, 460}}};
  for (const pagelib::PageContract& contract : pagelib::Contracts()) {
    const std::string page = contract.page;
    std::vector<std::pair<int, int>> pageSizes = sizes;
    // A dialog's own size goes first, so LOGIN1.HTML and detail.html are taken at three sizes and
    // the other pages at two.
    if (dialogSizes.count(page)) pageSizes.insert(pageSizes.begin(), dialogSizes[page]);
    for (const auto& [width, height] : pageSizes) {
      SCOPED_TRACE(page + " at " + std::to_string(width) + "x" + std::to_string(height));
      PageView& view = ViewOfSize(width, height);
      LoadOrFail(view, page);
      // Pages that are called with two arguments. The underscore in "tishi_" matters: tishi.html
      // is no dialog here and gets the three-argument form. TISHI_COMMENT.HTML is listed by name
      // because the search is case-sensitive.
      const bool dialog = page == "LOGIN1.HTML" || page == "detail.html" || page == "TISHI_COMMENT.HTML" ||
                          page.find("tishi_") == 0 || page.find("JIAOJUAN") == 0 || page == "jiaojuan_ye_no.html" ||
                          page == "HELP.HTML" || page == "kantu.html";
      Run(view, SampleFill(page), !dialog);
      if (page == "LOGIN1.HTML") {
        view.Eval("document.getElementById('radio0').checked = true");  // as the client does after listing
      } else if (page == "choose_question.html") {
        view.Eval("document.querySelector('label[for=Selectbox1]').click()");  // the candidate ticks one
      } else if (page == "kantu.html") {
        Run(view, {{"DisableElment", "PageUp", ""}, {"EnableElment", "PageDown", ""}, {"SetImage", picture, ""}},
            false);
        // The picture loads after SetImage has returned; without this wait the screenshot could be
        // taken before it appears.
        EXPECT_TRUE(view.WaitFor("document.getElementById('picture').naturalWidth === 800"));
      } else if (page.find("tishi_") == 0 || page.find("JIAOJUAN") == 0 || page == "jiaojuan_ye_no.html" ||
                 page == "HELP.HTML") {
        Run(view, {{"DisableElment", "PageUp", ""}, {"DisableElment", "PageDown", ""}}, false);
      }
      Pause(450);  // let the progress bars finish their short transition
      EXPECT_TRUE(view.True("document.documentElement.scrollWidth <= window.innerWidth"))
          << "something sticks out sideways: " << view.Json("document.documentElement.scrollWidth");
      // Every control the client binds that the page shows is wholly on screen, unscrolled.
      for (const char* id : contract.ids) {
        // A control without client rectangles is hidden and passes. One that shows must lie inside
        // the window on all four sides.
        EXPECT_TRUE(view.True(std::string("(e => e.getClientRects().length === 0 || (r => r.top >= 0 && r.left >= 0 && "
                                          "r.bottom <= window.innerHeight && r.right <= window.innerWidth)"
                                          "(e.getBoundingClientRect()))(document.getElementById('") +
                              id + "'))"))
            << id << " is shown but not fully on screen";
      }
      if (page == "choose_danxuan.html" || page == "choose_duoxuan.html" || page == "gongyong_duoxuan.html") {
        // All question buttons in one row, the way the eye finds them from question to question.
        EXPECT_TRUE(view.True("(function (a, b) { return Math.abs((a.top + a.bottom) - (b.top + b.bottom)) < 4; })"
                              "(document.getElementById('shangyiwen').getBoundingClientRect(),"
                              " document.getElementById('jiaojuan').getBoundingClientRect())"))
            << "the action bar wraps";
        for (const char* id : {"fig-leavetime", "meter-time", "meter-answered", "xiayiwen", "jiaojuan", "candidate"}) {
          EXPECT_TRUE(view.True(std::string("(r => r.width > 0 && r.top >= 0 && r.bottom <= window.innerHeight && "
                                            "r.right <= window.innerWidth)(document.getElementById('") +
                                id + "').getBoundingClientRect())"))
              << id << " is not fully on screen";
        }
      }
      EXPECT_EQ(NoErrors(view), "[]");
      const std::string file = folder + "/" + page + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
      EXPECT_TRUE(view.Snapshot(file));
      EXPECT_GT(std::filesystem::file_size(file), 5000u);
    }
  }
}

// The seat settings: each page at zoom 1.5, in high contrast, and both, on a 1024x768
// screen (the login dialog enlarged with its page, as the client enlarges it). Every
// control the client binds, the clock and the progress bars stay reachable: on screen, or
// brought there by scrolling a part of the page that scrolls. Screenshots go to
// screenshots/seat/ in the build folder.
TEST_F(PageLib, SeatSettingsKeepThePagesUsable) {
  const std::string folder = std::string(TARNWELL_BINARY_DIR) + "/screenshots/seat";
  std::filesystem::create_directories(folder);
  struct Look {
    // Becomes part of the screenshot's file name and of the failure trace.
    const char* name;
    platform::PageLook look;
  };
  // Each look is given as zoom, then high contrast.
  const std::vector<Look> looks = {{"zoom1.5", {1.5, false}}, {"contrast", {1.0, true}},
                                   {"zoom1.5-contrast", {1.5, true}}};
  const std::vector<std::string> pages = {"LOGIN1.HTML", "login.html", "choose_danxuan.html",
                                          "choose_duoxuan.html", "gongyong_duoxuan.html",
                                          "result.html", "finish.html", "detail.html"};
  // Reachable: shown and wholly on screen, or wholly on screen once scrolled into view
  // through parts of the page whose overflow lets a candidate scroll them.
  const std::string reach =
      "(e => {"
      " if (!e || e.getClientRects().length === 0) return 'not shown';"
      " const inView = r => r.width > 0 && r.top >= -0.5 && r.left >= -0.5 &&"
      "   r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;"
      " if (inView(e.getBoundingClientRect())) return 'ok';"
      " const chain = [];"
      " for (let n = e.parentElement; n; n = n.parentElement) chain.push([n, n.scrollTop, n.scrollLeft]);"
      " e.scrollIntoView({block: 'nearest', inline: 'nearest'});"
      " let verdict = inView(e.getBoundingClientRect()) ? 'ok' : 'out of reach';"
      " for (const [n, t, l] of chain) {"
      "   if (n.scrollTop === t && n.scrollLeft === l) continue;"
      "   const top = n === document.scrollingElement;"
      "   const styles = top ? [getComputedStyle(document.documentElement), getComputedStyle(document.body)]"
      "                      : [getComputedStyle(n)];"
      "   if (styles.some(c => /hidden|clip/.test(n.scrollTop !== t ? c.overflowY : c.overflowX)))"
      "     verdict = 'only by a script: ' + (n.id || n.tagName) + ' does not scroll';"
      "   n.scrollTop = t; n.scrollLeft = l;"
      " }"
      " return verdict; })";
  // Every control a candidate can use, by its id or its place.
  const std::string controls =
      "Array.from(document.querySelectorAll('button, input, select, textarea, a[href]'))"
      ".map((e, i) => [e.id || (e.tagName + '#' + i), REACH(e)]).filter(p => p[1] !== 'ok' && p[1] !== 'not shown')";
  for (const Look& look : looks) {
    for (const std::string& page : pages) {
      int width = 1024, height = 768;
      if (page == "LOGIN1.HTML") width = 480, height = 420;
      if (page == "detail.html") width = 660, height = 460;
      if (width != 1024) {
        // The window grows with the zoom and is capped at the screen. The login dialog becomes 480
        // * 1.5 = 720 by 420 * 1.5 = 630, so its page still has 480 by 420 pixels of its own.
        width = std::min(static_cast<int>(width * look.look.zoom + 0.5), 1024);
        height = std::min(static_cast<int>(height * look.look.zoom + 0.5), 768);
      }
      SCOPED_TRACE(page + " " + look.name);
      // A new view for each case instead of one from Views, because the look is fixed when the
      // view is made. It closes at the end of the round.
      PageView view(width, height, look.look);
      LoadOrFail(view, page);
      const bool dialog = page == "LOGIN1.HTML" || page == "detail.html";
      Run(view, SampleFill(page), !dialog);
      if (page == "LOGIN1.HTML") view.Eval("document.getElementById('radio0').checked = true");
      Pause(450);
      EXPECT_TRUE(view.True("document.documentElement.scrollWidth <= window.innerWidth + 1"))
          << "something sticks out sideways: " << view.Json("document.documentElement.scrollWidth");
      std::vector<std::string> ids;
      // Matched by exact spelling, so an entry in pages that differs from the contract in case
      // would collect no ids.
      for (const pagelib::PageContract& contract : pagelib::Contracts())
        if (contract.page == page)
          for (const char* id : contract.ids) ids.push_back(id);
      if (page.find("choose_") == 0 || page == "gongyong_duoxuan.html") {
        for (const char* id : {"fig-leavetime", "meter-time", "meter-answered", "shangyiwen", "xiayiwen",
                               "jiaojuan"}) {
          // Stricter than the check of the contract's ids below: on question pages these six must
          // be shown, so "not shown" fails as well.
          EXPECT_EQ(view.Json(reach + "(document.getElementById('" + id + "'))"), "\"ok\"") << id;
        }
      }
      for (const std::string& id : ids) {
        const std::string verdict = view.Json(reach + "(document.getElementById('" + id + "'))");
        EXPECT_TRUE(verdict == "\"ok\"" || verdict == "\"not shown\"") << id << ": " << verdict;
      }
      std::string all = controls;
      // Puts the function's text in place of the marker, 5 being the length of "REACH". The script
      // then lists each control that is neither reachable nor hidden, with its verdict.
      all.replace(all.find("REACH"), 5, reach);
      EXPECT_EQ(view.Json(all), "[]") << "controls out of reach";
      // Guards the check before it, which a page without any controls would pass with an empty
      // list.
      EXPECT_GT(std::stoi(view.Json("document.querySelectorAll('button, input').length")), 0);
      const std::string primary =
          view.Json("getComputedStyle(document.documentElement).getPropertyValue('--primary').trim()");
      if (look.look.highContrast) {
        EXPECT_EQ(primary, "\"#000000\"");
        EXPECT_EQ(view.Json("getComputedStyle(document.body).color"), "\"rgb(0, 0, 0)\"");
        EXPECT_EQ(view.Json("getComputedStyle(document.body).backgroundColor"), "\"rgb(255, 255, 255)\"");
        // Focus is seen: a thick outline on the focused control.
        EXPECT_EQ(view.Json("(b => { if (!b) return 'none'; b.focus(); const c = getComputedStyle(b);"
                            " return c.outlineStyle + ' ' + (parseFloat(c.outlineWidth) >= 3); })"
                            "(document.querySelector('button, input[type=button], input[type=text], .btn'))"),
                  "\"solid true\"");
      } else {
        EXPECT_NE(primary, "\"#000000\"") << "high contrast without being asked for";
      }
      if (look.look.zoom > 1.0) {
        // The computed font size is in page pixels, before zooming, so it is multiplied here. At
        // 1.5 it must be at least 22 / 1.5, about 14.7 page pixels.
        EXPECT_TRUE(view.True("parseFloat(getComputedStyle(document.documentElement).fontSize) * " +
                              std::to_string(look.look.zoom) + " >= 22"))
            << "text is not enlarged";
      }
      // The contrast check above may have left a control focused; its outline should not be in the
      // picture.
      view.Eval("document.activeElement && document.activeElement.blur()");
      EXPECT_EQ(NoErrors(view), "[]");
      const std::string file = folder + "/" + page + "-" + look.name + ".png";
      EXPECT_TRUE(view.Snapshot(file));
      EXPECT_GT(std::filesystem::file_size(file), 5000u);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The check form returns false without a display, where gtk_init would end the process, so a
  // helpful message can be printed.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "pagelib_real_tests: no display (run it under scripts/with-xvfb)\n");
    return 1;
  }
  // The library must be ready before the first test runs, since ServeRes reads it during every
  // page load.
  Library& library = PageLib();
  library.path = TARNWELL_PAGE_LIBRARY;
  library.handle = dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle) library.lookup = reinterpret_cast<LookupFn>(dlsym(library.handle, "TarnwellPageLookup"));
  // Covers both failures in one place: a library that did not open and one without the symbol both
  // leave lookup null, and dlerror tells which it was.
  if (!library.lookup) {
    std::fprintf(stderr, "pagelib_real_tests: cannot open %s: %s\n", library.path.c_str(), dlerror());
    return 1;
  }
  const char* tmp = g_get_tmp_dir();
  std::string pattern = std::string(tmp) + "/pagelib-webkit-XXXXXX";
  // Replaces the XXXXXX in the string itself, so it needs writable memory; afterwards pattern is
  // the new folder's path.
  if (!g_mkdtemp(pattern.data())) {
    std::fprintf(stderr, "pagelib_real_tests: cannot make a temporary folder\n");
    return 1;
  }
  TempRoot() = pattern;
  const int rc = RUN_ALL_TESTS();
  // Closes the views before the folder they may still read from is removed, and before the program
  // leaves main.
  Views().clear();
  // With an error code the removal doesn't throw, so a leftover folder can't change the tests'
  // result.
  std::error_code ignored;
  std::filesystem::remove_all(TempRoot(), ignored);
  return rc;
}
