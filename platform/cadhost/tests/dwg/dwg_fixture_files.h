// The fixture drawings of the binary drawing tests and their DXF twins, by
// file name, read whole; empty when the file is not there.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace dwgtest {

inline std::string fixtureBytes(const std::string& name) {
  std::ifstream in(std::string(NORVANE_DXF_FIXTURES) + "/dwg/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace dwgtest
