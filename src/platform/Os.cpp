#include "platform/Os.h"

#include <dirent.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

std::string GetProgramPath(size_t bufferSize) {
  std::vector<char> buffer(bufferSize + 1);
  // readlink adds no terminator and cuts silently, so the returned length is the only sign of a
  // cut. With 260, a path of 259 bytes is accepted and one of 260 is not.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A path that fills the whole buffer (no room for the terminator) counts as cut.
  if (n <= 0 || static_cast<size_t>(n) >= bufferSize) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool SetCurrentDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string GetCurrentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return {};
  return buffer;
}

int OpenRegularFile(const std::string& path) {
  // Without blocking: opening a pipe for reading waits for a writer otherwise.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : EINVAL;
    close(fd);
    errno = err;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

ModuleHandle LoadModule(const std::string& path) {
  // Only a regular file: the loader would wait on a pipe in the library's place.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeModule(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string GetModulePath(ModuleHandle module) {
  if (!module) return {};
  // Every page library exports this symbol; dladdr on it names the file it came from.
  void* symbol = dlsym(module, "TarnwellPageLookup");
  if (!symbol) return {};
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The loader may report a relative name; it is resolved against the current directory of this
  // moment, and kept as it is if that fails.
  if (!path.empty() && path[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) path = resolved;
  }
  return path;
}

std::string SystemMessageText(HRESULT code) {
  // Only a failure code built from an error number has a system text. The layer's own
  // codes of that form name the error number of the same meaning.
  uint32_t u = static_cast<uint32_t>(code);
  int err = 0;
  if (code == E_OUTOFMEMORY)
    err = ENOMEM;
  else if (code == E_INVALIDARG)
    err = EINVAL;
  else if ((u & 0xFFFF0000u) == 0x80070000u)
    err = static_cast<int>(u & 0xFFFFu);
  if (err == 0) return {};
  char buffer[256];
  const char* text = strerror_r(err, buffer, sizeof buffer);
  std::string result = text ? text : "";
  if (result.rfind("Unknown error", 0) == 0) return {};
  return result;
}

FileFinder::~FileFinder() { Close(); }

bool FileFinder::FindFirst(const std::string& folder) {
  // Releases the stream of an earlier walk, so one object can serve several folders in turn.
  Close();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  m_dir = dir;
  m_folder = folder;
  if (!ReadEntry()) {
    Close();
    return false;
  }
  return true;
}

bool FileFinder::FindNext() { return m_dir && ReadEntry(); }

bool FileFinder::ReadEntry() {
  DIR* dir = static_cast<DIR*>(m_dir);
  errno = 0;
  dirent* entry = readdir(dir);
  if (!entry) return false;
  m_name = entry->d_name;
  if (entry->d_type == DT_DIR) {
    m_isDir = true;
  } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
    // Links to folders count as folders, as the walk would see through them.
    struct stat st {};
    std::string full = m_folder + "/" + m_name;
    // stat follows the link; a dangling one fails here and counts as no folder.
    m_isDir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } else {
    m_isDir = false;
  }
  return true;
}

void FileFinder::Close() {
  if (m_dir) closedir(static_cast<DIR*>(m_dir));
  // With the pointer null, a second Close does nothing and FindNext returns false.
  m_dir = nullptr;
}

std::string EncodeUriPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '.' || u == '_' || u == '~' || u == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

std::string PathFindExtension(const std::string& name) {
  // "a.tar.gz" gives ".gz", and "name." gives just the dot.
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

}  // namespace platform
