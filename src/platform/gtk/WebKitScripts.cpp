#include "platform/gtk/WebKitScripts.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Guard.h"
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/Hold.h"
#include "platform/gtk/JscPtr.h"

namespace platform::gtk {

const char* const kHostWorld = "tarnwell-host";

namespace {

const char* WorldName(ScriptWorld world) { return world == ScriptWorld::Host ? kHostWorld : nullptr; }

// The arguments as a{sv}, or null for none. GVariant strings end at a NUL; the bridge hands
// over valid UTF-8.
GVariantPtr ArgumentsOf(const ScriptParams& params) {
  if (params.empty()) return {};
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const ScriptParam& param : params) {
    g_variant_builder_add(&builder, "{sv}", param.name,
                          param.isNumber ? g_variant_new_int32(param.number)
                                         : g_variant_new_string(param.text.c_str()));
  }
  return GVariantPtr(g_variant_builder_end(&builder));
}

struct Pending {
  bool done = false;
  JscValuePtr value;
  GErrorPtr error;
};

void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
  RunCaught("script result", [&] {
    GError* error = nullptr;
    (*pending)->value = JscValuePtr(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    (*pending)->error.reset(error);
  });
  (*pending)->done = true;
}

struct Posted {
  std::function<void(const ScriptOutcome&)> done;
};

void OnPostedDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  // Not an entry into the system (only the platform's own report runs here), so it does not
  // count as one: a reply must not end the reads of the entry that is waiting.
  RunCaught("script calls", [&] {
    GError* error = nullptr;
    JscValuePtr value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    GErrorPtr failure(error);
    ScriptOutcome outcome;
    if (failure || !value) {
      outcome.status = ScriptOutcome::Status::Failed;
      if (failure) outcome.text = failure->message;
    } else {
      outcome.status = ScriptOutcome::Status::Ok;
      if (jsc_value_is_string(value.get())) {
        outcome.text = JscValueText(value.get());
        outcome.isNull = false;
      }
    }
    if (posted->done) posted->done(outcome);
  });
}

}  // namespace

void EndHungPage(WebKitWebView* view, const char* what) {
  std::fprintf(stderr, "tarnwell: the page did not answer (%s) within %d s; its process is ended\n",
               what, kScriptTimeoutMs / 1000);
  webkit_web_view_terminate_web_process(view);
}

ScriptOutcome RunScriptSync(WebKitWebView* view, const char* body, const ScriptParams& params,
                            ScriptWorld world) {
  ScriptOutcome outcome;
  auto pending = std::make_shared<Pending>();
  GVariantPtr args = ArgumentsOf(params);
  webkit_web_view_call_async_javascript_function(view, body, -1, args.get(), WorldName(world), nullptr,
                                                 nullptr, OnScriptDone,
                                                 new std::shared_ptr<Pending>(pending));
  if (!WaitHeld([&] { return pending->done; }, kScriptTimeoutMs)) {
    outcome.status = ScriptOutcome::Status::TimedOut;
    EndHungPage(view, "a call");
    return outcome;
  }
  if (pending->error || !pending->value) {
    outcome.status = ScriptOutcome::Status::Failed;
    if (pending->error) outcome.text = pending->error->message;
    return outcome;
  }
  outcome.status = ScriptOutcome::Status::Ok;
  JSCValue* v = pending->value.get();
  if (jsc_value_is_string(v)) {
    outcome.text = JscValueText(v);
    outcome.isNull = false;
  } else if (jsc_value_is_number(v)) {
    outcome.number = jsc_value_to_double(v);
    outcome.isNull = false;
  } else if (jsc_value_is_boolean(v)) {
    outcome.number = jsc_value_to_boolean(v) ? 1 : 0;
    outcome.isNull = false;
  }
  return outcome;
}

void PostScript(WebKitWebView* view, const char* body, const ScriptParams& params, ScriptWorld world,
                std::function<void(const ScriptOutcome&)> done) {
  GVariantPtr args = ArgumentsOf(params);
  webkit_web_view_call_async_javascript_function(view, body, -1, args.get(), WorldName(world), nullptr,
                                                 nullptr, OnPostedDone, new Posted{std::move(done)});
}

}  // namespace platform::gtk
