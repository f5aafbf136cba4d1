/* The embedded page files: filled in by the generated source, read by PageLookup.cpp. */
#ifndef TARNWELL_PAGE_TABLE_H
#define TARNWELL_PAGE_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

struct TarnwellPage {
  const char* name;
  const unsigned char* data;
  unsigned long size;
};

extern const struct TarnwellPage tarnwell_page_table[];
extern const unsigned long tarnwell_page_count;

#ifdef __cplusplus
}
#endif

#endif
