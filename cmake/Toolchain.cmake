# Compiler launcher, warnings and sanitizers shared by every target of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are cached only when the cache may take their
  # defines and time stamps as they are.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Line tables are debug information enough for backtraces, sanitizer reports
# and stepping through lines, at about three quarters of the compile time of
# full debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

# LLVM's linker links the project's programs in a third of the time of the
# system's default one.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# Large-file names everywhere, as wxWidgets asks of its users: system
# headers then read alike in every target, so one precompiled header serves
# them all (on 64-bit systems the sizes are 64 bits either way).
add_compile_definitions(_FILE_OFFSET_BITS=64)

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
