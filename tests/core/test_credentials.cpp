#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Log.h"
#include "login/Credentials.h"
#include "platform/CodePage.h"

namespace {

// A temporary folder that also receives the diagnostic log.
class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/credentials-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_savedLog = g_strLogPath;
    g_strLogPath = m_dir + "/log.txt";
  }
  ~TempFolder() {
    g_strLogPath = m_savedLog;
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // Writes code-page text as the UTF-8 file the tool would write.
  std::string Write(const std::string& name, const std::string& codePageText) const {
    std::ofstream(Path(name), std::ios::binary) << platform::CodePageToUtf8(codePageText);
    return Path(name);
  }
  std::string Log() const {
    std::ifstream in(m_dir + "/log.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string m_dir, m_savedLog;
};

// Hashes made outside this code: crypt(3) yescrypt with its default setting, and
// "openssl passwd -6" for the SHA-512 one (the /etc/shadow forms).
const char kAccounts[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Accounts>\n"
    "  <!-- operators: use tarnwell-accounts -->\n"
    "  <Account name=\"alice\" "
    "hash=\"$y$j9T$wxYqhvSESMRNPPqgPWXif0$hIBr7GnszHePdS7l0AGASkAjIqvzMATUZW6gPbcNRMB\"/>\n"
    "  <Account name=\"张三\" "
    "hash=\"$y$j9T$eiHMHCGEqVeZ38IIhfmUU/$23WU9gCGKU/S64nWhEyV8k1Shudm7l5C9mxjE27wjT1\"/>\n"
    "  <Account name=\"bob\" hash=\"$6$Tarnwell7153$zYSaJSxSmOmoECP.xxy8LxtqVnYgh2K.gK0I4l8n75Vg"
    "tROa87BUDixYciVuClf5AuQIdnJ2W6GWGasrBj8xY1\"/>\n"
    "  <Account name=\"locked\" hash=\"!\"/>\n"
    "  <Account name=\"olddes\" hash=\"abhWCwoTZY2c6\"/>\n"
    "  <Account name=\"oldmd5\" hash=\"$1$Tarnwell$9jbZKoA5roB6CNbtW9lxE1\"/>\n"
    "  <Other name=\"carol\" "
    "hash=\"$y$j9T$wxYqhvSESMRNPPqgPWXif0$hIBr7GnszHePdS7l0AGASkAjIqvzMATUZW6gPbcNRMB\"/>\n"
    "</Accounts>\n";

}  // namespace

TEST(VerifyCredentials, AcceptsExactlyTheStoredPairs) {
  TempFolder folder;
  const std::string file = folder.Write("accounts.xml", kAccounts);
  struct Row {
    std::string name, password;
    bool accepted;
  };
  const Row rows[] = {
      {"alice", "s3cret", true},
      {"张三", "密码1", true},          // code-page texts; the file holds UTF-8
      {"bob", "open sesame", false},    // SHA-512 crypt: not the tool's yescrypt
      {"alice", "s3cret ", false},
      {"alice", "s3cre", false},
      {"alice", "S3cret", false},
      {"alice", "", false},
      {"Alice", "s3cret", false},       // names match byte for byte
      {"alice ", "s3cret", false},
      {"bob", "s3cret", false},         // another account's password
      {"张三", "密码2", false},
      {"mallory", "s3cret", false},     // unknown name
      {"", "", false},
      {"locked", "", false},            // a hash that no password gives
      {"locked", "!", false},
      {"carol", "s3cret", false},       // only Account elements are accounts
      {"alice", std::string("s3cret\0x", 8), false},
      {"olddes", "s3cret", false},      // DES crypt of this very password
      {"oldmd5", "s3cret", false},      // MD5 crypt of this very password
  };
  for (const Row& row : rows)
    EXPECT_EQ(VerifyCredentials(file, row.name, row.password), row.accepted)
        << row.name << " / " << row.password;
  // Refusals of a readable file are the login dialog's to report; and no password ever
  // reaches the log.
  const std::string log = folder.Log();
  for (const char* secret : {"s3cret", "sesame", "密码"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // An account of another hash type is refused by name; its hash never reaches the log.
  for (const char* name : {"bob", "olddes", "oldmd5"})
    EXPECT_NE(log.find("hash is of a type the login does not accept, login refused: " +
                       std::string(name) + "\r\n"),
              std::string::npos)
        << name << "\n" << log;
  for (const char* hash : {"$6$", "$1$", "abhWCwoTZY2c6", "9jbZKoA5"})
    EXPECT_EQ(log.find(hash), std::string::npos) << hash;
}

TEST(VerifyCredentials, WithoutUsableAccountsEveryoneIsRefusedAndItIsLogged) {
  const std::pair<const char*, const char*> rows[] = {
      {"missing", nullptr},
      {"empty file", ""},
      {"no accounts", "<Accounts/>"},
      {"not well-formed", "<Accounts><Account name=\"alice\" hash=\"$y$j9T$x\"></Accounts>"},
      {"other document", "<Users><Account name=\"alice\" hash=\"$y$\"/></Users>"},
      {"nameless", "<Accounts><Account hash=\"$y$j9T$wxYqhvSESMRNPPqgPWXif0$hIBr7GnszHePdS7l0AGAS"
                   "kAjIqvzMATUZW6gPbcNRMB\"/></Accounts>"},
  };
  for (const auto& [what, content] : rows) {
    TempFolder folder;
    const std::string file =
        content ? folder.Write("accounts.xml", content) : folder.Path("accounts.xml");
    EXPECT_FALSE(VerifyCredentials(file, "alice", "s3cret")) << what;
    EXPECT_FALSE(VerifyCredentials(file, "", "")) << what;
    // Each refusal is one record: the module, the statement's line, the text and the path.
    const std::string text =
        "):accounts file missing, unreadable or empty, login refused: " + file + "\r\n";
    const std::string log = folder.Log();
    size_t records = 0;
    for (size_t start = 0; start < log.size(); ++records) {
      const size_t end = log.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << what;
      const std::string record = log.substr(start, end + 2 - start);
      ASSERT_GT(record.size(), 20u);
      const std::string body = record.substr(20);  // after "YYYY/MM/DD HH:MM:SS "
      const size_t close = body.find(')');
      EXPECT_EQ(body.rfind("Credentials(", 0), 0u) << body;
      EXPECT_GT(std::atoi(body.c_str() + 12), 0) << body;
      EXPECT_EQ(body.substr(close), text) << body;
      start = end + 2;
    }
    EXPECT_EQ(records, 2u) << what << "\n" << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << what;
  }
}

TEST(VerifyCredentials, APipeForTheAccountsFileIsRefusedAtOnce) {
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.Path("accounts.xml").c_str(), 0600), 0);
  // A read that waited for a writer would never return here.
  EXPECT_FALSE(VerifyCredentials(folder.Path("accounts.xml"), "alice", "s3cret"));
  EXPECT_NE(folder.Log().find("accounts file missing, unreadable or empty, login refused: " +
                              folder.Path("accounts.xml")),
            std::string::npos);
}

TEST(VerifyCredentials, AccountsFileLivesInTheResFolder) {
  EXPECT_EQ(AccountsFilePath("exam"), "exam/res/accounts.xml");
}
