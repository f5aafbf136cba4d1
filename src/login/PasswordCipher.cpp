#include "login/PasswordCipher.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <stdexcept>

#include "base/Base64.h"
#include "base/Log.h"
#include "login/CryptApi.h"
#include "platform/Types.h"
#include "xml/XmlCursor.h"

namespace {

using platform::HRESULT;

// The log names the application module and fixed positions, so that a line in an
// operator's log leads to the step that wrote it whatever the build.
constexpr char kSource[] = "Tarnwell";

struct StepLines {
  int provider, hash, phrase, key, iv, mode, padding;
};
constexpr StepLines kEncryptLines{368, 377, 385, 407, 423, 431, 440};
constexpr StepLines kDecryptLines{559, 568, 576, 598, 614, 622, 631};

// Failure codes are logged in lower-case hexadecimal, as their unsigned 32-bit value.
unsigned Hex(HRESULT hr) { return static_cast<uint32_t>(hr); }

// The password's bytes do not outlive the call in the work buffer.
struct WipeOnExit {
  std::vector<uint8_t>& bytes;
  ~WipeOnExit() {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  }
};

// The vector is built at run time rather than kept as data; RC4 takes no vector, but the
// service expects every key to be given one before use.
std::array<uint8_t, 8> MakeInitialisationVector() {
  std::array<uint8_t, 8> iv{};
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0x10 * i + i);
  return iv;
}

// Acquires the provider, hashes the phrase and derives the key with its three settings:
// S_OK, or the code of the first step that failed (logged).
HRESULT PrepareKey(CryptProvider& prov, CryptHash& md5, CryptKey& derKey,
                   const std::string& keyPhrase, const StepLines& line) {
  HRESULT hr = prov.Initialize();
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:prov.Initialize 失败\n", kSource, line.provider, Hex(hr));
    return hr;
  }
  hr = md5.Initialize(prov, CALG_MD5);
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:md5.Initialize 失败\n", kSource, line.hash, Hex(hr));
    return hr;
  }
  hr = md5.AddString(keyPhrase);
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:md5.AddString 失败\n", kSource, line.phrase, Hex(hr));
    return hr;
  }
  hr = derKey.Initialize(prov, CALG_RC4, md5, CRYPT_EXPORTABLE);
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.Initialize 失败\n", kSource, line.key, Hex(hr));
    return hr;
  }
  const std::array<uint8_t, 8> iv = MakeInitialisationVector();
  hr = derKey.SetParam(KP_IV, iv.data());
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.SetParam(KP_IV 失败\n", kSource, line.iv, Hex(hr));
    return hr;
  }
  const uint32_t mode = CRYPT_MODE_CBC;
  hr = derKey.SetParam(KP_MODE, reinterpret_cast<const uint8_t*>(&mode));
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.SetParam(KP_MODE 失败\n", kSource, line.mode, Hex(hr));
    return hr;
  }
  const uint32_t padding = PKCS5_PADDING;
  hr = derKey.SetParam(KP_PADDING, reinterpret_cast<const uint8_t*>(&padding));
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.SetParam(KP_PADDING 失败\n", kSource, line.padding, Hex(hr));
    return hr;
  }
  return platform::S_OK;
}

// Key before hash before provider, on success; the owners' destructors keep the same
// order (reverse of declaration) on every early return.
void ReleaseAll(CryptKey& derKey, CryptHash& md5, CryptProvider& prov) {
  derKey.Release();
  md5.Release();
  prov.Release();
}

}  // namespace

int EncryptString(CryptApi& api, const std::string& plain, std::string& out,
                  const std::string& keyPhrase) {
  const size_t n = plain.size();
  // The work buffer is at least as long as the call is told; longer passwords are
  // refused by the encryption call itself (logged as a failed encryption).
  std::vector<uint8_t> work;
  try {
    work.assign(n > kCipherBufferLength ? n : kCipherBufferLength, 0);
  } catch (const std::bad_alloc&) {
    WriteLog("%s(%d)[%x]:derKey.Encrypt 失败\n", kSource, 498, Hex(platform::E_OUTOFMEMORY));
    return platform::E_OUTOFMEMORY;
  }
  WipeOnExit wipe{work};
  std::copy(plain.begin(), plain.end(), work.begin());

  CryptProvider prov(api);
  CryptHash md5(api);
  CryptKey derKey(api);
  HRESULT hr = PrepareKey(prov, md5, derKey, keyPhrase, kEncryptLines);
  if (hr < 0) return hr;

  WriteLog("%s(%d):Encrypt STREAM \n", kSource, 490);
  size_t len = n;
  hr = derKey.Encrypt(work.data(), len, kCipherBufferLength);
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.Encrypt 失败\n", kSource, 498, Hex(hr));
    return hr;
  }

  // Exactly n bytes are encoded: RC4 gives as many bytes as it is given.
  std::string encoded;
  if (!Base64Encode(work.data(), n, encoded)) {
    WriteLog("%s(%d):Base64Encode return FALSE\n", kSource, 513);
    ReleaseAll(derKey, md5, prov);
    return kCipherBase64Failed;
  }
  out.swap(encoded);
  ReleaseAll(derKey, md5, prov);
  return 0;
}

int DecryptString(CryptApi& api, const std::string& stored, std::vector<uint8_t>& out,
                  const std::string& keyPhrase) {
  const size_t m = Base64DecodedLength(stored);
  if (m == 0) {
    WriteLog("%s(%d):newLen<=0\n", kSource, 529);
    return kCipherBase64Failed;
  }
  std::vector<uint8_t> data;
  size_t decoded = 0;
  bool ok = false;
  try {
    data.resize(m);
    ok = Base64Decode(stored, data.data(), data.size(), decoded) && decoded == m;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    WriteLog("%s(%d):Base64Decode return FALSE\n", kSource, 537);
    return kCipherBase64Failed;
  }

  CryptProvider prov(api);
  CryptHash md5(api);
  CryptKey derKey(api);
  HRESULT hr = PrepareKey(prov, md5, derKey, keyPhrase, kDecryptLines);
  if (hr < 0) return hr;

  WriteLog("%s(%d):Decrypt STREAM \n", kSource, 682);
  size_t len = m;
  hr = derKey.Decrypt(data.data(), len);
  if (hr < 0) {
    WriteLog("%s(%d)[%x]:derKey.Decrypt 失败\n", kSource, 694, Hex(hr));
    return hr;
  }
  data.resize(len);
  out.swap(data);
  ReleaseAll(derKey, md5, prov);
  return 0;
}

int EncryptString(const std::string& plain, std::string& out, const std::string& keyPhrase) {
  NettleCryptApi api;
  return EncryptString(api, plain, out, keyPhrase);
}

int DecryptString(const std::string& stored, std::vector<uint8_t>& out,
                  const std::string& keyPhrase) {
  NettleCryptApi api;
  return DecryptString(api, stored, out, keyPhrase);
}

std::string PasswordKeyPhrase(const std::string& appPath) {
  try {
    XmlCursor setup;
    if (setup.LoadFromFile(appPath + "/res/setup.xml") && setup.MoveTo("/setup")) {
      std::string phrase = setup.GetAttr("PasswordKeyPhrase");
      if (!phrase.empty()) return phrase;
    }
  } catch (const std::exception&) {
    // An unreadable setup file leaves the default, as a missing one does.
  }
  return kDefaultPasswordKeyPhrase;
}
