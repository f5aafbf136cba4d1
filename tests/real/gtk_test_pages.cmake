# The GTK backend's test page library: the files under pages/ embedded into a shared object
# with the page library's lookup export, so that real views load real res: pages.
file(GLOB GTK_TEST_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pages/*)
# The pages are read here: a changed page must configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GTK_TEST_PAGE_FILES})
set(GTK_TEST_PAGES_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/gtk_test_pages.c)
set(source "/* generated from tests/real/pages */\n#include <stddef.h>\n#include <strings.h>\n")
set(table "")
set(index 0)
foreach(page ${GTK_TEST_PAGE_FILES})
  get_filename_component(name ${page} NAME)
  file(READ ${page} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND source "static const unsigned char page${index}[] = {${bytes}0};\n")
  string(APPEND table "  {\"${name}\", page${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "static const struct { const char* name; const unsigned char* data; unsigned long size; } pages[] = {\n${table}};\n")
string(APPEND source [[
__attribute__((visibility("default")))
const unsigned char* TarnwellPageLookup(const char* name, unsigned long* size) {
  if (!name) return NULL;
  for (size_t i = 0; i < sizeof pages / sizeof pages[0]; ++i) {
    if (strcasecmp(pages[i].name, name) == 0) {
      if (size) *size = pages[i].size;
      return pages[i].data;
    }
  }
  return NULL;
}
]])
file(WRITE ${GTK_TEST_PAGES_SOURCE}.tmp "${source}")
file(COPY_FILE ${GTK_TEST_PAGES_SOURCE}.tmp ${GTK_TEST_PAGES_SOURCE} ONLY_IF_DIFFERENT)

add_library(gtk_test_pages SHARED ${GTK_TEST_PAGES_SOURCE})
set_target_properties(gtk_test_pages PROPERTIES OUTPUT_NAME Resource PREFIX "" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gtk_test_res C_VISIBILITY_PRESET hidden)
if(TARGET real_tests)
  add_dependencies(real_tests gtk_test_pages)
  target_compile_definitions(real_tests PRIVATE GTK_TEST_PAGES="$<TARGET_FILE:gtk_test_pages>")
endif()
