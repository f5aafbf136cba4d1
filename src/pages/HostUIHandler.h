// The browser-host object every page gets: no context menu, no text selection, no 3-D
// border, no scroll bars, and an external object that accepts every call and does nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <new>

#include "platform/Platform.h"

constexpr uint32_t DOCHOSTUIFLAG_DIALOG = 0x01;
constexpr uint32_t DOCHOSTUIFLAG_NO3DBORDER = 0x04;
constexpr uint32_t DOCHOSTUIFLAG_SCROLL_NO = 0x08;
constexpr uint32_t DOCHOSTUIDBLCLK_DEFAULT = 0;

// The page's external object: any method call is accepted and does nothing.
class CNullDispatch {
 public:
  unsigned long AddRef() { return ++m_refs; }
  unsigned long Release() {
    unsigned long left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  // Every name has the identifier 1; every call succeeds.
  platform::HRESULT GetIDsOfNames(const char* /*name*/, long* id) {
    if (id) *id = 1;
    return platform::S_OK;
  }
  platform::HRESULT Invoke(long /*id*/) { return platform::S_OK; }

 private:
  ~CNullDispatch() = default;
  std::atomic<unsigned long> m_refs{1};
};

class CHostUIHandler {
 public:
  virtual ~CHostUIHandler() = default;
  unsigned long AddRef() { return 1; }
  unsigned long Release() { return 1; }
  // No context menu is ever shown.
  platform::HRESULT ShowContextMenu() { return platform::S_OK; }
  platform::HRESULT GetHostInfo(uint32_t& flags, uint32_t& doubleClick) const {
    flags = DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    doubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return platform::S_OK;
  }
  // A new external object with one reference; the caller releases it.
  platform::HRESULT GetExternal(CNullDispatch*& external) {
    external = new (std::nothrow) CNullDispatch();
    return platform::S_OK;
  }
  // What the browser is told for every document shown.
  platform::HostSettings Settings() const {
    platform::HostSettings s;
    uint32_t dbl = 0;
    GetHostInfo(s.hostFlags, dbl);
    s.contextMenu = false;
    s.nullExternal = true;
    return s;
  }
};
