// What a page's elements were at one moment: every element with an id or a name, with the
// properties the system reads (id, name, input-ness, checked, inline display). A browser in
// another process answers each read with a round trip; a run of reads with nothing else in
// between can be answered from one snapshot instead, and gives the same answers as if each
// read had been made at the moment the snapshot was taken.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SnapshotElement {
  int handle = -1;  // the page's handle of the element
  std::string id;
  std::string name;
  bool isInput = false;
  bool checked = false;
  std::string display;
  bool displayKnown = true;  // false once the display was changed after the snapshot
};

// When a snapshot was taken: it answers only while nothing has happened since. `exchange`
// counts the exchanges with the page and the input given to it; `entry` counts the entries
// from the platform into the system (a new click, key or tick may follow a change on the
// page that no exchange saw).
struct SnapshotStamp {
  uint64_t exchange = 0;
  uint64_t entry = 0;
  bool operator==(const SnapshotStamp&) const = default;
};

class ElementSnapshot {
 public:
  enum class Match { Missing, Found, Several };
  struct Lookup {
    Match match = Match::Missing;
    const SnapshotElement* element = nullptr;  // set when Found
  };

  // Parses the page's encoding: one record per element, records ended by '\x02', fields
  // separated by '\x01': handle, flags ("I" input, "C" checked), display, id, name.
  // False (and the snapshot empty) when the text is malformed.
  bool Parse(std::string_view encoded, SnapshotStamp stamp);
  void Clear();
  bool IsValid(SnapshotStamp now) const { return m_valid && m_stamp == now; }
  // The elements whose id or name is `idOrName`, as the page's own lookup counts them.
  Lookup Find(const std::string& idOrName) const;
  const SnapshotElement* ByHandle(int handle) const;
  // The display of this element was set after the snapshot: it must be read from the page.
  void ForgetDisplay(int handle);
  size_t Size() const { return m_elements.size(); }

 private:
  bool m_valid = false;
  SnapshotStamp m_stamp;
  std::vector<SnapshotElement> m_elements;
};

}  // namespace platform
