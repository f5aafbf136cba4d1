// Page lookup by name, ignoring ASCII case: the system names its pages in either case
// ("LOGIN1.HTML" and "login1.html" are the same page). Only this function is exported.
#include "PageLookup.h"

#include "PageTable.h"

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Not strcasecmp: that one follows the locale, and page names must not.
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const unsigned char* TarnwellPageLookup(
    const char* name, unsigned long* size) {
  if (size) *size = 0;
  if (!name) return nullptr;
  for (unsigned long i = 0; i < tarnwell_page_count; ++i) {
    const TarnwellPage& page = tarnwell_page_table[i];
    if (SameName(page.name, name)) {
      if (size) *size = page.size;
      return page.data;
    }
  }
  return nullptr;
}
