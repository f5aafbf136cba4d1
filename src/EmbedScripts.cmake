# Writes a C++ header and source that hold script files as NUL-ended character arrays, one
# per file, named after the file: host-batch.js becomes kHostBatch.
#   cmake -DHEADER=<file.h> -DINCLUDE=<name the source includes it by> -DSOURCE=<file.cpp>
#         -DNAMESPACE=<a::b> -DINPUTS=<file|file|...> -P EmbedScripts.cmake
# The `//` comment lines at the top of a file are its notes for the reader and are left out:
# the page gets the text below them.
cmake_minimum_required(VERSION 3.25)
if(NOT HEADER OR NOT INCLUDE OR NOT SOURCE OR NOT NAMESPACE OR NOT INPUTS)
  message(FATAL_ERROR "EmbedScripts: HEADER, INCLUDE, SOURCE, NAMESPACE and INPUTS are required")
endif()
string(REPLACE "|" ";" inputs "${INPUTS}")
list(SORT inputs)
get_filename_component(scratch_dir "${SOURCE}" DIRECTORY)
set(scratch "${scratch_dir}/EmbedScripts.scratch")

set(declarations "")
set(definitions "")
foreach(file IN LISTS inputs)
  get_filename_component(stem "${file}" NAME_WE)
  if(NOT stem MATCHES "^[a-z][a-z0-9-]*$")
    message(FATAL_ERROR "EmbedScripts: script file name '${stem}' must be lower-case words joined by '-'")
  endif()
  string(REGEX MATCHALL "[a-z0-9]+" words "${stem}")
  set(symbol "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND symbol "${first}${rest}")
  endforeach()

  file(READ "${file}" text)
  string(REGEX REPLACE "^(//[^\n]*\n)+" "" text "${text}")
  # Back to bytes through a file: CMake reads bytes as hex only from a file.
  file(WRITE "${scratch}" "${text}")
  file(READ "${scratch}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND declarations "extern const char ${symbol}[];\n")
  string(APPEND definitions "const char ${symbol}[] = {${bytes}0x00};\n")
endforeach()
file(REMOVE "${scratch}")

set(note "// Generated from the script files by EmbedScripts.cmake; edit the scripts, not this file.\n")
file(WRITE "${HEADER}"
  "${note}#pragma once\n\nnamespace ${NAMESPACE} {\n\n${declarations}\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${SOURCE}"
  "${note}#include \"${INCLUDE}\"\n\nnamespace ${NAMESPACE} {\n\n${definitions}\n}  // namespace ${NAMESPACE}\n")
