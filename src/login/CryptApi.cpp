/*
 * Runs MD5 hashing and RC4 encryption on nettle behind numeric handles, and wraps those handles in
 * owner classes that release them. A cipher run goes provider, hash, hashed data, derived key,
 * then encryption or decryption; each step looks up the handle made by an earlier one. The
 * service's objects live in one map, and a refused call leaves its reason in the last-error field.
 * The owners turn that reason into a result code, so it must be read before another call on the
 * same service fails.
 */
#include "login/CryptApi.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cerrno>
#include <cstring>
#include <new>

// Base of what the map owns. The virtual destructor lets erasing through a base pointer run the
// derived cleanup, and the kind tag tells a lookup which cast is valid.
struct NettleCryptApi::Object {
  enum class Kind { Provider, Hash, Key };
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
};

namespace {

struct ProviderObject : NettleCryptApi::Object {
  static constexpr Kind kKind = Kind::Provider;
  ProviderObject() : Object(kKind) {}
};

struct HashObject : NettleCryptApi::Object {
  static constexpr Kind kKind = Kind::Hash;
  HashObject() : Object(kKind) { md5_init(&ctx); }
  ~HashObject() override { std::memset(digest, 0, sizeof digest); }
  md5_ctx ctx{};
  // Kept after finishing, because md5_digest resets the context: a second key derived from this
  // hash must read the saved value, not digest again.
  uint8_t digest[MD5_DIGEST_SIZE]{};
  bool finished = false;  // a hash that gave its value takes no more data
};

struct KeyObject : NettleCryptApi::Object {
  static constexpr Kind kKind = Kind::Key;
  KeyObject() : Object(kKind) {}
  ~KeyObject() override {
    std::memset(key, 0, sizeof key);
    std::memset(&ctx, 0, sizeof ctx);
  }
  // Kept beside the cipher state, which changes with every byte processed, so that the key stream
  // can be restarted from the original key.
  uint8_t key[MD5_DIGEST_SIZE]{};
  arcfour_ctx ctx{};
};

}  // namespace

// Defined here, where Object is complete: the map's unique_ptr needs the full type to destroy its
// entries.
NettleCryptApi::NettleCryptApi() = default;
NettleCryptApi::~NettleCryptApi() = default;

// Gives null for an unknown handle and also for one of another kind, so a key handle passed as a
// hash is refused before the cast. The pointer is valid until the handle is erased.
template <typename T>
T* NettleCryptApi::Find(CryptHandle handle) {
  auto it = m_objects.find(handle);
  if (it == m_objects.end() || it->second->kind != T::kKind) return nullptr;
  return static_cast<T*>(it->second.get());
}

// Numbers count up from 1 and are not handed out again after a release: with provider 1, hash 2
// and key 3, destroying 2 still makes the next object 4. A stale handle therefore finds nothing
// instead of a newer object.
CryptHandle NettleCryptApi::Add(std::unique_ptr<Object> object) {
  CryptHandle handle = m_next++;
  m_objects.emplace(handle, std::move(object));
  return handle;
}

// Returns false so that a caller can record and refuse in one statement. Success does not reset
// the error, so the value means something only after a false.
bool NettleCryptApi::Fail(int error) {
  m_lastError = error;
  return false;
}

bool NettleCryptApi::AcquireContext(CryptHandle& prov, const char* container,
                                    const char* provider, uint32_t type, uint32_t flags) {
  // There are no stored key containers here: only the default one is offered.
  if (container != nullptr) return Fail(NTE_KEYSET_NOT_DEF);
  if (provider != nullptr && std::strcmp(provider, MS_ENHANCED_PROV) != 0)
    return Fail(NTE_KEYSET_NOT_DEF);
  if (type != PROV_RSA_FULL) return Fail(NTE_PROV_TYPE_NOT_DEF);
  if ((flags & ~CRYPT_NEWKEYSET) != 0) return Fail(NTE_BAD_FLAGS);
  try {
    prov = Add(std::make_unique<ProviderObject>());
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);
  }
  return true;
}

bool NettleCryptApi::ReleaseContext(CryptHandle prov, uint32_t flags) {
  if (!Find<ProviderObject>(prov)) return Fail(EBADF);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  // Hashes and keys hold no link to their provider, so those already made stay usable and must be
  // destroyed separately.
  m_objects.erase(prov);
  return true;
}

bool NettleCryptApi::CreateHash(CryptHandle prov, uint32_t algId, CryptHandle key,
                                uint32_t flags, CryptHandle& hash) {
  if (!Find<ProviderObject>(prov)) return Fail(EBADF);
  if (algId != CALG_MD5) return Fail(NTE_BAD_ALGID);
  if (key != 0) return Fail(NTE_BAD_KEY);  // MD5 is not keyed
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  try {
    hash = Add(std::make_unique<HashObject>());
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);
  }
  return true;
}

bool NettleCryptApi::HashData(CryptHandle hash, const uint8_t* data, size_t n, uint32_t flags) {
  HashObject* object = Find<HashObject>(hash);
  if (!object) return Fail(EBADF);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (object->finished) return Fail(NTE_BAD_HASH_STATE);
  // A null pointer is accepted with a length of zero; nothing is hashed then.
  if (n != 0 && data == nullptr) return Fail(EINVAL);
  if (n != 0) md5_update(&object->ctx, n, data);
  return true;
}

bool NettleCryptApi::DestroyHash(CryptHandle hash) {
  if (!Find<HashObject>(hash)) return Fail(EBADF);
  m_objects.erase(hash);
  return true;
}

bool NettleCryptApi::DeriveKey(CryptHandle prov, uint32_t algId, CryptHandle hash,
                               uint32_t flags, CryptHandle& key) {
  if (!Find<ProviderObject>(prov)) return Fail(EBADF);
  HashObject* source = Find<HashObject>(hash);
  if (!source) return Fail(NTE_BAD_HASH);
  if (algId != CALG_RC4) return Fail(NTE_BAD_ALGID);
  if ((flags & ~CRYPT_EXPORTABLE) != 0) return Fail(NTE_BAD_FLAGS);
  // The first derivation closes the hash to further data; later ones reuse the same digest and
  // give an equal key.
  if (!source->finished) {
    md5_digest(&source->ctx, sizeof source->digest, source->digest);
    source->finished = true;
  }
  try {
    auto object = std::make_unique<KeyObject>();
    // A 128-bit RC4 key derived from MD5 is the 16-byte digest itself.
    std::memcpy(object->key, source->digest, sizeof object->key);
    arcfour_set_key(&object->ctx, sizeof object->key, object->key);
    key = Add(std::move(object));
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);
  }
  return true;
}

bool NettleCryptApi::SetKeyParam(CryptHandle key, uint32_t param, const uint8_t* data,
                                 uint32_t flags) {
  if (!Find<KeyObject>(key)) return Fail(EBADF);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (data == nullptr) return Fail(EINVAL);
  // A stream cipher has no vector, chaining or padding: the values are taken and unused.
  if (param != KP_IV && param != KP_MODE && param != KP_PADDING) return Fail(NTE_BAD_TYPE);
  return true;
}

// Serves both directions, since RC4 XORs the data with the same key stream either way. Without
// `final` the stream continues: two 5-byte calls use stream bytes 0-4 and 5-9. With `final` on the
// first, the second uses 0-4 again.
bool NettleCryptApi::Crypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags,
                           uint8_t* data, size_t len) {
  KeyObject* object = Find<KeyObject>(key);
  if (!object) return Fail(EBADF);
  if (hash != 0) return Fail(NTE_BAD_HASH);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (len != 0 && data == nullptr) return Fail(EINVAL);
  if (len != 0) arcfour_crypt(&object->ctx, len, data, data);
  // The last block of a message restarts the key stream for the next message.
  if (final) arcfour_set_key(&object->ctx, sizeof object->key, object->key);
  return true;
}

bool NettleCryptApi::Encrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags,
                             uint8_t* data, size_t& len, size_t bufLen) {
  // The output is as long as the input, so `len` is left as it is; 10 bytes with room for 8 are
  // refused before the data is touched.
  if (len > bufLen) return Fail(EMSGSIZE);
  return Crypt(key, hash, final, flags, data, len);
}

bool NettleCryptApi::Decrypt(CryptHandle key, CryptHandle hash, bool final, uint32_t flags,
                             uint8_t* data, size_t& len) {
  return Crypt(key, hash, final, flags, data, len);
}

bool NettleCryptApi::DestroyKey(CryptHandle key) {
  if (!Find<KeyObject>(key)) return Fail(EBADF);
  m_objects.erase(key);
  return true;
}

namespace {

// A failed call's last error as a result code. A service that failed without saying why
// still gives a failure: 0 would read as success to every caller.
platform::HRESULT FailureCode(const CryptApi& api) {
  platform::HRESULT code = platform::HResultFromErrno(api.LastError());
  return code < 0 ? code : platform::E_FAIL;
}

}  // namespace

platform::HRESULT CryptProvider::Initialize() {
  Release();
  CryptHandle handle = 0;
  // The second try runs only when the first fails, and its error is the one reported.
  if (!m_api.AcquireContext(handle, nullptr, MS_ENHANCED_PROV, PROV_RSA_FULL, 0) &&
      !m_api.AcquireContext(handle, nullptr, MS_ENHANCED_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET))
    return FailureCode(m_api);
  m_handle = handle;
  return platform::S_OK;
}

void CryptProvider::Release() {
  if (m_handle == 0) return;
  m_api.ReleaseContext(m_handle, 0);
  m_handle = 0;
}

platform::HRESULT CryptHash::Initialize(const CryptProvider& prov, uint32_t algId) {
  Release();
  CryptHandle handle = 0;
  if (!m_api.CreateHash(prov.Get(), algId, 0, 0, handle)) return FailureCode(m_api);
  m_handle = handle;
  return platform::S_OK;
}

// The length is passed explicitly, so zero bytes inside the text are hashed too. Once a key has
// been derived from this hash, adding more text fails.
platform::HRESULT CryptHash::AddString(const std::string& text) {
  if (!m_api.HashData(m_handle, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0))
    return FailureCode(m_api);
  return platform::S_OK;
}

void CryptHash::Release() {
  if (m_handle == 0) return;
  m_api.DestroyHash(m_handle);
  m_handle = 0;
}

// Although `hash` is const here, deriving finishes the service's hash object. The key has its own
// copy of the digest, so hash and provider may be released before it.
platform::HRESULT CryptKey::Initialize(const CryptProvider& prov, uint32_t algId,
                                       const CryptHash& hash, uint32_t flags) {
  Release();
  CryptHandle handle = 0;
  if (!m_api.DeriveKey(prov.Get(), algId, hash.Get(), flags, handle)) return FailureCode(m_api);
  m_handle = handle;
  return platform::S_OK;
}

platform::HRESULT CryptKey::SetParam(uint32_t param, const uint8_t* data) {
  if (!m_api.SetKeyParam(m_handle, param, data, 0)) return FailureCode(m_api);
  return platform::S_OK;
}

platform::HRESULT CryptKey::Encrypt(uint8_t* data, size_t& len, size_t bufLen) {
  // Each call is a complete message (`final` is true), so a text must be passed whole: split over
  // two calls, its second part would start the key stream again.
  if (!m_api.Encrypt(m_handle, 0, true, 0, data, len, bufLen)) return FailureCode(m_api);
  return platform::S_OK;
}

platform::HRESULT CryptKey::Decrypt(uint8_t* data, size_t& len) {
  if (!m_api.Decrypt(m_handle, 0, true, 0, data, len)) return FailureCode(m_api);
  return platform::S_OK;
}

void CryptKey::Release() {
  // An empty owner does nothing, so an explicit release followed by the destructor frees the
  // handle once.
  if (m_handle == 0) return;
  m_api.DestroyKey(m_handle);
  m_handle = 0;
}
