// Plain operating-system services the system uses as they are on every backend.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace platform {

// Full path of the program file; empty when it cannot be read in full (`bufferSize` bytes,
// counting the terminator, as a fixed buffer would hold).
std::string GetProgramPath(size_t bufferSize = 260);
bool SetCurrentDirectory(const std::string& path);
std::string GetCurrentDirectory();

// Opens a named file for reading, only when it is a regular file once links are followed:
// a pipe, a device or a folder is refused without waiting for it (errno EINVAL), since
// reading one could block start-up for ever or never end. Returns the descriptor (blocking,
// close-on-exec) or -1 with errno set.
int OpenRegularFile(const std::string& path);

// Shared-object modules (the page library).
using ModuleHandle = void*;
ModuleHandle LoadModule(const std::string& path);
void FreeModule(ModuleHandle module);
// Full path of a loaded module, empty when unknown.
std::string GetModulePath(ModuleHandle module);

// The system's message text for a failure code, without a trailing line break; empty when
// the system has none.
std::string SystemMessageText(HRESULT code);

// Directory enumeration in the find-first/find-next shape: "." and ".." are delivered too.
class FileFinder {
 public:
  FileFinder() = default;
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;
  bool FindFirst(const std::string& folder);  // false: the folder cannot be enumerated
  bool FindNext();
  void Close();
  const std::string& Name() const { return m_name; }
  bool IsDirectory() const { return m_isDir; }

 private:
  bool ReadEntry();
  void* m_dir = nullptr;
  std::string m_folder, m_name;
  bool m_isDir = false;
};

// A path as the path part of a URI: every byte but the unreserved characters (letters,
// digits, "-._~") and "/" becomes "%XX" (upper-case hex), so that a space, "#", "%", "?" or
// a Chinese character in a folder name is part of the path and never ends it.
std::string EncodeUriPath(std::string_view path);

// The part of a name from its last dot on; empty when there is none.
std::string PathFindExtension(const std::string& name);

}  // namespace platform
