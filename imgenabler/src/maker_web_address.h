// The maker's web address that the module's class records carry.
#pragma once

#include <string>

namespace imgenabler {

// The deployment's "maker"."webAddress" (UTF-8); empty without one.
std::string makerWebAddress();

}  // namespace imgenabler
