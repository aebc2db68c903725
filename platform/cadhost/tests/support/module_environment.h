// An extension module loaded for a whole test program through the host, as
// the host loads it; a test may unload it and load it again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cadhost/kv_rx_module.h"

namespace kvdbtest {

class ModuleEnvironment : public ::testing::Environment {
 public:
  // The module at `path`, registered with GoogleTest for the program.
  static ModuleEnvironment* add(const char* path) {
    return static_cast<ModuleEnvironment*>(::testing::AddGlobalTestEnvironment(new ModuleEnvironment(path)));
  }
  void SetUp() override { reload(); }
  void TearDown() override {
    if (state().module != nullptr) kvrxUnloadExtensionModule(state().module);
    state().module = nullptr;
  }
  static void* module() { return state().module; }
  // Loads the module again after a test unloaded it.
  static void reload() {
    std::string reason;
    state().module = kvrxLoadExtensionModule(state().path, &reason);
    ASSERT_NE(state().module, nullptr) << reason;
  }

 private:
  struct State {
    const char* path = nullptr;
    void* module = nullptr;
  };
  explicit ModuleEnvironment(const char* path) { state().path = path; }
  static State& state() {
    static State loaded;
    return loaded;
  }
};

}  // namespace kvdbtest
