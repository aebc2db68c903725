#include "user_file_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <log4cplus/helpers/property.h>
#include <log4cplus/spi/factory.h>

#include "win/user_files.h"

namespace Norvane::Logging {
namespace {

constexpr char kTypeName[] = "Norvane::UserRollingFileAppender";

// The base class opens its file while it is constructed, before open() can be
// overridden: it gets a harmless file and no lock file for that first open.
log4cplus::helpers::Properties ForTheBaseClass(log4cplus::helpers::Properties properties) {
  properties.setProperty("File", "/dev/null");
  properties.setProperty("UseLockFile", "false");
  properties.removeProperty("LockFile");
  properties.setProperty("CreateDirs", "false");
  return properties;
}

}  // namespace

UserRollingFileAppender::UserRollingFileAppender(const log4cplus::helpers::Properties& properties)
    : log4cplus::RollingFileAppender(ForTheBaseClass(properties)) {
  out.close();
  filename = properties.getProperty("File");
  open(fileOpenMode);
}

void UserRollingFileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  Win::DesktopUserFileAccess access;  // the rollover's removals and renames too
  log4cplus::RollingFileAppender::append(event);
}

void UserRollingFileAppender::open(std::ios_base::openmode mode) {
  // Non-blocking, so a pipe planted at the log path cannot stall the run.
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | ((mode & std::ios_base::trunc) ? O_TRUNC : O_APPEND);
  const int fd = Win::OpenAsDesktopUser(filename, flags, 0644);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    out.setstate(std::ios_base::failbit);
    return;
  }
  // The stream reopens the very file behind the descriptor, not the name.
  out.open("/proc/self/fd/" + std::to_string(fd), mode | std::ios_base::out);
  ::close(fd);
}

void RegisterUserRollingFileAppender() {
  using Factory = log4cplus::spi::FactoryTempl<UserRollingFileAppender, log4cplus::spi::AppenderFactory>;
  log4cplus::spi::getAppenderFactoryRegistry().put(
      std::unique_ptr<log4cplus::spi::AppenderFactory>(new Factory(kTypeName)));
}

}  // namespace Norvane::Logging
