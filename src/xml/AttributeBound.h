// A bound on the attributes of one element, found before the XML library sees the start
// tag: the library has no such limit, and its duplicate-attribute check costs the square of
// their number, so one element with a few hundred thousand attributes would hold a parse
// for minutes. Papers need fewer than 20.
//
// The scan is of bytes: in UTF-8, GBK and GB18030 the bytes of markup (< > = / ! ? quotes,
// white space) never occur inside a multi-byte character. UTF-16 files (found by their byte
// order mark or by "<?" spelled in 16-bit units) are scanned in 16-bit units instead; any
// other encoding is scanned as bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr int kMaxXmlAttributes = 64;

class AttributeCounter {
 public:
  // The next bytes of the document, in order. False once an element has had more
  // attributes than the bound; everything after that is ignored.
  bool Feed(const char* data, size_t size);
  bool Exceeded() const { return m_exceeded; }

 private:
  void Unit(unsigned c);

  enum class Width { Unknown, Bytes, Utf16Le, Utf16Be };
  enum class State {
    Text, Open, Bang, Comment, CData, Pi, Decl, EndTag, TagName, BetweenAttributes,
    AttributeName, AfterName, BeforeValue, Value, UnquotedValue
  };
  Width m_width = Width::Unknown;
  std::string m_head;        // the first bytes, until the width is known
  int m_pendingByte = -1;    // half of a 16-bit unit
  State m_state = State::Text;
  std::string m_bang;        // what follows "<!" until the kind of markup is known
  unsigned m_last1 = 0, m_last2 = 0;  // the units before, for the ends of comments and sections
  unsigned m_quote = 0;
  int m_declDepth = 0;
  int m_count = 0;
  bool m_exceeded = false;
};

// The whole text within the bound.
bool WithinAttributeBound(std::string_view text);
// The rest of the open file within the bound; the file is read to its end and put back at
// its start. False also when it cannot be read.
bool FileWithinAttributeBound(int fd);
