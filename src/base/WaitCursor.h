// Shows the wait cursor for the life of the object.
#pragma once
#include "platform/Platform.h"

class CWaitCursor {
 public:
  explicit CWaitCursor(platform::Platform& platform) : m_platform(platform) {
    m_platform.BeginWaitCursor();
  }
  ~CWaitCursor() { m_platform.EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  platform::Platform& m_platform;
};
