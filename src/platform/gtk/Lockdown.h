// What a page view may not do. Its browser settings are locked down; a page goes only where
// the host sends it, to pages of the library, never back, forward, to a reload, to a link or
// to a form's submission; what the
// view cannot show (a download, in effect) and new windows are refused; and everything else
// a page may ask of the browser (printing, files, permissions, the browser's own boxes, full
// screen, notifications, log-ins) is refused without a word to the candidate.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// New settings for a page view (the caller owns the reference).
WebKitSettings* NewLockedSettings();

// `uri` is a page of a loaded page library under the "res" scheme.
bool IsLibraryPageUri(const char* uri);

// The shown view may follow this navigation of its own load: it goes only to pages of the
// library, sent there by the host (a page moves nowhere by itself).
bool MayShowNavigation(const char* uri, WebKitNavigationType kind);

// `uri` is the address `asked` (the browser may encode what the host left plain).
bool SameAddress(const char* uri, const std::string& asked);

// The hidden spare view may follow its own load there: it goes only where it was sent.
bool MaySpareNavigate(const char* uri, WebKitNavigationType kind);

// Decides a policy decision that is not a navigation action: a new window is refused, a
// response the view cannot show is refused (it would become a download), the rest of the
// responses are taken, anything else is refused.
void DecideOtherPolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Connects the refusals of what a page may ask of the browser beyond showing itself.
void RefusePageRequests(WebKitWebView* view);

}  // namespace platform::gtk
