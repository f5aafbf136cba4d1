// Script bodies run in a WebKit page view, the browser's half of the page channel: the
// arguments go as a GVariant dictionary of strings and numbers, never as source text; a run
// that is waited for iterates the main loop under the hold rule, and a page that does not
// answer within the bound has its process ended.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/PageChannel.h"

namespace platform::gtk {

// The isolated world in which the view keeps element handles and listens for clicks, out of
// reach of page scripts.
extern const char* const kHostWorld;

// Long enough for any page function of the library and any load of one of its pages; a page
// process that does not answer within it is ended, and the page comes back as after a
// crash, instead of freezing the exam.
constexpr int kScriptTimeoutMs = 10000;

// Ends the page process of `view` that stopped answering (`what`: a call, a load, input);
// the browser then reports the end as it reports a crash.
void EndHungPage(WebKitWebView* view, const char* what);

// Runs `body` in `world` and waits for it.
ScriptOutcome RunScriptSync(WebKitWebView* view, const char* body, const ScriptParams& params,
                            ScriptWorld world);

// The same, not waited for: the page runs it before anything asked of it later; `done`
// (if any) gets the outcome from the main loop.
void PostScript(WebKitWebView* view, const char* body, const ScriptParams& params, ScriptWorld world,
                std::function<void(const ScriptOutcome&)> done);

}  // namespace platform::gtk
