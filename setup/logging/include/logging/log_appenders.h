// Appenders attached to a logger from code rather than from the property
// file: a rolling file, the console and the debug channel, each with a
// pattern layout and a level. For programs of the installation family that
// set their logging up without "nv.logconfig"; Setup itself never calls them.
//
// A null or empty logger name means the root logger. All of them run on the
// thread that sets logging up, before other threads log.
#pragma once

#include <log4cplus/appender.h>

namespace Norvane::Logging {

// The layout used when none is given: UTC time with milliseconds, thread,
// logger and level, the message.
inline constexpr char kDefaultLogPattern[] = "%d{%Y-%m-%dT%H:%M:%S.%qZ} [%t] [%c %p] %m%n";

// A rolling file at `filePath` (UTF-8, no byte-order mark) with a lock file,
// rolled over at `maxFileSize` bytes into at most `maxBackupIndex` backups.
bool AddRollingFileAppender(const char* loggerName, const char* filePath, int flag, long maxFileSize,
                            int maxBackupIndex, const char* pattern, bool additivity);
// On this platform the debug channel is standard error.
bool AddDebugOutputAppender(const char* loggerName, int flag, const char* pattern, bool additivity);
// Standard output, flushed only when the stream chooses to.
bool AddConsoleAppender(const char* loggerName, int flag, const char* pattern, bool additivity);

// Gives `appender` a pattern layout (kDefaultLogPattern when `pattern` is
// null), then sets the logger's additivity, adds the appender and sets the
// logger's level to `flag`.
void AttachAppender(const char* loggerName, const log4cplus::SharedAppenderPtr& appender, int flag,
                    const char* pattern, bool additivity);

// Removes every appender of the logger.
bool RemoveAppenders(const char* loggerName);

}  // namespace Norvane::Logging
