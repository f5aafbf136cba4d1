// The stored-password cipher: the remembered password is kept in the profile as the
// Base64 text of its bytes encrypted with RC4 under the 16-byte MD5 digest of a key
// phrase. Every failing step writes one line to the diagnostic log; nothing is shown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CryptApi;

// Result codes besides 0 (success) and the negative failure codes of the service.
constexpr int kCipherBase64Failed = 1;

// Longest password that is encrypted: the encryption call is given a buffer of this
// many bytes, and a longer password is refused as a failed encryption.
constexpr size_t kCipherBufferLength = 2000 + 8;

// The key phrase used when the setup file names none.
constexpr char kDefaultPasswordKeyPhrase[] = "Mirb7153";

// The key phrase: the attribute "PasswordKeyPhrase" of /setup in appPath/res/setup.xml,
// or the default when the file, the element or the attribute is missing or empty.
std::string PasswordKeyPhrase(const std::string& appPath);

// 0: `out` is the stored text. Negative: the failure code of the step that failed.
// 1: the Base64 step failed (an empty password). `out` changes only on 0.
int EncryptString(const std::string& plain, std::string& out, const std::string& keyPhrase);
// 0: `out` holds exactly the decrypted bytes. Negative: failure code. 1: the stored text
// holds no decodable data or decoding failed. `out` changes only on 0.
int DecryptString(const std::string& stored, std::vector<uint8_t>& out,
                  const std::string& keyPhrase);

// The same on a given cryptographic service (tests use one that fails on request).
int EncryptString(CryptApi& api, const std::string& plain, std::string& out,
                  const std::string& keyPhrase);
int DecryptString(CryptApi& api, const std::string& stored, std::vector<uint8_t>& out,
                  const std::string& keyPhrase);
