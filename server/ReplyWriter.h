// The replies, written straight into one buffer. The reply format is fixed and tiny (one
// root element "Result" with attributes, and for "down" one empty child element per
// comment), so a writer with correct attribute escaping replaces building an XML tree and
// serialising it. The bytes are exactly those of the tree serialiser the server used
// before: the XML declaration and a newline, no whitespace between elements (every child
// node counts as a comment to the client), a newline at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace commentary {

class ReplyWriter {
 public:
  // `reserve`: the bytes expected, so that a long list is not copied as it grows.
  explicit ReplyWriter(std::size_t reserve = 256);
  // Root attributes come first, then the comments; Finish closes the document.
  void RootAttribute(std::string_view name, std::string_view value);
  void Comment(std::string_view username, std::string_view text, std::string_view date);
  // The same with the date as FormatLocalTime writes it, formatted into the buffer.
  void Comment(std::string_view username, std::string_view text, std::time_t created);
  std::string Finish();

 private:
  void Attribute(std::string_view name, std::string_view value);
  std::string m_out;
  bool m_rootOpen = true;  // the root's start tag is not closed yet
  bool m_hasChildren = false;
};

// Appends `value` escaped for a double-quoted attribute: & < > " and the three whitespace
// characters that attribute normalisation would otherwise change (tab, LF, CR) as
// references; every other byte (UTF-8 beyond ASCII included) as it is.
void AppendAttributeEscaped(std::string& out, std::string_view value);

// "YYYY-MM-DD HH:MM:SS" in the server's local time, as strftime would write it; the
// offset of each quarter hour is looked up once per thread, not at every call.
std::string FormatLocalTime(std::time_t when);
// The same into `out` (at least kLocalTimeBufferSize bytes, not terminated); returns the length.
constexpr std::size_t kLocalTimeBufferSize = 48;
std::size_t FormatLocalTime(std::time_t when, char* out);

}  // namespace commentary
