/*
 * Keeps settings as sections of named text values, either in an INI file or in a map in memory.
 * The file-backed class holds nothing but its path: a getter parses the whole file anew, and a
 * setter reads it, changes one entry and writes everything back. Values go through Escape on the
 * way out, and through Trim and then Unescape on the way in. Integers are stored as decimal text
 * in both classes.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Os.h"

namespace platform {
namespace {

// A newline is not in the set because getline has already taken it; the '\r' makes a file with
// CRLF line ends read the same.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Values are kept on one line: line breaks and backslashes are escaped. Tabs and the
// spaces at either end are escaped too, so that the reader, which drops the blanks around
// the text of a line, gives back every value exactly as it was written.
std::string Escape(const std::string& v) {
  // Only the outer spaces are escaped: " a b " has first 1 and last 3, so it becomes "\sa b\s". A
  // value of spaces alone gives npos, and each one is escaped.
  const size_t first = v.find_first_not_of(' ');
  const size_t last = v.find_last_not_of(' ');
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == ' ' && (first == std::string::npos || i < first || i > last)) out += "\\s";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // An unknown escape yields its second character, which is also how a doubled backslash becomes
    // one. A lone backslash at the end is kept.
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == 's' ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then find gives npos
    // and substr takes the whole "/a/b", which ends the loop.
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // umask may have cut the mode of the last folder; the profile folder is private.
  return chmod(folder.c_str(), 0700) == 0;
}

int ParseInt(const std::string& text, int def) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtol reports overflow only through errno, so an old value must be cleared first. Text
  // without a leading number gives def; what follows the digits is ignored, so "12px" gives 12.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (end == s || errno == ERANGE) return def;
  return static_cast<int>(v);
}

}  // namespace

IniProfile::IniProfile(std::string path) : m_path(std::move(path)) {}

std::string IniProfile::DefaultCacheFolder(const std::string& company) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative path is ignored, as the XDG rules ask. With no absolute HOME either, the result is
  // empty and the caller has to check for that.
  if (xdg && *xdg == '/') return std::string(xdg) + "/" + company;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return {};
  return std::string(home) + "/.cache/" + company;
}

std::string IniProfile::DefaultPath(const std::string& company, const std::string& app) {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/" + company + "/" + app + ".ini";
}

IniProfile::Sections IniProfile::Read() const {
  Sections sections;
  // Only a regular file: a pipe in its place would hold the login for ever.
  const int fd = OpenRegularFile(m_path);
  if (fd < 0) return sections;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      current = t.substr(1, t.size() - 2);
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". Entries ahead of
    // the first section are dropped, and a repeated key keeps its last value.
    size_t eq = t.find('=');
    if (eq == std::string::npos || current.empty()) continue;
    // Trim has to come first: after Unescape it would cut off the blanks that Escape had
    // protected.
    sections[current][Trim(t.substr(0, eq))] = Unescape(Trim(t.substr(eq + 1)));
  }
  return sections;
}

bool IniProfile::Write(const Sections& sections) const {
  size_t slash = m_path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : m_path.substr(0, slash);
  if (!MakeFolders(folder)) return false;
  std::ostringstream text;
  for (const auto& [name, values] : sections) {
    text << '[' << name << "]\n";
    for (const auto& [key, value] : values) text << key << '=' << Escape(value) << '\n';
    text << '\n';
  }
  std::string data = text.str();
  // The temp file sits beside the target because rename replaces a file atomically only within one
  // file system.
  std::string temp = m_path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open counts only when the file is created, so a leftover temp file would
  // keep its old one.
  bool ok = fchmod(fd, 0600) == 0;
  size_t off = 0;
  while (ok && off < data.size()) {
    // write may take only part of the data, so off moves by what was accepted.
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  // fsync and close stand left of && so that both run even after a failed write. The flush comes
  // before the rename, so the profile's name is not given to data still unwritten.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), m_path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::string IniProfile::GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& def) {
  Sections s = Read();
  auto sec = s.find(section);
  if (sec == s.end()) return def;
  auto val = sec->second.find(entry);
  return val == sec->second.end() ? def : val->second;
}

int IniProfile::GetProfileInt(const std::string& section, const std::string& entry, int def) {
  Sections s = Read();
  auto sec = s.find(section);
  if (sec == s.end()) return def;
  auto val = sec->second.find(entry);
  // A stored text that is not a number gives def too, just as a missing entry does.
  return val == sec->second.end() ? def : ParseInt(val->second, def);
}

bool IniProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                    const std::string& value) {
  Sections s = Read();
  // Creates the section and the entry when they are new; the other entries go back as they were
  // read.
  s[section][entry] = value;
  return Write(s);
}

bool IniProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                 int value) {
  return WriteProfileString(section, entry, std::to_string(value));
}

std::string MemoryProfile::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& def) {
  auto sec = values.find(section);
  if (sec == values.end()) return def;
  auto val = sec->second.find(entry);
  return val == sec->second.end() ? def : val->second;
}

int MemoryProfile::GetProfileInt(const std::string& section, const std::string& entry, int def) {
  auto sec = values.find(section);
  if (sec == values.end()) return def;
  auto val = sec->second.find(entry);
  return val == sec->second.end() ? def : ParseInt(val->second, def);
}

bool MemoryProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                       const std::string& value) {
  // Kept unescaped, since no line format is involved here.
  values[section][entry] = value;
  return true;
}

bool MemoryProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                    int value) {
  return WriteProfileString(section, entry, std::to_string(value));
}

}  // namespace platform
