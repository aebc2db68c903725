# Test programs are built at -O1: the code under test keeps the shipped
# optimisation in its own libraries, while the tests themselves compile in
# about two thirds of the time. They share one precompiled GoogleTest header;
# -Winvalid-pch makes a program whose flags would not take it fail to build
# rather than quietly go without.
set(NORVANE_TEST_COMPILE_OPTIONS -O1 -Winvalid-pch)
# g++ 12 at -O1 takes the copy inside a concatenated std::string for one out
# of its bounds; later releases do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND NORVANE_TEST_COMPILE_OPTIONS -Wno-array-bounds -Wno-stringop-overflow)
endif()
add_library(norvane_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(norvane_test_pch PRIVATE GTest::gtest)
# Compiled as the programs' own objects are (position-independent executable code).
set_target_properties(norvane_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(norvane_test_pch PRIVATE ${NORVANE_TEST_COMPILE_OPTIONS} -fPIE)
target_precompile_headers(norvane_test_pch PRIVATE <gtest/gtest.h> <filesystem> <functional> <memory> <string>
                          <vector>)

# norvane_add_test(<name> SOURCES ... [LIBRARIES ...] [LABELS ...] [TIMEOUT seconds])
# Builds one GoogleTest program and registers each of its cases as its own
# ctest entry, so a case runs in a fresh process and a hang ends at TIMEOUT.
function(norvane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${NORVANE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM norvane_test_pch)
  # One label per test: a list here would reach the discovered tests as stray
  # property names and lose every label after the first.
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # Properties go as name-value pairs of one list, where an empty value would
  # vanish and shift every pair after it: only set ones are added.
  set(properties TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}")
  if(SANITIZE MATCHES "address")
    list(APPEND properties ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  elseif(SANITIZE MATCHES "thread")
    list(APPEND properties ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  # Windowed tests share the one virtual display of a run: typed keys go to
  # whichever window has the focus and a screenshot shows whatever lies on
  # top, so two of them at once would see each other's windows.
  if("gui" IN_LIST labels)
    list(APPEND properties RESOURCE_LOCK display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
