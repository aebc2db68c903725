// A shared library that is no extension module: it exports a function, but
// not the entry the host looks for.
extern "C" __attribute__((visibility("default"))) int entrylessModuleAnswer() { return 42; }
