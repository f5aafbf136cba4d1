# Writes a C source that holds every page file as a byte array, with a name table.
#   cmake -DOUTPUT=<file.c> -DINPUTS=<file|file|...> -P EmbedPages.cmake
# Run at build time so that no tool beyond CMake itself is needed.
cmake_minimum_required(VERSION 3.25)
if(NOT OUTPUT OR NOT INPUTS)
  message(FATAL_ERROR "EmbedPages: OUTPUT and INPUTS are required")
endif()
string(REPLACE "|" ";" inputs "${INPUTS}")
list(SORT inputs)

set(body "/* Generated from the page files by EmbedPages.cmake; edit the pages, not this file. */\n")
string(APPEND body "#include \"PageTable.h\"\n\n")
set(table "")
set(seen "")
set(index 0)
foreach(file IN LISTS inputs)
  get_filename_component(name "${file}" NAME)
  # Names go into C string literals and are matched without regard to case: keep them plain.
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "EmbedPages: page file name '${name}' must be plain ASCII")
  endif()
  string(TOLOWER "${name}" lower)
  if(lower IN_LIST seen)
    message(FATAL_ERROR "EmbedPages: two page files are named '${name}' when case is ignored")
  endif()
  list(APPEND seen "${lower}")

  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A terminating zero beyond the counted size lets a reader treat a page as a C string.
  string(APPEND body "static const unsigned char page_${index}[] = {${bytes}0x00};\n")
  string(APPEND table "  {\"${name}\", page_${index}, ${size}UL},\n")
  math(EXPR index "${index} + 1")
endforeach()

string(APPEND body "\nconst struct TarnwellPage tarnwell_page_table[] = {\n${table}};\n")
string(APPEND body "const unsigned long tarnwell_page_count = ${index}UL;\n")

# Always written: the build compares its time with the pages' times.
file(WRITE "${OUTPUT}" "${body}")
