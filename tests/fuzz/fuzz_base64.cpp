// The lenient Base64 decoder of stored passwords and question pictures on any text, and
// the encoder on any bytes: lengths agree, small buffers are refused without a write past
// their end, and what is encoded decodes back.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "base/Base64.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const size_t length = Base64DecodedLength(text);
  if (length > size) fuzz::Fail("decoded length above the text length");
  std::vector<uint8_t> decoded;
  if (!Base64Decode(text, decoded)) fuzz::Fail("decoding into a vector failed");
  if (decoded.size() != length) fuzz::Fail("vector size differs from the decoded length");

  // An exact buffer, allocated on its own so that the address sanitizer sees any write past
  // it, then one byte too small.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
  size_t written = 99;
  if (!Base64Decode(text, exact.get(), length, written) || written != length)
    fuzz::Fail("exact buffer refused or written short");
  if (length && std::memcmp(exact.get(), decoded.data(), length) != 0)
    fuzz::Fail("the two decoders disagree");
  if (length) {
    std::unique_ptr<uint8_t[]> small(new uint8_t[length - 1 ? length - 1 : 1]);
    if (Base64Decode(text, small.get(), length - 1, written))
      fuzz::Fail("a buffer one byte short was accepted");
  }

  // The input as bytes: encode, check the length promise, decode back.
  std::string encoded;
  const bool ok = Base64Encode(data, size, encoded);
  if (ok != (size != 0)) fuzz::Fail("encoder refused data or accepted nothing");
  if (ok) {
    if (encoded.size() != Base64EncodedLength(size)) fuzz::Fail("encoded length differs");
    std::vector<uint8_t> back;
    if (!Base64Decode(encoded, back) || back.size() != size ||
        std::memcmp(back.data(), data, size) != 0)
      fuzz::Fail("encoded bytes did not decode back");
  }
  return 0;
}
