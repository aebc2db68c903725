# libFuzzer targets. They need clang and live in a tree of their own
# (scripts/fuzz.sh makes build-fuzz); with NORVANE_FUZZ off nothing here
# configures anything.
#
#   norvane_fuzz_instrument(<library>...)
#     gives a library under test coverage feedback and the address and
#     undefined-behaviour sanitizers; whatever links it also links their
#     runtimes. The project's g++ warnings stay fatal in the ordinary build;
#     clang's own are shown here, not fatal.
#
#   norvane_add_fuzzer(<name> SOURCES ... [LIBRARIES ...] [INCLUDES ...]
#                      [SEEDS <folder>...] [DICTIONARY <file>])
#     a fuzz target; its seed folders (the tests' fixtures, checked-in seeds)
#     and token dictionary are listed in <build>/fuzzers.tsv, which
#     scripts/fuzz.sh reads. libFuzzer reads a seed folder with all its
#     sub-folders, so list a parent alone, not beside its sub-folders. Every
#     target can include testkit/fuzz_target.h (the checks' failure report, a
#     temporary folder of the process).
option(NORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(NORVANE_FUZZ_SANITIZERS address,undefined)
set(NORVANE_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzzers.tsv)
# A report ends the run, with the frames that lead to it.
set(NORVANE_FUZZ_FLAGS -Wno-error -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(NORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NORVANE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  file(WRITE ${NORVANE_FUZZ_LIST} "")
endif()

function(norvane_fuzz_instrument)
  if(NOT NORVANE_FUZZ)
    return()
  endif()
  foreach(library ${ARGN})
    target_compile_options(${library} PRIVATE ${NORVANE_FUZZ_FLAGS}
      -fsanitize=fuzzer-no-link,${NORVANE_FUZZ_SANITIZERS})
    target_link_options(${library} INTERFACE -fsanitize=${NORVANE_FUZZ_SANITIZERS})
  endforeach()
endfunction()

function(norvane_add_fuzzer name)
  if(NOT NORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICTIONARY" "SOURCES;LIBRARIES;INCLUDES;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include ${ARG_INCLUDES})
  target_compile_options(${name} PRIVATE ${NORVANE_FUZZ_FLAGS} -fsanitize=fuzzer,${NORVANE_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,${NORVANE_FUZZ_SANITIZERS})
  set(seeds "")
  foreach(folder ${ARG_SEEDS})
    get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND seeds ${folder})
  endforeach()
  set(dictionary "")
  if(ARG_DICTIONARY)
    get_filename_component(dictionary ${ARG_DICTIONARY} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  list(JOIN seeds ":" seeds)
  file(APPEND ${NORVANE_FUZZ_LIST} "${name}\t${seeds}\t${dictionary}\n")
endfunction()
