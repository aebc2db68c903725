// The command line's output: what modules print for the user (listings,
// messages). The host keeps the printed text so that a program can show it
// and tests can read it.
#pragma once

#include <string>

// Prints a formatted UTF-8 text. The format must be the caller's own
// literal: a text that came from elsewhere (a resource, a file, a user)
// goes in as a "%s" argument, never as the format.
int kvutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Everything printed since the last clear, and clearing it.
std::string kvutPrintedText();
void kvutClearPrintedText();
