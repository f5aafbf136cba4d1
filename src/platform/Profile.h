// The per-user profile: sections of named string and integer values.
#pragma once
#include <map>
#include <string>

namespace platform {

class Profile {
 public:
  virtual ~Profile() = default;
  virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& def) = 0;
  virtual int GetProfileInt(const std::string& section, const std::string& entry, int def) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& entry,
                                  const std::string& value) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& entry,
                               int value) = 0;
};

// An INI file, read whole at every call and written atomically (temp file + rename) with
// mode 0600 in a folder of mode 0700. A file that cannot be parsed reads as empty.
class IniProfile : public Profile {
 public:
  explicit IniProfile(std::string path);
  // $XDG_CONFIG_HOME (default ~/.config) / company / app ".ini"
  static std::string DefaultPath(const std::string& company, const std::string& app);
  // $XDG_CACHE_HOME (default ~/.cache) / company: the profile's folder name in the cache.
  static std::string DefaultCacheFolder(const std::string& company);

  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& def) override;
  int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
  const std::string& Path() const { return m_path; }

 private:
  using Sections = std::map<std::string, std::map<std::string, std::string>>;
  Sections Read() const;
  bool Write(const Sections& sections) const;
  std::string m_path;
};

// An in-memory profile (tests).
class MemoryProfile : public Profile {
 public:
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& def) override;
  int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
  std::map<std::string, std::map<std::string, std::string>> values;
};

}  // namespace platform
