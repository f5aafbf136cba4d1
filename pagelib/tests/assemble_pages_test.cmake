# Puts small pages together with a small skeleton and checks the result, and that a page which
# asks for a missing part, leaves a value out or loads an unknown script stops the build.
#   cmake -DASSEMBLER=<AssemblePages.cmake> -DWORK_DIR=<empty folder> -P assemble_pages_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/skeleton" "${WORK_DIR}/pages")
file(WRITE "${WORK_DIR}/skeleton/head.html" "<head>\n<title>@TITLE@</title>\n@SCRIPTS@</head>\n")
file(WRITE "${WORK_DIR}/skeleton/bar.html" "  <footer><b id=\"ButtonOK\">@OK@</b>; @OK@</footer>\n")
file(WRITE "${WORK_DIR}/pages/tarnwell-a.js" "")

set(failures 0)
function(assemble page text expect_ok)
  file(WRITE "${WORK_DIR}/pages/${page}" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DOUTPUT_DIR=${WORK_DIR}/out" "-DSKELETON_DIR=${WORK_DIR}/skeleton"
                          "-DINPUTS=${WORK_DIR}/pages/${page}" -P "${ASSEMBLER}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its messages.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect_ok AND NOT rc EQUAL 0)
    message(SEND_ERROR "${page}: failed: ${err}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(SEND_ERROR "${page}: was put together, should have stopped")
  elseif(NOT expect_ok AND NOT err MATCHES "${expect_ok_reason}")
    message(SEND_ERROR "${page}: stopped without saying '${expect_ok_reason}': ${err}")
  endif()
endfunction()

assemble(good.html "<!--#head title=\"一 · 二\" scripts=\"tarnwell-a.js\"-->\n<body>\n    <!--#bar ok=\"交卷\"-->\n</body>\n" TRUE)
file(READ "${WORK_DIR}/out/good.html" got)
set(want "<head>\n<title>一 · 二</title>\n<script src=\"tarnwell.js\"></script>\n<script src=\"tarnwell-a.js\"></script>\n</head>\n<body>\n  <footer><b id=\"ButtonOK\">交卷</b>; 交卷</footer>\n</body>\n")
if(NOT got STREQUAL want)
  message(SEND_ERROR "good.html put together as:\n${got}\ninstead of:\n${want}")
endif()

set(expect_ok_reason "core script only")
assemble(plain.html "<!--#head title=\"t\"-->\n<body></body>\n" TRUE)
file(READ "${WORK_DIR}/out/plain.html" got)
if(NOT got STREQUAL "<head>\n<title>t</title>\n<script src=\"tarnwell.js\"></script>\n</head>\n<body></body>\n")
  message(SEND_ERROR "plain.html put together as:\n${got}")
endif()

set(expect_ok_reason "skeleton lacks")
assemble(unknown_part.html "<!--#nosuch-->\n" FALSE)
set(expect_ok_reason "needs a value for 'OK'")
assemble(missing_value.html "<!--#bar-->\n" FALSE)
set(expect_ok_reason "takes no 'colour'")
assemble(extra_value.html "<!--#bar ok=\"x\" colour=\"red\"-->\n" FALSE)
set(expect_ok_reason "not a page file")
assemble(unknown_script.html "<!--#head title=\"t\" scripts=\"tarnwell-b.js\"-->\n" FALSE)
set(expect_ok_reason "line of its own")
assemble(inline.html "<p><!--#bar ok=\"x\"--></p>\n" FALSE)
set(expect_ok_reason "may not")
assemble(markup_value.html "<!--#bar ok=\"a&amp;b\"-->\n" FALSE)
