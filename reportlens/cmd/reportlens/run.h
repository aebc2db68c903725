// The command's body: decode the file named by the first argument and print it as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rawdata/error.h"
#include "std_logger.h"

namespace reportlens {

// `args` is the whole command line, the program name first. Arguments after
// the path are ignored.
std::optional<Error> Run(const std::vector<std::string>& args, StdLogger& logger);

}  // namespace reportlens
