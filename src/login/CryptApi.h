// The cryptographic service the stored-password cipher is written against: a provider
// context, MD5 hash objects and RC4 keys behind handles, in the shape of the platform
// calls the cipher makes (acquire, create hash, hash data, derive key, set key parameter,
// encrypt, decrypt, destroy). Every call answers true or false; after false, LastError
// gives the failure as an error number (above 0) or a result code (below 0), as the
// platform's last-error value does.
//
// NettleCryptApi is the real service (nettle's md5 and arcfour). Tests wrap it to make a
// chosen call fail and to see the order in which handles are released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Types.h"

using CryptHandle = uintptr_t;  // 0 is no handle

constexpr char MS_ENHANCED_PROV[] = "Microsoft Enhanced Cryptographic Provider v1.0";
constexpr uint32_t PROV_RSA_FULL = 1;
constexpr uint32_t CRYPT_NEWKEYSET = 8;
constexpr uint32_t CALG_MD5 = 0x8003;
constexpr uint32_t CALG_RC4 = 0x6801;
constexpr uint32_t CRYPT_EXPORTABLE = 1;
constexpr uint32_t KP_IV = 1;
constexpr uint32_t KP_PADDING = 3;
constexpr uint32_t KP_MODE = 4;
constexpr uint32_t CRYPT_MODE_CBC = 1;
constexpr uint32_t PKCS5_PADDING = 1;

// Result codes of the service's own refusals.
constexpr platform::HRESULT NTE_BAD_HASH = static_cast<platform::HRESULT>(0x80090002u);
constexpr platform::HRESULT NTE_BAD_KEY = static_cast<platform::HRESULT>(0x80090003u);
constexpr platform::HRESULT NTE_BAD_ALGID = static_cast<platform::HRESULT>(0x80090008u);
constexpr platform::HRESULT NTE_BAD_FLAGS = static_cast<platform::HRESULT>(0x80090009u);
constexpr platform::HRESULT NTE_BAD_TYPE = static_cast<platform::HRESULT>(0x8009000Au);
constexpr platform::HRESULT NTE_BAD_HASH_STATE = static_cast<platform::HRESULT>(0x8009000Bu);
constexpr platform::HRESULT NTE_PROV_TYPE_NOT_DEF = static_cast<platform::HRESULT>(0x80090017u);
constexpr platform::HRESULT NTE_KEYSET_NOT_DEF = static_cast<platform::HRESULT>(0x80090019u);

class CryptApi {
 public:
  virtual ~CryptApi() = default;
  virtual bool AcquireContext(CryptHandle& prov, const char* container, const char* provider,
                              uint32_t type, uint32_t flags) = 0;
  virtual bool ReleaseContext(CryptHandle prov, uint32_t flags) = 0;
  virtual bool CreateHash(CryptHandle prov, uint32_t algId, CryptHandle key, uint32_t flags,
                          CryptHandle& hash) = 0;
  virtual bool HashData(CryptHandle hash, const uint8_t* data, size_t n, uint32_t flags) = 0;
  virtual bool DestroyHash(CryptHandle hash) = 0;
  virtual bool DeriveKey(CryptHandle prov, uint32_t algId, CryptHandle hash, uint32_t flags,
                         CryptHandle& key) = 0;
  virtual bool SetKeyParam(CryptHandle key, uint32_t param, const uint8_t* data,
                           uint32_t flags) = 0;
  // In place: `len` bytes of `data` in, `len` bytes out; `bufLen` is what `data` can hold.
  virtual bool Encrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags,
                       uint8_t* data, size_t& len, size_t bufLen) = 0;
  virtual bool Decrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags,
                       uint8_t* data, size_t& len) = 0;
  virtual bool DestroyKey(CryptHandle key) = 0;
  virtual int LastError() const = 0;
};

class NettleCryptApi final : public CryptApi {
 public:
  NettleCryptApi();
  ~NettleCryptApi() override;
  NettleCryptApi(const NettleCryptApi&) = delete;
  NettleCryptApi& operator=(const NettleCryptApi&) = delete;

  bool AcquireContext(CryptHandle& prov, const char* container, const char* provider,
                      uint32_t type, uint32_t flags) override;
  bool ReleaseContext(CryptHandle prov, uint32_t flags) override;
  bool CreateHash(CryptHandle prov, uint32_t algId, CryptHandle key, uint32_t flags,
                  CryptHandle& hash) override;
  bool HashData(CryptHandle hash, const uint8_t* data, size_t n, uint32_t flags) override;
  bool DestroyHash(CryptHandle hash) override;
  bool DeriveKey(CryptHandle prov, uint32_t algId, CryptHandle hash, uint32_t flags,
                 CryptHandle& key) override;
  bool SetKeyParam(CryptHandle key, uint32_t param, const uint8_t* data,
                   uint32_t flags) override;
  bool Encrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags, uint8_t* data,
               size_t& len, size_t bufLen) override;
  bool Decrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags, uint8_t* data,
               size_t& len) override;
  bool DestroyKey(CryptHandle key) override;
  int LastError() const override { return m_lastError; }

  // Handles not yet destroyed or released (all kinds).
  size_t OpenHandles() const { return m_objects.size(); }

  struct Object;  // what a handle stands for; defined with the implementation

 private:
  template <typename T>
  T* Find(CryptHandle handle);
  CryptHandle Add(std::unique_ptr<Object> object);
  bool Fail(int error);
  bool Crypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags, uint8_t* data,
             size_t len);

  std::map<CryptHandle, std::unique_ptr<Object>> m_objects;
  CryptHandle m_next = 1;
  int m_lastError = 0;
};

// The three handle owners. Each starts empty, holds at most one handle, and releases it
// when released explicitly or destroyed, after which it is empty again. Their operations
// give S_OK or the failure code of the call that failed (see platform::HResultFromErrno).
class CryptProvider {
 public:
  explicit CryptProvider(CryptApi& api) : m_api(api) {}
  ~CryptProvider() { Release(); }
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;

  // The enhanced provider without a key container; a second try creates the key set.
  platform::HRESULT Initialize();
  void Release();
  CryptHandle Get() const { return m_handle; }
  CryptApi& Api() const { return m_api; }

 private:
  CryptApi& m_api;
  CryptHandle m_handle = 0;
};

class CryptHash {
 public:
  explicit CryptHash(CryptApi& api) : m_api(api) {}
  ~CryptHash() { Release(); }
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;

  platform::HRESULT Initialize(const CryptProvider& prov, uint32_t algId);
  // Hashes the text's bytes, without a terminator.
  platform::HRESULT AddString(const std::string& text);
  void Release();
  CryptHandle Get() const { return m_handle; }

 private:
  CryptApi& m_api;
  CryptHandle m_handle = 0;
};

class CryptKey {
 public:
  explicit CryptKey(CryptApi& api) : m_api(api) {}
  ~CryptKey() { Release(); }
  CryptKey(const CryptKey&) = delete;
  CryptKey& operator=(const CryptKey&) = delete;

  platform::HRESULT Initialize(const CryptProvider& prov, uint32_t algId, const CryptHash& hash,
                               uint32_t flags);
  platform::HRESULT SetParam(uint32_t param, const uint8_t* data);
  platform::HRESULT Encrypt(uint8_t* data, size_t& len, size_t bufLen);
  platform::HRESULT Decrypt(uint8_t* data, size_t& len);
  void Release();
  CryptHandle Get() const { return m_handle; }

 private:
  CryptApi& m_api;
  CryptHandle m_handle = 0;
};
