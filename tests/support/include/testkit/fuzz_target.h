// What every libFuzzer target (cmake/Fuzzing.cmake) shares: stopping the run
// with the broken promise named, so libFuzzer keeps the input, and a folder of
// the process's own for the files an input is written to, removed when the
// run ends. Header-only, as the fuzz targets link no test library.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace testkit {

// Prints "<program>: <broken>" and aborts, which libFuzzer reports as a finding.
[[noreturn]] inline void FuzzFailure(const std::string& broken) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, broken.c_str());
  std::abort();
}

inline void Require(bool condition, const char* broken) {
  if (!condition) FuzzFailure(broken);
}

// A fresh folder named after the program, in memory when /dev/shm can be
// written (every input is written out), else under the temporary folder.
// Runs side by side each get their own; it goes with everything in it when
// the process exits. Aborts when no folder can be made, since no input could
// then be tried.
inline const std::filesystem::path& FuzzFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                       : std::filesystem::temp_directory_path(error);
    std::string name = (base / program_invocation_short_name).string() + ".XXXXXX";
    if (error || ::mkdtemp(name.data()) == nullptr) FuzzFailure("no temporary folder");
    return std::filesystem::path(name);
  }();
  constexpr auto remove_folder = [] {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
  };
  // Registered once the folder exists, so the removal runs before the path is destroyed.
  [[maybe_unused]] static const int registered = std::atexit(remove_folder);
  return folder;
}

// Writes an input where the code under test reads it; a write that fails
// ends the run, as the code would otherwise read the last input again.
inline void WriteFuzzInput(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) FuzzFailure("cannot write " + file.string());
}

inline void WriteFuzzInput(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  WriteFuzzInput(file, std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace testkit
