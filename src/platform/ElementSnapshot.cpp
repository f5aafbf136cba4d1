/*
 * Turns the page's one-string encoding of its elements into a vector and answers lookups from it.
 * Parse stores the elements with a stamp and raises the valid flag; Clear lowers it and empties
 * the vector. Find and ByHandle do not look at that flag, so a caller asks IsValid with the
 * present stamp first. The pointers they hand out lead into the vector and must not be kept past
 * the next Parse or Clear.
 */
#include "platform/ElementSnapshot.h"

#include <charconv>

namespace platform {
namespace {

constexpr char kFieldEnd = '\x01';
constexpr char kRecordEnd = '\x02';

// The next field of a record, up to `end`; false when the record ends early.
bool NextField(std::string_view& record, std::string_view& field, bool last) {
  if (last) {
    // A separator left in the last field means the record has too many fields; it is refused
    // instead of becoming part of the name.
    if (record.find(kFieldEnd) != std::string_view::npos) return false;
    field = record;
    record = {};
    return true;
  }
  size_t at = record.find(kFieldEnd);
  if (at == std::string_view::npos) return false;
  field = record.substr(0, at);
  record.remove_prefix(at + 1);
  return true;
}

}  // namespace

bool ElementSnapshot::Parse(std::string_view encoded, SnapshotStamp stamp) {
  Clear();
  // Records gather in a local vector, so a bad record halfway leaves the object empty and invalid,
  // as Clear left it. An empty text is well formed and gives a valid snapshot of no elements.
  std::vector<SnapshotElement> elements;
  while (!encoded.empty()) {
    size_t end = encoded.find(kRecordEnd);
    if (end == std::string_view::npos) return false;
    std::string_view record = encoded.substr(0, end);
    encoded.remove_prefix(end + 1);
    std::string_view handle, flags, display, id, name;
    if (!NextField(record, handle, false) || !NextField(record, flags, false) ||
        !NextField(record, display, false) || !NextField(record, id, false) ||
        !NextField(record, name, true))
      return false;
    SnapshotElement e;
    auto [ptr, ec] = std::from_chars(handle.data(), handle.data() + handle.size(), e.handle);
    // from_chars stops at the first non-digit: "12x" yields 12 with ptr at the x, which the end
    // check refuses.
    if (ec != std::errc() || ptr != handle.data() + handle.size() || e.handle < 0) return false;
    e.isInput = flags.find('I') != std::string_view::npos;
    e.checked = flags.find('C') != std::string_view::npos;
    e.display = display;
    e.id = id;
    e.name = name;
    elements.push_back(std::move(e));
  }
  m_elements = std::move(elements);
  m_stamp = stamp;
  m_valid = true;
  return true;
}

void ElementSnapshot::Clear() {
  m_valid = false;
  m_elements.clear();
}

ElementSnapshot::Lookup ElementSnapshot::Find(const std::string& idOrName) const {
  Lookup lookup;
  if (idOrName.empty()) return lookup;
  for (const SnapshotElement& e : m_elements) {
    if (e.id != idOrName && e.name != idOrName) continue;
    // An element whose id and name both match counts once; a second matching element ends the
    // search without a pointer.
    if (lookup.element) return {Match::Several, nullptr};
    lookup = {Match::Found, &e};
  }
  return lookup;
}

const SnapshotElement* ElementSnapshot::ByHandle(int handle) const {
  for (const SnapshotElement& e : m_elements)
    if (e.handle == handle) return &e;
  return nullptr;
}

void ElementSnapshot::ForgetDisplay(int handle) {
  for (SnapshotElement& e : m_elements)
    if (e.handle == handle) e.displayKnown = false;
}

}  // namespace platform
