// The stored-password cipher on any stored text from the profile: DecryptString either
// fails with a code and leaves the output alone, or gives as many bytes as the text decodes
// to. And any password it would store decrypts back to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Base64.h"
#include "login/PasswordCipher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const std::string phrase = in.Bool() ? std::string(kDefaultPasswordKeyPhrase) : in.Text(40);
  const std::string stored = in.Rest();

  std::vector<uint8_t> out{0x55};
  const int rc = DecryptString(stored, out, phrase);
  if (rc == 0) {
    if (out.size() != Base64DecodedLength(stored)) fuzz::Fail("decrypted length differs");
  } else if (out.size() != 1 || out[0] != 0x55) {
    fuzz::Fail("a failed decryption changed its output");
  }
  if (rc == kCipherBase64Failed && Base64DecodedLength(stored) != 0)
    fuzz::Fail("decodable text reported as undecodable");

  // The same bytes taken as a password.
  std::string cipher = "unchanged";
  const int enc = EncryptString(stored, cipher, phrase);
  if (stored.empty()) {
    if (enc != kCipherBase64Failed || cipher != "unchanged") fuzz::Fail("empty password stored");
  } else if (stored.size() <= kCipherBufferLength) {
    if (enc != 0) fuzz::Fail("a password could not be stored");
    std::vector<uint8_t> plain;
    if (DecryptString(cipher, plain, phrase) != 0 ||
        std::string(plain.begin(), plain.end()) != stored)
      fuzz::Fail("stored password did not decrypt back");
  }
  return 0;
}
