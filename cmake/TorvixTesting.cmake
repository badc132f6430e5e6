# Helpers for tests, fuzz targets and benchmarks.
find_package(GTest REQUIRED)
include(GoogleTest)

# tests_<label>: builds every program the tests of one ctest label run, so
# one area is built and tested with
#   cmake --build build --target tests_<label> && (cd build && ctest -L <label>)
function(torvix_label_needs label)
  if(NOT TARGET tests_${label})
    add_custom_target(tests_${label})
  endif()
  if(ARGN)
    add_dependencies(tests_${label} ${ARGN})
  endif()
endfunction()

# torvix_test(<name> LABEL <area> SOURCES ... LIBS ...)
# One GoogleTest executable; every TEST becomes a ctest case carrying the label.
function(torvix_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  torvix_label_needs(${T_LABEL} ${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TORVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};TORVIX_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# torvix_script_test(<name> LABEL <area> COMMAND ...)
# A test driven by a script (Python peers, CLI runs).
# The programs named by $<TARGET_FILE:...> in the command join tests_<label>;
# DEPENDS names further programs the script starts by their path.
function(torvix_script_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "COMMAND;DEPENDS" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set(_programs ${T_DEPENDS})
  foreach(_arg ${T_COMMAND})
    string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" _refs "${_arg}")
    foreach(_ref ${_refs})
      string(REGEX REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1" _program "${_ref}")
      list(APPEND _programs ${_program})
    endforeach()
  endforeach()
  torvix_label_needs(${T_LABEL} ${_programs})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TORVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};TORVIX_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# torvix_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target, built only
# with TORVIX_FUZZ (clang). All fuzzers hang off the 'fuzzers' target; the
# seed corpus, when present, lives in fuzz/corpus/<name>/.
if(TORVIX_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(torvix_fuzzer name)
  if(NOT TORVIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endfunction()

# torvix_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program.
function(torvix_bench name)
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
