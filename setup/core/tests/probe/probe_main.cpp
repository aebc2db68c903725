#include "probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include <json/writer.h>

#include "logging/analytics_manager.h"
#include "logging/log_sink.h"
#include "logging/nv_log.h"

namespace probe {
namespace {

std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

// Written by both log roads, from any thread.
std::mutex sinkMutex;
std::ofstream sinkFile;

void StartLogging() {
  const char* log = std::getenv("NORVANE_PROBE_LOG");
  if (log == nullptr) return;
  const std::string properties = std::string(log) + ".properties";
  std::ofstream(properties) << "log4cplus.rootLogger=OFF\n"
                               "log4cplus.logger.Bootstrap=TRACE, FILE\n"
                               "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                               "log4cplus.appender.FILE.File=${LogPath}\n"
                               "log4cplus.appender.FILE.Append=true\n"
                               "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                               "log4cplus.appender.FILE.layout.ConversionPattern=%p|%m%n\n";
  Norvane::Logging::ConfigureLoggerFromFile(properties, {{L"LogPath", std::filesystem::path(log).wstring()}});
  Norvane::Logging::LoggerConfig config;
  config.loggerName = L"Bootstrap";
  Norvane::Logging::InitializeDefaultLogger(config);
  sinkFile.open(std::string(log) + ".sink", std::ios::app);
  Norvane::SetLogSink([](int level, const char* line) {
    const std::lock_guard lock(sinkMutex);
    sinkFile << "sink" << level << '|' << line << '\n' << std::flush;
  });
}

}  // namespace

Registration::Registration(const char* name, Command command) { Commands()[name] = command; }

}  // namespace probe

int main(int argc, char** argv) {
  if (argc < 2 || !probe::Commands().contains(argv[1])) {
    std::cerr << "usage: core_probe COMMAND [ARGUMENTS...]; commands:";
    for (const auto& [name, command] : probe::Commands()) std::cerr << ' ' << name;
    std::cerr << '\n';
    return 2;
  }
  probe::StartLogging();
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  Json::Value output;
  output["result"] = probe::Commands()[argv[1]](arguments);
  output["errors"] = Json::arrayValue;
  auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  for (const std::string& code : analytics.GetErrorCodes()) output["errors"].append(code);
  output["errorTexts"] = analytics.JoinErrorTexts();
  Norvane::Logging::ShutdownLogging();
  std::cout << Json::writeString(Json::StreamWriterBuilder(), output) << std::endl;
  return 0;
}
