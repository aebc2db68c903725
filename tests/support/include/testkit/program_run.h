// Runs a program as a user would (no shell, standard input empty) and keeps
// what it wrote to standard output and standard error, for tests that assert
// on what crossed the process border.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct ProgramRun {
  bool exited = false;  // false: ended by a signal
  int exit_status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// Starts `program` with `argv` as its whole argument vector (argv[0] included,
// so a test chooses the name the program sees) and waits for it to end.
// `variables` (NAME, value) are set for the program alone, over the test's
// own environment, which stays as it is: other threads of the test may start
// programs meanwhile. Throws std::system_error when the program cannot be
// started at all.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& variables = {});

}  // namespace testkit
