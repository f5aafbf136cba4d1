/*
 * Writes and checks JSON text without building a tree. On the way out, Object grows one string,
 * passing names and text values through Quote, and Done adds the closing brace to a copy. On the
 * way in, IsObject runs a Checker, a recursive-descent pass that moves one index over the text and
 * gives up at the first mismatch. Both sides use Utf8Length, so the byte sequences the checker
 * refuses are the ones Quote replaces.
 */
#include "Json.h"

#include <cctype>
#include <cstdio>

namespace commentary::json {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and F5 upward would pass 10FFFF, so none of them
  // counts as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The lead byte alone does not settle validity: E0 80 80 decodes to 0, an overlong form, and ED
  // A0 80 to D800, a surrogate.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

// Good for one pass: m_i only moves forward and is not restored on failure, so a false result must
// end the check.
class Checker {
 public:
  Checker(std::string_view text, int maxDepth) : m_s(text), m_maxDepth(maxDepth) {}

  bool Object() {
    Space();
    // Value accepts arrays and scalars too, so the brace has to be tested first.
    if (!Peek('{')) return false;
    if (!Value(0)) return false;
    Space();
    return m_i == m_s.size();
  }

 private:
  bool Peek(char c) const { return m_i < m_s.size() && m_s[m_i] == c; }
  void Space() {
    while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r')) ++m_i;
  }
  bool Eat(char c) {
    Space();
    if (!Peek(c)) return false;
    ++m_i;
    return true;
  }
  bool Word(std::string_view w) {
    if (m_s.substr(m_i, w.size()) != w) return false;
    m_i += w.size();
    return true;
  }
  bool Digits() {
    const std::size_t start = m_i;
    while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
    return m_i > start;
  }
  bool Number() {
    if (Peek('-')) ++m_i;
    // Nothing may follow a leading 0 directly: in [01] the number ends before the 1, and Value
    // then finds neither a comma nor a bracket.
    if (Peek('0')) {
      ++m_i;
    } else if (!Digits()) {
      return false;
    }
    if (Peek('.')) {
      ++m_i;
      if (!Digits()) return false;
    }
    if (Peek('e') || Peek('E')) {
      ++m_i;
      if (Peek('+') || Peek('-')) ++m_i;
      if (!Digits()) return false;
    }
    return true;
  }
  bool String() {
    if (!Peek('"')) return false;
    ++m_i;
    while (m_i < m_s.size()) {
      const auto c = static_cast<unsigned char>(m_s[m_i]);
      if (c == '"') {
        ++m_i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++m_i >= m_s.size()) return false;
        const char e = m_s[m_i];
        if (e == 'u') {
          // The loop ends on the fourth hex digit; the shared increment below steps past it.
          for (int k = 0; k < 4; ++k) {
            if (++m_i >= m_s.size() || !std::isxdigit(static_cast<unsigned char>(m_s[m_i]))) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        ++m_i;
        continue;
      }
      const std::size_t n = Utf8Length(m_s, m_i);
      if (n == 0) return false;
      m_i += n;
    }
    return false;
  }
  bool Value(int depth) {
    Space();
    if (m_i >= m_s.size()) return false;
    const char c = m_s[m_i];
    if (c == '{' || c == '[') {
      // Bounds the recursion, and so the stack, on hostile nesting. The outermost object is depth
      // 0: with a limit of 1, {} passes and {"a":[]} fails.
      if (depth >= m_maxDepth) return false;
      const char close = c == '{' ? '}' : ']';
      ++m_i;
      // An empty container is accepted only here. After a comma the loop demands another member,
      // so [1,] fails.
      if (Eat(close)) return true;
      for (;;) {
        if (c == '{') {
          Space();
          if (!String() || !Eat(':')) return false;
        }
        if (!Value(depth + 1)) return false;
        if (Eat(close)) return true;
        if (!Eat(',')) return false;
      }
    }
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }

  std::string_view m_s;
  int m_maxDepth;
  std::size_t m_i = 0;
};

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = Utf8Length(text, i);
      if (n == 0) {
        // Skips a single byte, so good text after a broken sequence survives: E2 82 41 gives two
        // replacements and then A.
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void Object::Name(std::string_view name) {
  // The text starts as a lone brace, so a length above 1 means a member is already there.
  if (m_text.size() > 1) m_text += ',';
  m_text += Quote(name);
  m_text += ':';
}

Object& Object::Add(std::string_view name, std::string_view value) {
  Name(name);
  m_text += Quote(value);
  return *this;
}

Object& Object::Add(std::string_view name, std::int64_t value) {
  Name(name);
  m_text += std::to_string(value);
  return *this;
}

Object& Object::Add(std::string_view name, bool value) {
  Name(name);
  m_text += value ? "true" : "false";
  return *this;
}

Object& Object::AddRaw(std::string_view name, std::string_view raw) {
  Name(name);
  m_text += raw;
  return *this;
}

bool IsObject(std::string_view text, int maxDepth) { return Checker(text, maxDepth).Object(); }

}  // namespace commentary::json
