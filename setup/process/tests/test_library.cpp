// A loadable library for the load tests: it answers a known value and marks
// the environment when its initialiser runs, so a test can tell that no code
// of a refused file ever ran.
#include <cstdlib>

extern "C" int NorvaneTestLibraryAnswer() { return 42; }

__attribute__((constructor)) static void MarkLoaded() { ::setenv("NORVANE_TEST_LIBRARY_LOADED", "1", 1); }
