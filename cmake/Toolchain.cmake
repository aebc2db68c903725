# Compiler launcher, warnings and sanitizers shared by every target of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

option(NORVANE_WERROR "Treat warnings in project code as errors" ON)
add_compile_options(-Wall -Wextra)
if(NORVANE_WERROR)
  add_compile_options(-Werror)
endif()
# g++ 12 reports overlapping copies inside the standard library's own string
# concatenation at -O3, and takes members of the regular-expression library's
# own std::function for uninitialised under the sanitizers; later releases
# do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
  if(SANITIZE)
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# A comma-separated list for -fsanitize=, e.g. address,undefined or thread.
set(SANITIZE "" CACHE STRING "Sanitizers to build with")
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SANITIZE})
endif()
