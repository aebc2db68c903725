// Starts the default logger "Bootstrap" on a file of its own with lines
// "<LEVEL>|<message>", so tests can read back exactly what was logged.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "logging/nv_log.h"
#include "testkit/temp_dir.h"

inline std::filesystem::path StartTestLogger(const testkit::TempDir& dir, const std::string& level = "TRACE") {
  const auto log = dir.path() / "test.log";
  const auto properties = dir.WriteFile("test.properties",
                                        "log4cplus.rootLogger=OFF\n"
                                        "log4cplus.logger.Bootstrap=" + level + ", FILE\n"
                                        "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                                        "log4cplus.appender.FILE.File=${LogPath}\n"
                                        "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                        "log4cplus.appender.FILE.layout.ConversionPattern=%p|%m%n\n");
  Norvane::Logging::ConfigureLoggerFromFile(properties, {{L"LogPath", log.wstring()}});
  Norvane::Logging::LoggerConfig config;
  config.loggerName = L"Bootstrap";
  Norvane::Logging::InitializeDefaultLogger(config);
  return log;
}

// Ends logging (which flushes the file) and answers its lines.
inline std::vector<std::string> StopTestLogger(const std::filesystem::path& log) {
  Norvane::Logging::ShutdownLogging();
  std::vector<std::string> lines;
  std::istringstream stream(testkit::ReadFile(log));
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}
