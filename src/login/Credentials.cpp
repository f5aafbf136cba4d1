#include "login/Credentials.h"

#include <crypt.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "base/Log.h"
#include "login/AccountsFile.h"
#include "platform/CodePage.h"
#include "xml/SafeXmlParser.h"
#include "xml/XmlCursor.h"

namespace {

constexpr char kSource[] = "Credentials";

// A hash of a discarded random password with the tool's default setting.
constexpr char kDummyHash[] = "$y$j9T$wMeyyHEEHFZkIStzBhw4c.$Vf/XWH.IevRAcOiith.0MxsZ4JLuxI8qbSMEj09Hf/7";

struct Account {
  std::string name;  // code page
  std::string hash;
};

// The accounts of the file, in file order, in the code page; empty when the file is
// missing, unreadable, not an accounts file or lists none.
std::vector<Account> ReadAccounts(const std::string& path) {
  std::vector<Account> accounts;
  AccountsFile file;
  std::string error;
  if (!file.Load(path, error)) {
    if (file.Refusal() == TooManyAttributesRefusal()) LogXmlRefusal(file.Refusal());
    return accounts;
  }
  for (AccountsFile::Entry& entry : file.Entries())
    accounts.push_back(
        {platform::Utf8ToCodePage(entry.name), platform::Utf8ToCodePage(entry.hash)});
  return accounts;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  const size_t n = std::max(a.size(), b.size());
  size_t diff = a.size() ^ b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<size_t>(ca ^ cb);
  }
  return diff == 0;
}

// The password hashed with the stored setting; empty when the setting is not one the
// library can use.
std::string HashWithSetting(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* hashed = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result;
  // Failures are reported as a text starting with "*", never a valid hash.
  if (hashed && hashed[0] != '*') result = hashed;
  explicit_bzero(data.get(), sizeof(crypt_data));
  return result;
}

// The one hash type the accounts tool writes: yescrypt. Older crypt(3) forms (DES, MD5,
// SHA-256, SHA-512) are far cheaper to guess and are never accepted.
bool IsAcceptedHashType(const std::string& hash) { return hash.rfind("$y$", 0) == 0; }

}  // namespace

std::string AccountsFilePath(const std::string& appPath) { return appPath + "/res/accounts.xml"; }

bool VerifyCredentials(const std::string& accountsFile, const std::string& name,
                       const std::string& password) {
  try {
    const std::vector<Account> accounts = ReadAccounts(accountsFile);
    if (accounts.empty()) {
      WriteLog("%s(%d):accounts file missing, unreadable or empty, login refused: %s\n",
               kSource, __LINE__, platform::Utf8ToCodePage(accountsFile).c_str());
      return false;
    }
    // Every entry is looked at, so the position of a name does not show in the time.
    const Account* match = nullptr;
    for (const Account& account : accounts)
      if (!match && account.name == name) match = &account;
    // An unknown name is hashed with a real account's setting, so that it costs what the
    // accounts cost; the fixed dummy serves a file whose hashes are all unusable.
    std::string setting = kDummyHash;
    const bool accepted = match && IsAcceptedHashType(match->hash);
    if (accepted) {
      setting = match->hash;
    } else {
      for (const Account& account : accounts)
        if (IsAcceptedHashType(account.hash)) {
          setting = account.hash;
          break;
        }
    }
    // The name only: a hash in the log would help whoever reads it guess the password.
    if (match && !accepted)
      WriteLog("%s(%d):account's hash is of a type the login does not accept, login refused: %s\n",
               kSource, __LINE__, name.c_str());

    std::string utf8 = platform::CodePageToUtf8(password);
    // crypt(3) stops at a zero byte: such a password would match its own first part.
    const bool usable = utf8.find('\0') == std::string::npos;
    const std::string hashed = HashWithSetting(usable ? utf8 : std::string(), setting);
    explicit_bzero(utf8.data(), utf8.size());
    const bool equal = !hashed.empty() && ConstantTimeEqual(hashed, setting);
    if (accepted && hashed.empty())
      WriteLog("%s(%d):account has an unusable hash: %s\n", kSource, __LINE__, name.c_str());
    return accepted && usable && equal;
  } catch (const std::exception& e) {
    WriteLog("%s(%d):credential check failed: %s\n", kSource, __LINE__, e.what());
    return false;
  }
}
