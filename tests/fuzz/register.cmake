# A short fuzzing run of every target, part of the normal test run: it configures and builds
# a second copy of the tree with clang beside this build folder.
if(NOT TARNWELL_FUZZ)
  find_program(TARNWELL_CLANGXX clang++)
  if(TARNWELL_CLANGXX)
    add_test(NAME fuzz.short
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz ${PROJECT_BINARY_DIR}-fuzz short)
    set_tests_properties(fuzz.short PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endif()
