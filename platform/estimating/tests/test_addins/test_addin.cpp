// An add-in for the tests, built in three forms (ADDIN_NAME names the form).
// Its command appends "<name> executed, enabled=<answer>" to the file named by
// NORVANE_TEST_ADDIN_RECORD, the answer being the host's is_app_enabled().
// Built with ADDIN_THREAD, its command instead starts a thread that disables
// the main window, asks whether it is enabled, enables it and asks again,
// appends "<name> thread: <four answers>" and then creates "<record>.done";
// its unload entry joins that thread.
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "estimating/addin_abi.h"

namespace {

std::string RecordFile() {
  const char* record = std::getenv("NORVANE_TEST_ADDIN_RECORD");
  return record != nullptr ? record : "";
}

void Append(const std::string& line) {
  const std::string file = RecordFile();
  if (!file.empty()) std::ofstream(file, std::ios::app) << line << "\n";
}

#ifdef ADDIN_THREAD
std::thread g_worker;  // started by the command, joined by the unload entry
#endif

}  // namespace

extern "C" int norvane_addin_execute(const NorvaneAddinHost* host) {
#ifdef ADDIN_THREAD
  if (g_worker.joinable()) g_worker.join();
  g_worker = std::thread([host] {
    const int disabled = host->enable_app(0);
    const int while_disabled = host->is_app_enabled();
    const int enabled = host->enable_app(1);
    const int while_enabled = host->is_app_enabled();
    Append(std::string(ADDIN_NAME) + " thread: " + std::to_string(disabled) + " " + std::to_string(while_disabled) +
           " " + std::to_string(enabled) + " " + std::to_string(while_enabled));
    std::ofstream(RecordFile() + ".done") << "done\n";
  });
#else
  Append(std::string(ADDIN_NAME) + " executed, enabled=" + std::to_string(host->is_app_enabled()));
#endif
  return 0;
}

extern "C" void norvane_addin_unload(void) {
#ifdef ADDIN_THREAD
  if (g_worker.joinable()) g_worker.join();
#endif
  Append(std::string(ADDIN_NAME) + " unloaded");
}
