/*
 * Checks how passwords are encrypted to stored text and decrypted again, including result codes,
 * log lines, the order of service calls and the release of handles. LogCapture redirects the
 * global log path while it lives, so it is created before the calls under test. FailingCryptApi
 * hands calls on to a real service, except those a test has chosen to refuse, and notes their
 * names. The tables run the same steps in both directions. The last tests cover the handle owners
 * by themselves and the choice of the key phrase from the setup file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "login/CryptApi.h"
#include "login/PasswordCipher.h"

namespace {

// Points the diagnostic log at a fresh temporary file for one test and reads it back as
// records without their time stamps.
class LogCapture {
 public:
  LogCapture() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be created directly under the
    // root.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cipher-log-XXXXXX";
    char* dir = mkdtemp(pattern.data());
    EXPECT_NE(dir, nullptr);
    // mkdtemp replaces the X characters in place, so the pattern now holds the real folder name.
    m_dir = pattern;
    // Kept for the destructor, because the path is a global shared with the other tests of the
    // program.
    m_saved = g_strLogPath;
    g_strLogPath = m_dir + "/log.txt";
  }
  ~LogCapture() {
    // The path goes back before the folder is deleted, so later records do not aim at a folder
    // that is gone.
    g_strLogPath = m_saved;
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not let out.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // If nothing was logged there is no file, the stream stays empty and the result is an empty
  // list.
  std::vector<std::string> Records() const {
    std::ifstream in(m_dir + "/log.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> records;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string record = text.substr(start, end - start);
      // "YYYY/MM/DD HH:MM:SS " is 20 characters.
      records.push_back(record.size() >= 20 ? record.substr(20) : record);
    }
    // The loop leaves start just behind the last line break, so the two are equal only if the log
    // ends with one.
    EXPECT_EQ(start, text.size()) << "a record without its line end";
    return records;
  }

 private:
  std::string m_dir, m_saved;
};

// The real service with one chosen call made to fail, recording every call by name.
class FailingCryptApi : public CryptApi {
 public:
  // The names must match the strings built in the methods below: AcquireContext carries its flags,
  // SetKeyParam its parameter number and Encrypt its buffer length, so that similar calls can be
  // failed separately.
  std::set<std::string> failCalls;  // e.g. "CreateHash", "SetKeyParam(4)"
  // What LastError reports after a refused call: an errno value above 0 or a service code below 0.
  int error = 0;
  std::vector<std::string> calls;
  // Calls that are not refused create real handles here, so its count of open handles shows
  // whether everything was released.
  NettleCryptApi real;

  bool AcquireContext(CryptHandle& prov, const char* container, const char* provider,
                      uint32_t type, uint32_t flags) override {
    // A refused call does not get through to the real service, so it leaves no handle behind that
    // would need releasing.
    if (Fails("AcquireContext(" + std::to_string(flags) + ")")) return false;
    return real.AcquireContext(prov, container, provider, type, flags);
  }
  bool ReleaseContext(CryptHandle prov, uint32_t flags) override {
    // The three release calls are noted without going through Fails. They cannot be made to fail,
    // and they leave m_failed alone, so the error can still be read after cleaning up.
    calls.push_back("ReleaseContext");
    return real.ReleaseContext(prov, flags);
  }
  bool CreateHash(CryptHandle prov, uint32_t algId, CryptHandle key, uint32_t flags,
                  CryptHandle& hash) override {
    if (Fails("CreateHash")) return false;
    return real.CreateHash(prov, algId, key, flags, hash);
  }
  bool HashData(CryptHandle hash, const uint8_t* data, size_t n, uint32_t flags) override {
    if (Fails("HashData")) return false;
    return real.HashData(hash, data, n, flags);
  }
  bool DestroyHash(CryptHandle hash) override {
    calls.push_back("DestroyHash");
    return real.DestroyHash(hash);
  }
  bool DeriveKey(CryptHandle prov, uint32_t algId, CryptHandle hash, uint32_t flags,
                 CryptHandle& key) override {
    if (Fails("DeriveKey")) return false;
    return real.DeriveKey(prov, algId, hash, flags, key);
  }
  bool SetKeyParam(CryptHandle key, uint32_t param, const uint8_t* data,
                   uint32_t flags) override {
    if (Fails("SetKeyParam(" + std::to_string(param) + ")")) return false;
    return real.SetKeyParam(key, param, data, flags);
  }
  bool Encrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags, uint8_t* data,
               size_t& len, size_t bufLen) override {
    if (Fails("Encrypt(" + std::to_string(bufLen) + ")")) return false;
    return real.Encrypt(key, hash, final, flags, data, len, bufLen);
  }
  bool Decrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags, uint8_t* data,
               size_t& len) override {
    if (Fails("Decrypt")) return false;
    return real.Decrypt(key, hash, final, flags, data, len);
  }
  bool DestroyKey(CryptHandle key) override {
    calls.push_back("DestroyKey");
    return real.DestroyKey(key);
  }
  int LastError() const override { return m_failed ? error : real.LastError(); }

 private:
  bool Fails(const std::string& call) {
    calls.push_back(call);
    // Set anew by each call that comes through here, so a success after a refusal sends LastError
    // back to the real service.
    m_failed = failCalls.count(call) != 0;
    return m_failed;
  }
  bool m_failed = false;
};

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Stored texts computed apart from this code (openssl rc4 under the MD5 of the phrase,
// then base64, with the line break put in by hand).
struct KnownAnswer {
  const char* what;
  std::string plain;
  std::string phrase;
  std::string stored;
};
// Sixty characters, three more than the 57 bytes that fill one Base64 line; the known answers cut
// it to 57 and 58 to test the break.
const std::string kSixty = "The quick brown fox jumps over the lazy dog, twice 012345678";
const std::string kSixtyLine =
    "SkKuSokPpzGEVUoSLKPXvxtY7T/7K3pYM43bVrql/KlX8sdo5bjStg9oaHNRUC+Ie/VCrJHDI6VB";
// The cipher keeps the length, so 10 bytes give 16 characters with "==" and 11 give "=". The same
// phrase gives the same key stream, which is why the first two rows share their first 13
// characters. The GBK row is used by its index 5 in a test, so new rows belong behind it.
const KnownAnswer kKnownAnswers[] = {
    {"10 bytes", "Secret1234", "Mirb7153", "TU+wFB8X/7CzSV=="},
    {"11 bytes", "Secret12345", "Mirb7153", "TU+bLZ1X/6SmNE6="},
    {"57 bytes", kSixty.substr(0, 57), "Mirb7153", kSixtyLine + "\r\n"},
    {"58 bytes", kSixty.substr(0, 58), "Mirb7153", kSixtyLine + "\r\nsQ=="},
    {"60 bytes", kSixty, "Mirb7153", kSixtyLine + "\r\nsSJ3"},
    {"GBK password", "\xC3\xDC\xC2\xEB\xB2\xE2\xCA\xD4", "Mirb7153", "3fYJgUqYBIY="},
    {"other phrase", "Secret1234", "Other-Phrase", "cheJzGyLcGpQQQ=="},
};

}  // namespace

// Both directions are compared with fixed texts, because a mistake made alike in encrypting and
// decrypting would survive a mere round trip.
TEST(PasswordCipher, KnownAnswers) {
  LogCapture log;
  for (const KnownAnswer& row : kKnownAnswers) {
    std::string stored;
    EXPECT_EQ(EncryptString(row.plain, stored, row.phrase), 0) << row.what;
    EXPECT_EQ(stored, row.stored) << row.what;
    std::vector<uint8_t> plain;
    EXPECT_EQ(DecryptString(row.stored, plain, row.phrase), 0) << row.what;
    EXPECT_EQ(Text(plain), row.plain) << row.what;
  }
  // The code-page literal is the same GBK password as the table's bytes.
  EXPECT_EQ(std::string("密码测试"), kKnownAnswers[5].plain);
}

TEST(PasswordCipher, ProgressLinesAndNothingElseOnSuccess) {
  LogCapture log;
  std::string stored;
  ASSERT_EQ(EncryptString("Secret1234", stored, "Mirb7153"), 0);
  std::vector<uint8_t> plain;
  ASSERT_EQ(DecryptString(stored, plain, "Mirb7153"), 0);
  EXPECT_EQ(log.Records(), (std::vector<std::string>{"Tarnwell(490):Encrypt STREAM ",
                                                      "Tarnwell(682):Decrypt STREAM "}));
}

TEST(PasswordCipher, EmptyPasswordIsABase64Failure) {
  LogCapture log;
  std::string out;
  EXPECT_EQ(EncryptString("", out, "Mirb7153"), kCipherBase64Failed);
  EXPECT_EQ(out, "");
  std::string kept = "previous";
  EXPECT_EQ(EncryptString("", kept, "Mirb7153"), kCipherBase64Failed);
  EXPECT_EQ(kept, "previous");
  // The progress line shows that encryption itself ran; it is the encoder that refuses zero bytes.
  // Two calls were made above, so the pair appears twice.
  const std::vector<std::string> once = {"Tarnwell(490):Encrypt STREAM ",
                                         "Tarnwell(513):Base64Encode return FALSE"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(log.Records(), twice);
}

TEST(PasswordCipher, StoredTextWithoutAlphabetCharactersHoldsNoData) {
  LogCapture log;
  // Empty text, padding only, characters outside the alphabet and bytes above 0x7F all decode to
  // nothing, so the output keeps its old three bytes.
  for (const std::string stored : {"", "====", "\r\n \t-_!?", "\xA3\xBD\xA3\xBD"}) {
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(DecryptString(stored, out, "Mirb7153"), kCipherBase64Failed);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
  EXPECT_EQ(log.Records(), std::vector<std::string>(4, "Tarnwell(529):newLen<=0"));
}

TEST(PasswordCipher, LineBreaksAndStrayCharactersDoNotChangeTheResult) {
  LogCapture log;
  const std::string stored = kSixtyLine + "\r\nsSJ3";
  // The same characters without the break, with breaks and signs scattered among them, and between
  // control and high bytes. The "-" and "_" have to be skipped, not read as alphabet letters.
  const std::string variants[] = {
      kSixtyLine + "sSJ3",
      " SkKu\r\nSokPpzGE\nVUoSLKP*Xvx tY7T/7K3pYM43bVrql/KlX8sdo5bjStg9oaHNRUC+Ie/VCrJHDI6VB"
      "\r\n\r\nsS=J3==\t",
      "\x01" + kSixtyLine + "\r\n-sSJ3_\x7F\xFF",
  };
  for (const std::string& text : variants) {
    std::vector<uint8_t> plain;
    EXPECT_EQ(DecryptString(text, plain, "Mirb7153"), 0);
    EXPECT_EQ(Text(plain), kSixty);
  }
}

TEST(PasswordCipher, WrongPhraseDecryptsToOtherBytes) {
  LogCapture log;
  std::vector<uint8_t> plain;
  // A wrong phrase still returns 0 and the same number of bytes, so the result code says nothing
  // about whether the phrase was right.
  EXPECT_EQ(DecryptString("TU+wFB8X/7CzSV==", plain, "Mirb7154"), 0);
  EXPECT_EQ(plain.size(), 10u);
  EXPECT_NE(Text(plain), "Secret1234");
}

TEST(PasswordCipher, LongPasswordsRoundTripUpToTheBufferLength) {
  LogCapture log;
  // The sizes cover the three group remainders, both sides of the 57-byte line and the longest
  // password that is accepted.
  for (size_t n : std::initializer_list<size_t>{1, 2, 3, 56, 57, 1000, kCipherBufferLength}) {
    std::string password;
    // Gives printable characters from 0x21 to 0x7E. 7 and 94 share no factor, so all 94 values
    // come up before the pattern repeats.
    for (size_t i = 0; i < n; ++i) password += static_cast<char>(0x21 + (i * 7) % 94);
    std::string stored;
    ASSERT_EQ(EncryptString(password, stored, "Mirb7153"), 0) << n;
    std::vector<uint8_t> plain;
    ASSERT_EQ(DecryptString(stored, plain, "Mirb7153"), 0) << n;
    EXPECT_EQ(Text(plain), password) << n;
  }
}

TEST(PasswordCipher, LongerPasswordIsRefusedAsAFailedEncryption) {
  LogCapture log;
  std::string out = "kept";
  const int result = EncryptString(std::string(kCipherBufferLength + 1, 'x'), out, "Mirb7153");
  // The errno value sits in the low 16 bits under 0x80070000.
  EXPECT_EQ(result, static_cast<int>(0x80070000u | EMSGSIZE));
  EXPECT_EQ(out, "kept");
  char expected[64];
  // The line is formatted here because the number behind EMSGSIZE differs between systems.
  std::snprintf(expected, sizeof expected, "Tarnwell(498)[%x]:derKey.Encrypt 失败",
                0x80070000u | EMSGSIZE);
  EXPECT_EQ(log.Records(),
            (std::vector<std::string>{"Tarnwell(490):Encrypt STREAM ", expected}));
}

namespace {

// One step made to fail, with what both directions must report. The two line values are the
// numbers in the log prefix, and 0 means that this direction does not have the step.
struct StepFailure {
  std::set<std::string> calls;
  int error;
  int encryptLine, decryptLine;
  std::string message;
  std::vector<std::string> releases;  // what had been acquired, in the order it goes
};

// Handles go in the reverse of the order in which they were acquired: the key, then the hash, then
// the provider.
const std::vector<std::string> kAll = {"DestroyKey", "DestroyHash", "ReleaseContext"};
const std::vector<std::string> kHashAndProvider = {"DestroyHash", "ReleaseContext"};

// Both AcquireContext variants have to fail in the first row, because the second is a retry that
// would succeed. A row releases only what existed by then: a failed DeriveKey leaves no key, so
// the hash and the provider remain.
const StepFailure kStepFailures[] = {
    {{"AcquireContext(0)", "AcquireContext(8)"}, EACCES, 368, 559, "prov.Initialize 失败", {}},
    {{"CreateHash"}, static_cast<int>(NTE_BAD_ALGID), 377, 568, "md5.Initialize 失败",
     {"ReleaseContext"}},
    {{"HashData"}, ENOMEM, 385, 576, "md5.AddString 失败", kHashAndProvider},
    {{"DeriveKey"}, static_cast<int>(NTE_BAD_HASH), 407, 598, "derKey.Initialize 失败",
     kHashAndProvider},
    {{"SetKeyParam(1)"}, EINVAL, 423, 614, "derKey.SetParam(KP_IV 失败", kAll},
    {{"SetKeyParam(4)"}, static_cast<int>(NTE_BAD_TYPE), 431, 622, "derKey.SetParam(KP_MODE 失败",
     kAll},
    // Only the low 16 bits of an error number go into the code.
    {{"SetKeyParam(3)"}, 0x12345, 440, 631, "derKey.SetParam(KP_PADDING 失败", kAll},
    {{"Encrypt(2008)"}, EIO, 498, 0, "derKey.Encrypt 失败", kAll},
    {{"Decrypt"}, static_cast<int>(NTE_BAD_KEY), 0, 694, "derKey.Decrypt 失败", kAll},
};

// An errno value is placed under 0x80070000 with its low 16 bits, so 0x12345 becomes 0x80072345.
// Service codes are already below 0 and pass unchanged.
int CodeOf(int error) {
  return error > 0 ? static_cast<int>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu))
                   : error;
}

// The code is printed as unsigned hexadecimal, so a negative one appears with its eight digits and
// no minus sign.
std::string FailureLine(int line, int error, const std::string& message) {
  char text[128];
  std::snprintf(text, sizeof text, "Tarnwell(%d)[%x]:%s", line,
                static_cast<uint32_t>(CodeOf(error)), message.c_str());
  return text;
}

// Filters the noted calls without reordering them, so comparing the result checks the order of
// release too.
std::vector<std::string> Releases(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls)
    if (call == "DestroyKey" || call == "DestroyHash" || call == "ReleaseContext")
      out.push_back(call);
  return out;
}

}  // namespace

TEST(PasswordCipher, EachFailingStepIsLoggedAndWhatWasAcquiredIsReleasedInOrder) {
  for (const StepFailure& step : kStepFailures) {
    // Names the refused call in the failure output, since all rows run through the same checks.
    SCOPED_TRACE(*step.calls.begin());
    if (step.encryptLine != 0) {
      // A capture for each direction, destroyed at the end of its block, so that its records
      // belong to a single call.
      LogCapture log;
      FailingCryptApi api;
      api.failCalls = step.calls;
      api.error = step.error;
      // The old content must survive: a failed call does not touch the caller's output.
      std::string out = "kept";
      EXPECT_EQ(EncryptString(api, "Secret1234", out, "Mirb7153"), CodeOf(step.error));
      EXPECT_EQ(out, "kept");
      std::vector<std::string> lines;
      // The progress line is written once the key is ready, just before the encryption itself, so
      // a failure in an earlier step comes without it.
      if (step.encryptLine == 498) lines.push_back("Tarnwell(490):Encrypt STREAM ");
      lines.push_back(FailureLine(step.encryptLine, step.error, step.message));
      EXPECT_EQ(log.Records(), lines);
      EXPECT_EQ(Releases(api.calls), step.releases);
      // The real service must have nothing open, whichever step failed.
      EXPECT_EQ(api.real.OpenHandles(), 0u);
    }
    if (step.decryptLine != 0) {
      LogCapture log;
      FailingCryptApi api;
      api.failCalls = step.calls;
      api.error = step.error;
      std::vector<uint8_t> out = {7};
      EXPECT_EQ(DecryptString(api, "TU+wFB8X/7CzSV==", out, "Mirb7153"), CodeOf(step.error));
      EXPECT_EQ(out, std::vector<uint8_t>{7});
      std::vector<std::string> lines;
      // As in the other direction, only a failure of the last step comes after the progress line.
      if (step.decryptLine == 694) lines.push_back("Tarnwell(682):Decrypt STREAM ");
      lines.push_back(FailureLine(step.decryptLine, step.error, step.message));
      EXPECT_EQ(log.Records(), lines);
      EXPECT_EQ(Releases(api.calls), step.releases);
      EXPECT_EQ(api.real.OpenHandles(), 0u);
    }
  }
}

TEST(PasswordCipher, StepsRunInOrderAndTheProviderIsRetriedWithANewKeySet) {
  LogCapture log;
  FailingCryptApi api;
  // Only the first attempt is refused, so the one with flags 8 goes through and the stored text
  // equals the known answer.
  api.failCalls = {"AcquireContext(0)"};
  api.error = static_cast<int>(NTE_KEYSET_NOT_DEF);
  std::string stored;
  ASSERT_EQ(EncryptString(api, "Secret1234", stored, "Mirb7153"), 0);
  EXPECT_EQ(stored, "TU+wFB8X/7CzSV==");
  EXPECT_EQ(api.calls, (std::vector<std::string>{
                           "AcquireContext(0)", "AcquireContext(8)", "CreateHash", "HashData",
                           "DeriveKey", "SetKeyParam(1)", "SetKeyParam(4)", "SetKeyParam(3)",
                           "Encrypt(2008)", "DestroyKey", "DestroyHash", "ReleaseContext"}));
  EXPECT_EQ(api.real.OpenHandles(), 0u);

  // Nothing is refused here, so the provider is acquired at the first attempt and no second one
  // appears in the list.
  FailingCryptApi decrypting;
  std::vector<uint8_t> plain;
  ASSERT_EQ(DecryptString(decrypting, stored, plain, "Mirb7153"), 0);
  EXPECT_EQ(Text(plain), "Secret1234");
  EXPECT_EQ(decrypting.calls, (std::vector<std::string>{
                                  "AcquireContext(0)", "CreateHash", "HashData", "DeriveKey",
                                  "SetKeyParam(1)", "SetKeyParam(4)", "SetKeyParam(3)",
                                  "Decrypt", "DestroyKey", "DestroyHash", "ReleaseContext"}));
}

TEST(PasswordCipher, NoDataMeansNoServiceCalls) {
  LogCapture log;
  FailingCryptApi api;
  std::vector<uint8_t> out;
  EXPECT_EQ(DecryptString(api, "==\r\n", out, "Mirb7153"), kCipherBase64Failed);
  // Text without data is turned down before the provider is acquired, so there is nothing to
  // release either.
  EXPECT_TRUE(api.calls.empty());
}

TEST(CryptOwners, StartEmptyAndAreEmptyAgainAfterRelease) {
  NettleCryptApi api;
  // The owners refer to the service and are declared after it, so they are destroyed before it.
  CryptProvider prov(api);
  CryptHash md5(api);
  CryptKey key(api);
  EXPECT_EQ(prov.Get(), 0u);
  ASSERT_EQ(prov.Initialize(), 0);
  ASSERT_EQ(md5.Initialize(prov, CALG_MD5), 0);
  ASSERT_EQ(md5.AddString("Mirb7153"), 0);
  ASSERT_EQ(key.Initialize(prov, CALG_RC4, md5, CRYPT_EXPORTABLE), 0);
  // One handle each for the provider, the hash and the key.
  EXPECT_EQ(api.OpenHandles(), 3u);
  // A hash that has given its value takes no more data.
  EXPECT_EQ(md5.AddString("more"), NTE_BAD_HASH_STATE);
  // A wrong algorithm is the service's refusal, as a code below 0.
  CryptHash sha(api);
  EXPECT_EQ(sha.Initialize(prov, 0x8004), NTE_BAD_ALGID);
  // A refused Initialize leaves the owner empty, so it has nothing to release later.
  EXPECT_EQ(sha.Get(), 0u);
  key.Release();
  EXPECT_EQ(key.Get(), 0u);
  key.Release();  // releasing an empty owner does nothing
  md5.Release();
  prov.Release();
  EXPECT_EQ(api.OpenHandles(), 0u);
}

namespace {

// A temporary installation folder with a res folder.
class TempInstall {
 public:
  // Only the empty res folder is made; without WriteSetup the installation has no setup file,
  // which one of the checks relies on.
  TempInstall() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cipher-app-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::filesystem::create_directory(m_dir + "/res");
  }
  ~TempInstall() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& Dir() const { return m_dir; }
  void WriteSetup(const std::string& text) const {
    // Binary mode writes the GBK bytes and line ends just as the test gives them.
    std::ofstream(m_dir + "/res/setup.xml", std::ios::binary) << text;
  }

 private:
  std::string m_dir;
};

}  // namespace

TEST(PasswordKeyPhrase, ReadFromTheSetupFileOrTheDefault) {
  LogCapture log;
  const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n";
  // Only a non-empty attribute on a setup root is taken. An empty or absent attribute, another
  // root element and a file that does not parse all lead to the default phrase.
  const std::pair<std::string, std::string> rows[] = {
      {gbk + "<setup commentary=\"http://h/\" PasswordKeyPhrase=\"短语-7153\"/>", "短语-7153"},
      {gbk + "<setup PasswordKeyPhrase=\"\"/>", "Mirb7153"},
      {gbk + "<setup commentary=\"http://h/\"/>", "Mirb7153"},
      {gbk + "<other PasswordKeyPhrase=\"x\"/>", "Mirb7153"},
      {"<setup PasswordKeyPhrase=\"unclosed\"", "Mirb7153"},
  };
  for (const auto& [file, phrase] : rows) {
    TempInstall app;
    app.WriteSetup(file);
    EXPECT_EQ(PasswordKeyPhrase(app.Dir()), phrase) << file;
  }
  // A res folder without a setup file also gives the default.
  TempInstall empty;
  EXPECT_EQ(PasswordKeyPhrase(empty.Dir()), "Mirb7153");
}
