/*
 * Attaches log4cplus appenders to a logger from code rather than from a configuration file. Each
 * Add function builds its appender and leaves the layout, additivity and level to AttachAppender.
 * A null or empty logger name means the root logger throughout.
 */
#include "logging/log_appenders.h"

#include <charconv>
#include <memory>
#include <string>

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include "logging/nv_log.h"

namespace Norvane::Logging {
namespace {

log4cplus::Logger LoggerNamed(const char* name) {
  return name == nullptr || *name == '\0' ? log4cplus::Logger::getRoot() : log4cplus::Logger::getInstance(name);
}

std::string DecimalText(long number) {
  // Room for any 64-bit value: 19 digits and a sign. to_chars ignores the locale, so no grouping
  // marks get into the property text.
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

bool AddRollingFileAppender(const char* loggerName, const char* filePath, int flag, long maxFileSize,
                            int maxBackupIndex, const char* pattern, bool additivity) {
  log4cplus::helpers::Properties properties;
  properties.setProperty("appender.FILE.MaxBackupIndex", DecimalText(maxBackupIndex));
  properties.setProperty("appender.FILE.MaxFileSize", DecimalText(maxFileSize));
  properties.setProperty("appender.FILE.File", filePath ? filePath : "");
  properties.setProperty("appender.FILE.UseLockFile", "true");
  // The text reaching the appender is UTF-8 already and is written byte for
  // byte, so the file carries no byte-order mark.
  log4cplus::SharedAppenderPtr appender(
      new log4cplus::RollingFileAppender(properties.getPropertySubset("appender.FILE.")));
  AttachAppender(loggerName, appender, flag, pattern, additivity);
  return true;
}

bool AddDebugOutputAppender(const char* loggerName, int flag, const char* pattern, bool additivity) {
  // The first argument selects standard error instead of standard output; the second leaves out
  // the flush after each line.
  log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(true, false));
  AttachAppender(loggerName, appender, flag, pattern, additivity);
  return true;
}

bool AddConsoleAppender(const char* loggerName, int flag, const char* pattern, bool additivity) {
  log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(false, false));
  AttachAppender(loggerName, appender, flag, pattern, additivity);
  return true;
}

void AttachAppender(const char* loggerName, const log4cplus::SharedAppenderPtr& appender, int flag,
                    const char* pattern, bool additivity) {
  if (!appender) return;
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>(pattern ? pattern : kDefaultLogPattern));
  log4cplus::Logger logger = LoggerNamed(loggerName);
  logger.setAdditivity(additivity);
  logger.addAppender(appender);
  // The level belongs to the logger, not to this appender, so it applies to every appender the
  // logger has, and the latest call wins. The same holds for additivity.
  logger.setLogLevel(ToLog4cplusLevel(flag));
}

bool RemoveAppenders(const char* loggerName) {
  LoggerNamed(loggerName).removeAllAppenders();
  return true;
}

}  // namespace Norvane::Logging
