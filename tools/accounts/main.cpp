// tarnwell-accounts: the operators' tool for the accounts that the client's login accepts.
// It keeps DIR/res/accounts.xml of an installation folder DIR, storing each password only
// as a salted yescrypt hash (the crypt(3) form of /etc/shadow). It never prints a password
// or a hash.
#include <crypt.h>
#include <fcntl.h>
#include <libxml/xmlstring.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "login/AccountsFile.h"
#include "PasswordInput.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Both limits count bytes, not characters: a name of 128 two-byte UTF-8 characters just fits, one
// character more is refused. The messages in CheckName and CheckPassword spell the numbers out, so
// they must change together with these.
constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxPasswordBytes = 1024;

const char kUsageText[] =
    "Usage: tarnwell-accounts DIR add NAME     add an account, or set a new password\n"
    "       tarnwell-accounts DIR remove NAME  remove an account\n"
    "       tarnwell-accounts DIR list         list the account names\n"
    "       tarnwell-accounts --help\n"
    "\n"
    "DIR is the installation folder; the accounts are kept in DIR/res/accounts.xml.\n"
    "add reads the password from standard input: on a terminal it is asked twice\n"
    "without echo, otherwise the first line is taken. Adding a name that exists\n"
    "replaces its password. Passwords are stored only as salted yescrypt hashes.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing changed), 2 wrong usage.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "tarnwell-accounts: %s\n", message.c_str());
  return kFailed;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "tarnwell-accounts: %s\n\n%s", message.c_str(), kUsageText);
  return kUsage;
}

bool ValidUtf8(const std::string& text) {
  // xmlCheckUTF8 reads a C string and stops at the first NUL, so "a\0b" would pass as "a". The
  // search for a NUL closes that gap.
  return xmlCheckUTF8(reinterpret_cast<const unsigned char*>(text.c_str())) != 0 &&
         text.find('\0') == std::string::npos;
}

bool HasControl(const std::string& text) {
  // The bytes are taken as unsigned: where plain char is signed, UTF-8 bytes from 0x80 up would be
  // negative and count as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Empty when the name can be an account name, otherwise why not.
std::string CheckName(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxNameBytes) return "the name is longer than 256 bytes";
  if (!ValidUtf8(name)) return "the name is not UTF-8 text";
  if (HasControl(name)) return "the name holds a control character";
  // front() and back() need a non-empty string, which the first test has made sure of.
  if (name.front() == ' ' || name.back() == ' ')
    return "the name begins or ends with a blank (the login compares names exactly)";
  return {};
}

// Unlike a name, a password may hold control characters such as a tab. A NUL must stay out, since
// crypt_rn takes a C string and would hash only the part before it.
std::string CheckPassword(const std::string& password) {
  if (password.empty()) return "the password is empty (the login refuses empty passwords)";
  if (password.size() > kMaxPasswordBytes) return "the password is longer than 1024 bytes";
  if (!ValidUtf8(password)) return "the password is not UTF-8 text";
  return {};
}

// A fresh salt from the system's random source, and the hash; false when the library
// cannot make one.
bool HashPassword(const std::string& password, std::string& hash) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The null pointer with length 0 makes the library fetch the random bytes itself, and the count
  // 0 selects its default cost for the method.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return false;
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_rn(password.c_str(), setting, data.get(), sizeof(crypt_data));
  // The crypt functions report failure as a null pointer or as a string that begins with '*'.
  // Neither may reach the accounts file as a hash.
  const bool ok = result && result[0] != '*';
  // result points into *data, so it is copied before the wipe below.
  if (ok) hash = result;
  explicit_bzero(data.get(), sizeof(crypt_data));
  return ok;
}

// Holds an exclusive lock on the res folder, so that two runs do not overwrite each
// other's change.
class FolderLock {
 public:
  // The folder is locked rather than accounts.xml because Save renames a new file over the old
  // one: a lock on the old file would not hold back a run that opens the new one. LOCK_EX waits
  // until the other run is done.
  explicit FolderLock(const std::string& folder)
      : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
  }
  // Closing the descriptor gives up the lock. Copying is deleted below, as a second owner would
  // close the same descriptor again.
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Locked() const { return m_locked; }

 private:
  int m_fd;
  bool m_locked = false;
};

int Run(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  if (argc < 3) return Usage("an installation folder and a command are needed");
  const std::string dir = argv[1];
  const std::string command = argv[2];
  const bool needsName = command == "add" || command == "remove";
  if (!needsName && command != "list") return Usage("unknown command \"" + command + "\"");
  if (needsName && argc != 4) return Usage(command + " takes one account name");
  if (!needsName && argc != 3) return Usage("list takes no name");

  const std::string res = dir + "/res";
  struct stat info{};
  if (::stat(res.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return Fail(res + " is not a folder; is " + dir + " an installation folder?");
  const std::string path = res + "/accounts.xml";

  // list takes no lock: Save swaps the file by a rename, so a reader gets either the old list or
  // the new one, whole.
  if (command == "list") {
    AccountsFile file;
    std::string error;
    if (!file.Load(path, error)) return Fail(error);
    // The notice goes to stderr, so that standard output holds nothing but names, and the exit
    // status is still 0.
    if (!file.Exists()) std::fprintf(stderr, "tarnwell-accounts: no accounts file yet: %s\n",
                                     path.c_str());
    for (const std::string& name : file.Names()) std::printf("%s\n", name.c_str());
    // printf only fills a buffer. Flushing here lets a failed write, for example on a full disk,
    // show in the exit status.
    return std::fflush(stdout) == 0 ? kOk : kFailed;
  }

  const std::string name = argv[3];
  if (std::string why = CheckName(name); !why.empty()) return Usage(why);

  std::string hash;
  if (command == "add") {
    std::string password, error;
    // The password is read and hashed before the lock is taken, so a person typing does not hold
    // up other runs.
    if (!ReadNewPassword(name, password, error)) return Fail(error);
    const std::string why = CheckPassword(password);
    const bool hashed = why.empty() && HashPassword(password, hash);
    // Both results are kept in variables first, so that the password is wiped on the failure paths
    // below as well.
    explicit_bzero(password.data(), password.size());
    if (!why.empty()) return Fail(why + "; nothing was changed");
    if (!hashed) return Fail("the password could not be hashed; nothing was changed");
  }

  FolderLock lock(res);
  if (!lock.Locked()) return Fail("cannot lock " + res + ": " + strerror(errno));
  AccountsFile file;
  std::string error;
  // Loading, changing and saving happen under one lock. If the file were loaded before it, two
  // runs could start from the same list and the later Save would drop the earlier change.
  if (!file.Load(path, error)) return Fail(error + "; nothing was changed");
  std::string done;
  if (command == "add") {
    done = file.Set(name, hash) ? "account added: " : "password changed: ";
  } else {
    if (!file.Remove(name)) return Fail("no account named " + name + "; nothing was changed");
    done = "account removed: ";
  }
  if (!file.Save(path, error)) return Fail(error + "; nothing was changed");
  std::printf("%s%s\n", done.c_str(), name.c_str());
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // The exception has unwound Run by now, so a FolderLock it held is released, and the caller
    // gets exit status 1 instead of an abort.
    return Fail(std::string("unexpected failure: ") + e.what());
  }
}
