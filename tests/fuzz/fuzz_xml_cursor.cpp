// The XML cursor on any text: loading from text and from a file, then walking everything
// that loaded, reading attributes and serialising. What loaded must serialise to text that
// loads again into a tree of the same shape.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "xml/XmlCursor.h"

namespace {

std::string g_file;  // scratch file for the file path, one per process

// Node counts by depth of a depth-first walk with the cursor's own moves, plus the
// attribute reads the system makes on papers and replies.
void Walk(XmlCursor& cursor, std::vector<int>& shape, int depth, size_t& budget) {
  if (budget == 0) return;
  --budget;
  if (shape.size() <= static_cast<size_t>(depth)) shape.resize(depth + 1);
  ++shape[depth];
  for (const char* name : {"major", "time", "text", "sel", "isright", "do", "image0", "qid",
                           "result", "messeage", "username", "date"}) {
    bool flag = false;
    cursor.GetAttrBool(name, flag);
    if (cursor.HasAttr(name) && cursor.GetAttr(name).empty() && flag)
      fuzz::Fail("empty attribute read as set");
  }
  const int count = cursor.GetCount();
  if (count < 0) fuzz::Fail("negative child count");
  cursor.GetNodeXml();
  XmlCursor child = cursor;
  if (!child.MoveToFirstChild()) {
    if (count != 0) fuzz::Fail("children counted but no first child");
    return;
  }
  if (child.HasPrev()) fuzz::Fail("first child has a previous sibling");
  int seen = 0;
  do {
    ++seen;
    Walk(child, shape, depth + 1, budget);
  } while (budget && child.MoveToNext());
  if (budget && seen != count) fuzz::Fail("siblings visited differ from the child count");
  if (budget) {
    XmlCursor last = child;
    if (last.HasNext()) fuzz::Fail("last child has a next sibling");
    if (!last.MoveToFirst() || last.HasPrev()) fuzz::Fail("MoveToFirst missed the first child");
    if (!last.MoveToLast() || last.HasNext()) fuzz::Fail("MoveToLast missed the last child");
  }
}

std::vector<int> Shape(XmlCursor& cursor) {
  std::vector<int> shape;
  size_t budget = 20000;
  if (cursor.MoveToRoot()) Walk(cursor, shape, 0, budget);
  return shape;
}

void Check(XmlCursor& cursor) {
  std::vector<int> shape = Shape(cursor);
  const std::string text = cursor.GetXml();
  if (text.empty()) fuzz::Fail("a loaded document serialised to nothing");
  // The paths the system uses, on whatever loaded.
  for (const char* path : {"/Root", "/Root/SingAsk", "/Result", "/setup", "/User/Name"}) {
    XmlCursor probe = cursor;
    if (probe.MoveTo(path)) probe.GetCount();
  }
  XmlCursor again;
  if (!again.LoadFromXML(text)) fuzz::Fail("serialised document does not load again");
  if (Shape(again) != shape) fuzz::Fail("document changed shape through serialisation");
  // Writes through a copy are seen through the original.
  XmlCursor writer = cursor;
  if (writer.MoveToRoot() && writer.SetAttrBool("do", 1, true)) {
    XmlCursor reader = cursor;
    bool flag = false;
    if (!reader.MoveToRoot() || !reader.GetAttrBool("do", flag) || !flag)
      fuzz::Fail("written flag not seen through a copy");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-xml-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    close(fd);
    g_file = pattern;
    std::atexit([] { unlink(g_file.c_str()); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool fromFile = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  XmlCursor cursor;
  bool loaded = false;
  if (fromFile && !g_file.empty()) {
    // Files are decoded by their own declaration, with large values allowed.
    if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      loaded = cursor.LoadFromFile(g_file);
    }
  } else {
    loaded = cursor.LoadFromXML(text);
  }
  if (loaded) Check(cursor);
  return 0;
}
