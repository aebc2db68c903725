// A rolling file appender that opens its file as the desktop user and never
// through a link, for the log that lives in the user's own folders.
#pragma once

#include <log4cplus/fileappender.h>

namespace Norvane::Logging {

// Configured like log4cplus's RollingFileAppender (File, MaxFileSize,
// MaxBackupIndex, Append, ...) under the name "Norvane::UserRollingFileAppender".
// The stock appender opens by name and follows links, also when it reopens
// the file after a rollover; this one writes, rolls over (removing and
// renaming the backups) and opens with the desktop user's file-system ids,
// opens only regular files and never through a link. It keeps no lock file
// of its own: Setup runs one instance at a time.
class UserRollingFileAppender : public log4cplus::RollingFileAppender {
 public:
  explicit UserRollingFileAppender(const log4cplus::helpers::Properties& properties);

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;
  void open(std::ios_base::openmode mode) override;
};

// Makes the appender known to log4cplus's property configurator.
void RegisterUserRollingFileAppender();

}  // namespace Norvane::Logging
