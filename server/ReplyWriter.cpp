/*
 * Builds a reply as text in one string, with no XML tree behind it. The constructor leaves the
 * root's start tag unfinished, so root attributes can still be appended; the first comment closes
 * that tag, and Finish picks the matching ending and hands the string over. Attribute values pass
 * through the escaper on the way in, while names are written as given. Dates are formatted into a
 * stack buffer by a per-thread cache of quarter hours.
 */
#include "ReplyWriter.h"

#include <array>

namespace commentary {

namespace {
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}  // namespace

void AppendAttributeEscaped(std::string& out, std::string_view value) {
  std::size_t plain = 0;  // start of the run of bytes that need no escaping
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char* ref = nullptr;
    switch (value[i]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&quot;"; break;
      case '\n': ref = "&#10;"; break;
      case '\r': ref = "&#13;"; break;
      case '\t': ref = "&#9;"; break;
      default: continue;
    }
    // Copies the untouched bytes before this character in one go. For a<b the run "a" goes out at
    // i = 1, then the reference, and plain moves to 2; the final append writes "b".
    out.append(value.substr(plain, i - plain));
    out.append(ref);
    plain = i + 1;
  }
  out.append(value.substr(plain));
}

ReplyWriter::ReplyWriter(std::size_t reserve) {
  m_out.reserve(reserve);
  m_out.append(kDeclaration);
  m_out.append("<Result");
}

void ReplyWriter::Attribute(std::string_view name, std::string_view value) {
  m_out.push_back(' ');
  m_out.append(name);
  m_out.append("=\"");
  AppendAttributeEscaped(m_out, value);
  m_out.push_back('"');
}

void ReplyWriter::RootAttribute(std::string_view name, std::string_view value) {
  Attribute(name, value);
}

void ReplyWriter::Comment(std::string_view username, std::string_view text, std::time_t created) {
  char date[kLocalTimeBufferSize];
  const std::size_t n = FormatLocalTime(created, date);
  Comment(username, text, std::string_view(date, n));
}

void ReplyWriter::Comment(std::string_view username, std::string_view text, std::string_view date) {
  // Only the first comment finds the root's tag open. After it a root attribute would land between
  // elements, so the attributes must all be written before.
  if (m_rootOpen) {
    m_out.push_back('>');
    m_rootOpen = false;
  }
  m_hasChildren = true;
  m_out.append("<comment");
  Attribute("username", username);
  Attribute("text", text);
  Attribute("date", date);
  m_out.append("/>");
}

std::string ReplyWriter::Finish() {
  // Without comments the start tag is still open and "/>" ends it. The buffer is moved out, so a
  // writer yields one document.
  m_out.append(m_hasChildren ? "</Result>\n" : "/>\n");
  return std::move(m_out);
}

std::string FormatLocalTime(std::time_t when) {
  char text[kLocalTimeBufferSize];
  return std::string(text, FormatLocalTime(when, text));
}

std::size_t FormatLocalTime(std::time_t when, char* text) {
  // Local time changes its offset only at whole quarter hours (every zone's offset is a
  // multiple of 15 minutes since long before the epoch), so one quarter hour's start
  // gives every second in it. Anything else falls back to the library.
  constexpr std::time_t kQuarter = 900;
  struct Slot {
    std::time_t quarter = -1;
    std::tm start{};
  };
  thread_local std::array<Slot, 64> slots;
  // Times before the epoch get -1 and go to the library, as division would round them towards
  // zero.
  const std::time_t quarter = when >= 0 ? when / kQuarter : -1;
  std::tm local{};
  bool done = false;
  if (quarter >= 0) {
    // Quarters 64 apart, or 16 hours, share a slot and replace each other.
    Slot& slot = slots[static_cast<std::size_t>(quarter) % slots.size()];
    if (slot.quarter != quarter) {
      const std::time_t start = quarter * kQuarter;
      std::tm tm{};
      localtime_r(&start, &tm);
      // A start that is not on a local quarter hour is marked -2, which matches no quarter, so
      // such times use the library.
      slot.quarter = (tm.tm_sec == 0 && tm.tm_min % 15 == 0) ? quarter : -2;
      slot.start = tm;
    }
    if (slot.quarter == quarter) {
      const int offset = static_cast<int>(when - quarter * kQuarter);
      local = slot.start;
      // The start's minute is at most 45 and the offset adds at most 14, so the hour never needs a
      // carry. For when = 1000 the quarter is 1 and the offset 100: one minute and 40 seconds are
      // added.
      local.tm_min += offset / 60;
      local.tm_sec = offset % 60;
      done = true;
    }
  }
  if (!done) localtime_r(&when, &local);
  const int year = local.tm_year + 1900;
  // The fixed positions below hold four year digits only; other years go through strftime.
  if (year < 1000 || year > 9999) {
    return std::strftime(text, kLocalTimeBufferSize, "%Y-%m-%d %H:%M:%S", &local);
  }
  auto two = [&](int at, int value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  text[4] = '-';
  two(5, local.tm_mon + 1);
  text[7] = '-';
  two(8, local.tm_mday);
  text[10] = ' ';
  two(11, local.tm_hour);
  text[13] = ':';
  two(14, local.tm_min);
  text[16] = ':';
  two(17, local.tm_sec);
  return 19;
}

}  // namespace commentary
