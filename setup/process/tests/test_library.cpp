// A loadable library for the load tests: it answers a known value and marks
// the environment when its initialiser runs, so a test can tell that no code
// of a refused file ever ran.
#include <cstdlib>

extern "C" int NorvaneTestLibraryAnswer() { return 42; }

// A second build marks another name: the library an attacker puts in place of a signed one.
#ifndef NORVANE_TEST_LIBRARY_MARK
#define NORVANE_TEST_LIBRARY_MARK "NORVANE_TEST_LIBRARY_LOADED"
#endif

__attribute__((constructor)) static void MarkLoaded() { ::setenv(NORVANE_TEST_LIBRARY_MARK, "1", 1); }
