/*
 * Runs raw document bytes through a small state machine that counts the attributes of each start
 * tag and sets a lasting flag once one tag has too many. Feed settles from the first four bytes
 * whether units are 8 or 16 bits wide, then hands them one at a time to Unit, which moves the
 * state. The two free functions drive one counter over a text or a descriptor and close with an
 * empty Feed, without which an input under four bytes would stay unscanned.
 */
#include "xml/AttributeBound.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {
bool IsSpace(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool AttributeCounter::Feed(const char* data, size_t size) {
  size_t at = 0;
  if (m_width == Width::Unknown) {
    while (at < size && m_head.size() < 4) m_head += data[at++];
    // An empty call marks the end of the input: the width is then chosen from what was collected,
    // with zero standing for each absent byte.
    if (m_head.size() < 4 && size != 0) return !m_exceeded;  // more to come
    const auto b = [&](size_t i) { return static_cast<unsigned char>(i < m_head.size() ? m_head[i] : 0); };
    size_t skip = 0;
    if (b(0) == 0xFF && b(1) == 0xFE) {
      m_width = Width::Utf16Le;
      skip = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
      m_width = Width::Utf16Be;
      skip = 2;
    } else if (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0) {
      m_width = Width::Utf16Le;
    } else if (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?') {
      m_width = Width::Utf16Be;
    } else {
      m_width = Width::Bytes;
    }
    // The collected bytes are replayed without the byte order mark. The width is set by now, so
    // this inner call goes straight to the loop below and does not recurse again.
    const std::string head = m_head.substr(skip);
    m_head.clear();
    Feed(head.data(), head.size());
  }
  for (; at < size && !m_exceeded; ++at) {
    const unsigned char byte = static_cast<unsigned char>(data[at]);
    if (m_width == Width::Bytes) {
      Unit(byte);
      continue;
    }
    // Half a unit is kept between calls, so one split across two buffers is still joined.
    // Little-endian 3C 00 gives (0x00 << 8) | 0x3C, which is '<'.
    if (m_pendingByte < 0) {
      m_pendingByte = byte;
      continue;
    }
    const unsigned first = static_cast<unsigned>(m_pendingByte);
    m_pendingByte = -1;
    Unit(m_width == Width::Utf16Le ? (byte << 8) | first : (first << 8) | byte);
  }
  return !m_exceeded;
}

void AttributeCounter::Unit(unsigned c) {
  const unsigned before1 = m_last1, before2 = m_last2;
  m_last2 = m_last1;
  m_last1 = c;
  switch (m_state) {
    case State::Text:
      if (c == '<') m_state = State::Open;
      return;
    case State::Open:
      if (c == '!') {
        m_state = State::Bang;
        m_bang.clear();
      } else if (c == '?') {
        m_state = State::Pi;
        // Forgets the opening '?', so that "<?>" does not count as already closed.
        m_last1 = 0;
      } else if (c == '/') {
        m_state = State::EndTag;
      } else {
        m_state = State::TagName;
        m_count = 0;
      }
      return;
    case State::Bang:
      // A unit outside ASCII becomes '?', which is in neither opener, so cutting it to a char
      // cannot produce a false match.
      m_bang += static_cast<char>(c < 0x80 ? c : '?');
      if (m_bang == "--") {
        m_state = State::Comment;
        // The dashes of the opener must not serve the end as well: "<!-->" leaves the comment
        // open.
        m_last1 = m_last2 = 0;
      } else if (m_bang == "[CDATA[") {
        m_state = State::CData;
        m_last1 = m_last2 = 0;
      } else if (std::string_view("[CDATA[").substr(0, m_bang.size()) != m_bang &&
                 m_bang != "-") {
        m_state = State::Decl;
        m_declDepth = 0;
        m_quote = 0;
        m_last1 = 0;
        Unit(c);
      }
      return;
    case State::Comment:
      if (c == '>' && before1 == '-' && before2 == '-') m_state = State::Text;
      return;
    case State::CData:
      if (c == '>' && before1 == ']' && before2 == ']') m_state = State::Text;
      return;
    case State::Pi:
      if (c == '>' && before1 == '?') m_state = State::Text;
      return;
    case State::Decl:
      if (m_quote) {
        if (c == m_quote) m_quote = 0;
      } else if (c == '"' || c == '\'') {
        m_quote = c;
      } else if (c == '[') {
        ++m_declDepth;
      } else if (c == ']') {
        --m_declDepth;
      } else if (c == '>' && m_declDepth <= 0) {
        m_state = State::Text;
      }
      return;
    case State::EndTag:
      if (c == '>') m_state = State::Text;
      return;
    case State::TagName:
    case State::BetweenAttributes:
      if (c == '>') {
        m_state = State::Text;
      } else if (IsSpace(c)) {
        m_state = State::BetweenAttributes;
      } else if (m_state == State::BetweenAttributes && c != '/') {
        // A '/' starts no name, so "<a b='1' />" counts one. With the bound at 64, the 64th
        // attribute passes and the 65th sets the flag.
        m_state = State::AttributeName;
        if (++m_count > kMaxXmlAttributes) m_exceeded = true;
      }
      return;
    case State::AttributeName:
      if (c == '=') m_state = State::BeforeValue;
      else if (IsSpace(c)) m_state = State::AfterName;
      else if (c == '>') m_state = State::Text;
      return;
    case State::AfterName:
      if (c == '=') {
        m_state = State::BeforeValue;
      } else if (c == '>') {
        m_state = State::Text;
      } else if (!IsSpace(c)) {
        // Not well-formed; counted as another attribute all the same.
        m_state = State::AttributeName;
        if (++m_count > kMaxXmlAttributes) m_exceeded = true;
      }
      return;
    case State::BeforeValue:
      if (c == '"' || c == '\'') {
        m_quote = c;
        m_state = State::Value;
      } else if (c == '>') {
        m_state = State::Text;
      } else if (!IsSpace(c)) {
        m_state = State::UnquotedValue;
      }
      return;
    case State::Value:
      // A '>' inside quotes is part of the value. No white space is needed after the closing
      // quote, so a="1"b="2" counts two.
      if (c == m_quote) m_state = State::BetweenAttributes;
      return;
    case State::UnquotedValue:
      if (c == '>') m_state = State::Text;
      else if (IsSpace(c)) m_state = State::BetweenAttributes;
      return;
  }
}

bool WithinAttributeBound(std::string_view text) {
  AttributeCounter counter;
  counter.Feed(text.data(), text.size());
  counter.Feed(nullptr, 0);  // a text shorter than the head
  return !counter.Exceeded();
}

bool FileWithinAttributeBound(int fd) {
  AttributeCounter counter;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!counter.Feed(buffer.data(), static_cast<size_t>(n))) break;
  }
  counter.Feed(nullptr, 0);
  // ParseDescriptor hands the same descriptor to libxml2 next, which reads from the current
  // offset. A descriptor that cannot seek, such as a pipe, gives false.
  if (lseek(fd, 0, SEEK_SET) != 0) ok = false;
  return ok && !counter.Exceeded();
}
