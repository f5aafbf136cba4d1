/*
 * Checks the Base64 encoder and decoder against fixed vectors, exact line breaking, stray
 * characters, a caller-supplied buffer and random round trips. Encode and Decode expect success on
 * each call, and Decode also checks that the length predicted for a text equals the size really
 * decoded. Tests of a refusal therefore call the functions directly and look at what is left in
 * the output.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Base64.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string Encode(const std::vector<uint8_t>& bytes) {
  // The old content makes an encoder that appends to its output, or leaves it alone, fail the
  // comparison.
  std::string out = "untouched";
  EXPECT_TRUE(Base64Encode(bytes.data(), bytes.size(), out));
  return out;
}

std::string Decode(std::string_view text) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(Base64Decode(text, out));
  EXPECT_EQ(out.size(), Base64DecodedLength(text));
  return {out.begin(), out.end()};
}

}  // namespace

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> rows[] = {
      {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},  {"\xFB", "+w=="},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(Encode(Bytes(plain)), encoded) << plain;
    EXPECT_EQ(Decode(encoded), plain) << encoded;
  }
}

TEST(Base64, BreaksAfterEveryNineteenthGroup) {
  const std::string line(76, 'A');  // 57 zero bytes
  struct Row {
    size_t zeros;
    std::string encoded;
  };
  // A break follows a complete group of three bytes that fills a line: 57 bytes are 19 groups, or
  // 76 characters. So 56 bytes give 18 groups plus "AAA=" and no break, while 58 give a full line,
  // the break and "AA==".
  const Row rows[] = {
      {56, std::string(72, 'A') + "AAA="},
      {57, line + "\r\n"},  // the complete groups end a line: its break stays
      {58, line + "\r\nAA=="},
      {59, line + "\r\nAAA="},
      {60, line + "\r\nAAAA"},
      {114, line + "\r\n" + line + "\r\n"},
      {116, line + "\r\n" + line + "\r\nAAA="},
      {120, line + "\r\n" + line + "\r\nAAAAAAAA"},
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> zeros(row.zeros, 0);
    EXPECT_EQ(Encode(zeros), row.encoded) << row.zeros;
    EXPECT_EQ(Base64EncodedLength(row.zeros), row.encoded.size()) << row.zeros;
  }
}

TEST(Base64, NothingToEncodeFailsAndLeavesTheOutput) {
  std::string out = "kept";
  // A valid pointer leaves the zero length as the reason for the failure.
  const uint8_t byte = 0;
  EXPECT_FALSE(Base64Encode(&byte, 0, out));
  EXPECT_EQ(out, "kept");
}

TEST(Base64, DecoderSkipsEverythingOutsideTheAlphabet) {
  const std::pair<const char*, std::string> rows[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {" Z m 9 v ", "foo"},
      {"Zm\t9v!Ym*Fy\x80\xFF", "foobar"},
      {"Zg==Zm8=", std::string("f\x06" "f")},  // "=" is skipped, not an end mark
      {"-_Zm9v.,", "foo"},                      // the URL-safe letters are not ours
      {"Zm8", "fo"},                            // last group of three: two bytes
      {"Zg", "f"},                              // two: one byte
      {"Zm9vY", "foo"},                         // one: nothing
      {"Zh==", "f"},                            // bits past the last byte are dropped
      {"", ""},
      {"=\r\n \t=-_", ""},
  };
  for (const auto& [text, plain] : rows) EXPECT_EQ(Decode(text), plain) << text;
}

TEST(Base64, DecoderReadsTheWholeGivenLength) {
  // An embedded zero byte is one more character to skip, not the end of the text.
  const std::string text("Zm9v\0YmFy", 9);
  EXPECT_EQ(Decode(text), "foobar");
  // The first six characters hold five of the alphabet: four give three bytes and the single one
  // left over gives none.
  EXPECT_EQ(Base64DecodedLength(std::string_view(text).substr(0, 6)), 3u);
}

TEST(Base64, DecodeIntoBufferRefusesWhenItDoesNotFit) {
  uint8_t buffer[4] = {9, 9, 9, 9};
  size_t written = 99;
  // Eight characters hold six bytes, one more than the stated capacity of 5. The refusal sets the
  // count to 0 and leaves the first byte alone; below, four bytes fit a capacity of exactly 4.
  EXPECT_FALSE(Base64Decode("Zm9vYmFy", buffer, 5, written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer[0], 9);
  ASSERT_TRUE(Base64Decode("Zm9vYg==", buffer, 4, written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(std::string(buffer, buffer + 4), "foob");
}

TEST(Base64, LargeRandomDataRoundTripsInSeventySixCharacterLines) {
  std::mt19937 random(7153);
  // The sizes cover each remainder modulo 3, in short and in multi-line texts. For 1000 bytes,
  // 1000 / 57 gives 17 breaks and a last line of 44 characters.
  for (size_t n : std::initializer_list<size_t>{1, 2, 3, 1000, 1001, 1002, 3 * 1024 * 1024 + 1}) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::string text;
    ASSERT_TRUE(Base64Encode(data.data(), data.size(), text));
    size_t lineStart = 0, lines = 0;
    for (size_t pos = text.find("\r\n"); pos != std::string::npos;
         pos = text.find("\r\n", lineStart)) {
      ASSERT_EQ(pos - lineStart, 76u) << n;
      lineStart = pos + 2;
      ++lines;
    }
    EXPECT_EQ(lines, n / 57) << n;
    EXPECT_LE(text.size() - lineStart, 76u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(text, back));
    EXPECT_EQ(back, data) << n;
  }
}
