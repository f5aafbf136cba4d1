// What the page dialogs and the exam view use of the application, handed to their
// constructors by whoever creates them: the application for the program, a test for itself.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/CandidateInfo.h"
#include "platform/Platform.h"

// The address of a page of the loaded page library; empty when there is none.
using PageAddressFn = std::function<std::string(const std::string& page)>;

// A message box captioned with the application's name; `text` is code-page text.
using MessageBoxFn =
    std::function<int(platform::Window* owner, const std::string& text, uint32_t style)>;

struct PageContext {
  platform::Platform& platform;
  PageAddressFn pageAddress;
  MessageBoxFn messageBox;
  // The candidate record the pages show.
  const CandidateInfo& candidate;
  // The installation folder: the pictures the viewer shows are written below it.
  const std::string& installPath;
};
