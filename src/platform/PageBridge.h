// The page's side of a page view, with no browser in it: the document and elements the
// system sees, built on a PageChannel. Calls nobody waits for and element writes are queued
// and sent together, at the end of the current turn or before anything else is asked of the
// page, whichever comes first; a run of one world is one message. Element reads that follow
// one another with nothing in between are answered from one snapshot of the page. The
// functions each library page was seen to define are remembered, so that their calls need
// not be waited for.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ElementSnapshot.h"
#include "platform/PageChannel.h"
#include "platform/Platform.h"

namespace platform {

class BridgeDocument;
class BridgeElement;

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  // Runs a function at the end of the current turn, ahead of what else waits in the main
  // loop.
  using Soon = std::function<void(std::function<void()>)>;
  // Where a failed call is reported (the platform's debug output by default).
  using Report = std::function<void(const std::string& line)>;

  // Made through std::make_shared: documents and elements keep weak references to it.
  PageBridge(std::weak_ptr<PageChannel> channel, Soon soon, Report report = {});
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The shown page's document; null between the start of a navigation and its commit.
  Document* CurrentDocument() const;
  // Counts the pages: what was handed out for an earlier one answers as gone.
  uint64_t Generation() const { return m_generation; }
  // The document of this page is handed out (and answering) now.
  bool IsCurrent(uint64_t generation) const { return m_document && generation == m_generation; }

  // A new page is on its way: what the old one was given goes to it first, then its
  // document retires.
  void BeginPage();
  // The page at `url` has arrived: its document.
  void PageArrived(const std::string& url);
  // The page went with its process: what was still queued for it goes nowhere.
  void DropQueued() { m_queue.clear(); }
  // Something may have changed on the page (a click, a key): reads ask it again.
  void Touch() { ++m_exchanges; }
  // Sends what is queued.
  void Flush();
  // Flushes, then runs `body` and waits for it.
  ScriptOutcome Exchange(const char* body, const ScriptParams& params, ScriptWorld world);

  // An element of the page `generation` by its handle (a click report's).
  std::shared_ptr<Element> ElementOf(uint64_t generation, int handle);
  // Calls and element changes not yet sent or not yet answered by the page.
  size_t Unanswered() const { return m_queue.size() + static_cast<size_t>(*m_inFlight); }
  // The page has answered everything it was given.
  bool Quiet() const { return Unanswered() == 0; }

  // Runs `script` as the page's own (tests and benchmarks): its result as a string (a
  // promise's, once it settles).
  bool Evaluate(const std::string& script, std::string* result);
  // Calls the page's global function `name` with one text and waits for its answer, a text;
  // nothing when the page has no such function, fails, answers no text or does not answer.
  std::optional<std::string> CallForText(const std::string& name, const std::string& text);

 private:
  friend class BridgeDocument;
  friend class BridgeElement;

  struct Queued {
    ScriptWorld world;
    std::string item;   // JSON
    std::string label;  // the function's name, for a report; empty for an element change
  };

  SnapshotStamp Stamp() const;
  void Queue(ScriptWorld world, std::string item, std::string label);
  void ReportLine(const std::string& line) const;
  std::unordered_set<std::string>& FunctionsOf(const std::string& url) { return m_pageFunctions[url]; }
  ElementSnapshot& Snapshot() { return m_snapshot; }

  std::weak_ptr<PageChannel> m_channel;
  Soon m_soon;
  Report m_report;
  uint64_t m_generation = 0;
  std::unique_ptr<BridgeDocument> m_document;
  // Documents handed out earlier stay valid objects (they answer as gone).
  std::vector<std::unique_ptr<BridgeDocument>> m_retired;
  // Exchanges with the page and input given to it: a snapshot answers reads only while this
  // count stands where it was when the snapshot came.
  uint64_t m_exchanges = 0;
  ElementSnapshot m_snapshot;
  // The functions each library page was seen to define, by address: pages are fixed files,
  // so a page shown again has the same ones.
  std::unordered_map<std::string, std::unordered_set<std::string>> m_pageFunctions;
  std::vector<Queued> m_queue;
  bool m_flushScheduled = false;
  std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);  // sent, not answered yet
};

}  // namespace platform
